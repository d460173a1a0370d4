#pragma once
// Where unit objects live. A frame's walks meet thousands of units one after
// another; taken from the general heap, each lies between the small objects
// made with it (its references, names, lists), so a walk reads lines it
// does not need. The arena carves units out of large chunks, each block
// starting on a cache line, with one free list per size (in whole lines): a
// freed block serves the next unit of its size, and chunks stay for the
// life of the process.
//
// Sanitizer builds take units from the C++ heap instead, where the address
// and leak checkers see every unit on its own.
#include <cstddef>

namespace kvl {

class KVUnitArena {
public:
    // A block of at least `size` bytes starting on a cache line; throws
    // std::bad_alloc as operator new does.
    static void* Allocate(size_t size);
    // Gives back a block from Allocate of that same size.
    static void Free(void* block, size_t size);

    // The arena's unit of alignment and of block sizes.
    static constexpr size_t kLine = 64;
    // Blocks above this size come from the C++ heap, aligned alike.
    static constexpr size_t kLargest = 4096;
    // Whether units come from the arena in this build.
    static bool InUse();
};

} // namespace kvl

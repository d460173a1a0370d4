#include "KVUnitArena.h"

#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KV_UNIT_ARENA 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define KV_UNIT_ARENA 0
#endif
#endif
#ifndef KV_UNIT_ARENA
#define KV_UNIT_ARENA 1
#endif

namespace kvl {
namespace {

constexpr size_t kClasses = KVUnitArena::kLargest / KVUnitArena::kLine;
// Units are made a scene at a time; a chunk holds a thousand or so.
constexpr size_t kChunk = size_t(1) << 20;

struct FreeBlock {
    FreeBlock* next;
};

struct Arena {
    std::mutex lock;
    // Per class (blocks of (class + 1) lines), the blocks given back.
    FreeBlock* free[kClasses] = {};
    // The unused end of the newest chunk.
    char* next = nullptr;
    char* end = nullptr;
    // Kept so that the chunks stay reachable (they are never given back).
    std::vector<void*> chunks;
};

Arena& TheArena() {
    // Never destroyed: units may outlive every other static object.
    static Arena* arena = new Arena;
    return *arena;
}

void* AlignedHeapBlock(size_t size) { return ::operator new(size, std::align_val_t(KVUnitArena::kLine)); }

} // namespace

bool KVUnitArena::InUse() { return KV_UNIT_ARENA != 0; }

void* KVUnitArena::Allocate(size_t size) {
    if (!KV_UNIT_ARENA || size == 0 || size > kLargest) return AlignedHeapBlock(size == 0 ? 1 : size);
    const size_t lines = (size + kLine - 1) / kLine;
    Arena& arena = TheArena();
    std::lock_guard<std::mutex> hold(arena.lock);
    if (FreeBlock* block = arena.free[lines - 1]) {
        arena.free[lines - 1] = block->next;
        return block;
    }
    const size_t bytes = lines * kLine;
    if (size_t(arena.end - arena.next) < bytes) {
        // The rest of the old chunk stays unused: a chunk is a thousand
        // blocks or more, its tail at most one.
        void* chunk = AlignedHeapBlock(kChunk);
        arena.chunks.push_back(chunk);
        arena.next = static_cast<char*>(chunk);
        arena.end = arena.next + kChunk;
    }
    void* block = arena.next;
    arena.next += bytes;
    return block;
}

void KVUnitArena::Free(void* block, size_t size) {
    if (!block) return;
    if (!KV_UNIT_ARENA || size == 0 || size > kLargest) {
        ::operator delete(block, std::align_val_t(kLine));
        return;
    }
    const size_t lines = (size + kLine - 1) / kLine;
    Arena& arena = TheArena();
    std::lock_guard<std::mutex> hold(arena.lock);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = arena.free[lines - 1];
    arena.free[lines - 1] = freed;
}

} // namespace kvl

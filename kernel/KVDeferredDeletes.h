#pragma once
// Deletes that wait while native code called from scripts runs. A script's
// finalizer may run at any Lua call that allocates, inside a native function
// too, and let go of an object (close a unit) whose pointer the native still
// holds for its next step. The script binding marks each native call
// (Enter/Leave, and RestoreDepth where an error unwinds past the calls); an
// owner of such objects hands their delete to Defer, which deletes at once
// outside native calls and otherwise when the outermost call returns, in
// the order the deletes were asked for. Only the freeing of memory waits:
// whatever a close does, and what watchers of the object see, happens when
// it always did. Scripts run on the main thread only, and so does this.
#include <cstddef>
#include <vector>

namespace kvl {

class KVDeferredDeletes {
public:
    using Destroy = void (*)(void* object);

    static void Enter() { ++s_depth; }
    static void Leave() {
        if (s_depth > 0 && --s_depth == 0 && !s_pending.empty()) Flush();
    }
    // The native calls under way (what Enter and Leave count).
    static int Depth() { return s_depth; }
    // An error unwound native calls without their Leave: the count goes
    // back to the one before them.
    static void RestoreDepth(int depth);
    // Deletes the object now, or once the outermost native call returns.
    static void Defer(Destroy destroy, void* object);
    // Deletes waiting (a test's view).
    static size_t Pending() { return s_pending.size(); }

private:
    struct Entry {
        Destroy destroy;
        void* object;
    };
    static void Flush();
    static int s_depth;
    static std::vector<Entry> s_pending;
};

} // namespace kvl

#include "KVDeferredDeletes.h"

namespace kvl {

int KVDeferredDeletes::s_depth = 0;
std::vector<KVDeferredDeletes::Entry> KVDeferredDeletes::s_pending;

void KVDeferredDeletes::RestoreDepth(int depth) {
    if (depth < 0 || depth >= s_depth) return;
    s_depth = depth;
    if (s_depth == 0 && !s_pending.empty()) Flush();
}

void KVDeferredDeletes::Defer(Destroy destroy, void* object) {
    if (!destroy || !object) return;
    if (s_depth == 0) {
        destroy(object);
        return;
    }
    s_pending.push_back({destroy, object});
}

void KVDeferredDeletes::Flush() {
    // Taken out of the list first: a delete that lets go of more objects
    // deletes them itself or adds them to a list of their own.
    while (!s_pending.empty()) {
        std::vector<Entry> batch;
        batch.swap(s_pending);
        for (const Entry& entry : batch) entry.destroy(entry.object);
    }
}

} // namespace kvl

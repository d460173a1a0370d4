#include "KVFileAsNamed.h"

#include "KVPath.h"

namespace kvl {

int32_t OpenFileAsNamed(IKVFile* files, const std::string& path, KVFileHandle* out, std::string* opened) {
    if (!out) return KV_INVALID;
    *out = nullptr;
    if (!files) return KV_INVALID;
    KVFileHandle handle = nullptr;
    int32_t status = files->Open(path.c_str(), KVFILE_READ, &handle);
    std::string used = path;
    if (status != KV_OK || !handle) {
        handle = nullptr;
        const std::string lowered = LowerResourcePath(path);
        if (lowered == path) return status != KV_OK ? status : KV_FAILED;
        status = files->Open(lowered.c_str(), KVFILE_READ, &handle);
        if (status != KV_OK || !handle) return status != KV_OK ? status : KV_FAILED;
        used = lowered;
    }
    *out = handle;
    if (opened) *opened = used;
    return KV_OK;
}

} // namespace kvl

/*
 * Opens a file for reading by trying the path exactly as given first and, only when that fails for
 * a path inside the project directory, trying its lower-cased resource form. ReadFileAsNamed opens
 * through OpenFileAsNamed, sizes its buffer from GetSize, reads once and always closes the handle.
 */
#include "KVFileAsNamed.h"

#include "KVPath.h"

namespace kvl {

int32_t OpenFileAsNamed(IKVFile* files, const std::string& path, KVFileHandle* out, std::string* opened) {
    // *out is cleared before files is checked, so a caller sees a null handle on every failure
    // path.
    if (!out) return KV_INVALID;
    *out = nullptr;
    if (!files) return KV_INVALID;
    KVFileHandle handle = nullptr;
    int32_t status = files->Open(path.c_str(), KVFILE_READ, &handle);
    std::string used = path;
    if (status != KV_OK || !handle) {
        handle = nullptr;
        // Only game data is laid out lower-cased: a path outside the project
        // directory (saves, temporary files, a folder above) has no twin.
        const std::string& project = GetProjectDirectory();
        const bool inProject = path.compare(0, project.size(), project) == 0;
        const std::string lowered = inProject ? LowerResourcePath(path) : path;
        // When lowering changes nothing there is no second name to try. An open that reports KV_OK
        // but yields no handle is still answered as KV_FAILED.
        if (lowered == path) return status != KV_OK ? status : KV_FAILED;
        status = files->Open(lowered.c_str(), KVFILE_READ, &handle);
        if (status != KV_OK || !handle) return status != KV_OK ? status : KV_FAILED;
        used = lowered;
    }
    *out = handle;
    if (opened) *opened = used;
    return KV_OK;
}

bool ReadFileAsNamed(IKVFile* files, const std::string& path, std::string* bytes) {
    bytes->clear();
    KVFileHandle handle = nullptr;
    if (OpenFileAsNamed(files, path, &handle) != KV_OK) return false;
    // An empty file gives true with empty bytes. A failed read also empties the bytes, yet the
    // call still returns true because the file did open.
    bytes->assign(files->GetSize(handle), '\0');
    uint32_t got = 0;
    if (!bytes->empty() && files->Read(handle, &(*bytes)[0], uint32_t(bytes->size()), &got) == KV_OK)
        bytes->resize(got < bytes->size() ? got : bytes->size());
    else
        bytes->clear();
    files->Close(handle);
    return true;
}

} // namespace kvl

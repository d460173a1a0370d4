/*
 * Opens a log file for appending and recovers from a file removed while the program runs.
 */
#include "KVWriteFailure.h"

#include "KVPak.h"

namespace kvl {

KVFileHandle KVWriteFailure::OpenToAppend(IKVFile* file, const std::string& path, bool fresh) {
    KVFileHandle handle = nullptr;
    errno = 0;
    int32_t status = file->Open(path.c_str(), fresh ? KVFILE_WRITE : KVFILE_UPDATE, &handle);
    int reason = errno;
    // A fresh create is tried only after an update-open failed on a path where no plain file
    // exists.
    if ((status != KV_OK || !handle) && !fresh && !KVPak::PlainFileExists(file, path.c_str())) {
        errno = 0;
        status = file->Open(path.c_str(), KVFILE_WRITE, &handle);
        reason = errno;
    }
    if (status != KV_OK || !handle) {
        Report(reason);
        return nullptr;
    }
    file->Seek(handle, 0, 2);
    // A file begun anew holds no part of a line.
    if (file->Tell(handle) == 0) m_torn = false;
    return handle;
}

} // namespace kvl

#pragma once
// A file a game writes whole (a save opened with "w", the destination of a
// copy or a pad) is written beside the file it replaces, under a name of
// its own ("<name>.saving", or "<name>.<n>.saving" when that is taken), and
// takes that file's place only once every byte has reached the disk. A
// write that fails (a full disk, a file-size limit) leaves the old file as
// it was and nothing of the new one. Where no such file can be made (a
// name at the system's limit, a folder the game may not add to) the file
// itself is written, as it always was.
#include <string>

#include "../kernel/IKVFile.h"

namespace kvl {

class KVWriteAside {
public:
    static constexpr const char* kSuffix = ".saving";

    KVWriteAside() = default;
    // An aside never finished is removed, and the old file stays.
    ~KVWriteAside();
    KVWriteAside(const KVWriteAside&) = delete;
    KVWriteAside& operator=(const KVWriteAside&) = delete;

    // Opens the aside of `path` for writing, the handle given back. It
    // fails, as opening `path` itself would, when `path` holds a file that
    // cannot be opened for writing (a directory, a file the system keeps
    // from the game).
    bool Open(IKVFile* file, const std::string& path, KVFileHandle* handle);
    // Closes the handle. With `whole` and a close that kept every byte, the
    // aside replaces the file; otherwise it is removed. True when the new
    // file is in place.
    bool Finish(bool whole);

private:
    IKVFile* m_file = nullptr;
    KVFileHandle m_handle = nullptr;
    std::string m_path;
    std::string m_aside;  // empty: the file itself is written
};

} // namespace kvl

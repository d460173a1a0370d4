#pragma once
// A log file that cannot be written ("log.txt", "loglua.txt") says so once
// on standard error, as "<name>: cannot write: <reason>", and the program
// goes on; every later failure of the same file is silent.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "IKVFile.h"

namespace kvl {

class KVWriteFailure {
public:
    explicit KVWriteFailure(const char* name) : m_name(name) {}

    // errorNumber is errno after the failed call (0 when it said nothing).
    void Report(int errorNumber) {
        if (m_reported) return;
        m_reported = true;
        std::fprintf(stderr, "%s: cannot write: %s\n", m_name,
                     errorNumber ? std::strerror(errorNumber) : "the file layer refused it");
    }
    bool Reported() const { return m_reported; }

    // The log file at path opened for appending at its end: made anew
    // when fresh, and also when it was removed while the program ran, so
    // that no later line is lost. Null, said once, when it cannot be.
    KVFileHandle OpenToAppend(IKVFile* file, const std::string& path, bool fresh);

    // Writes the bytes at the handle's position and closes it, reporting
    // when any byte did not reach the file: the system may refuse them at
    // the write or only at the close. A line cut short (a disk that filled
    // in its middle) is ended before the next line that reaches the file,
    // so that no line is glued to the part of another. True when the whole
    // line reached the file.
    bool WriteAndClose(IKVFile* file, KVFileHandle handle, const std::string& given) {
        const std::string bytes = m_torn ? "\r\n" + given : given;
        uint32_t written = 0;
        errno = 0;
        bool whole = file->Write(handle, bytes.data(), uint32_t(bytes.size()), &written, 0) == KV_OK &&
                     written == bytes.size();
        if (whole)
            m_torn = false;
        else if (written != 0)
            m_torn = true;
        int reason = errno;
        errno = 0;
        if (file->Close(handle) != KV_OK && whole) {
            whole = false;
            reason = errno;
        }
        if (!whole) Report(reason);
        return whole;
    }

private:
    const char* m_name;
    bool m_reported = false;
    bool m_torn = false;  // the file ends in the part of a line
};

} // namespace kvl

#include "KVWriteAside.h"

#include "../kernel/KVPak.h"

namespace kvl {

KVWriteAside::~KVWriteAside() {
    if (m_handle) Finish(false);
}

bool KVWriteAside::Open(IKVFile* file, const std::string& path, KVFileHandle* handle) {
    *handle = nullptr;
    if (!file || m_handle) return false;
    // What stands at the path must take a write, as it had to when it was
    // opened itself: opened for update, which leaves its bytes alone.
    if (KVPak::PlainFileExists(file, path.c_str()) || file->IsDirectory(path.c_str())) {
        KVFileHandle probe = nullptr;
        if (file->Open(path.c_str(), KVFILE_UPDATE, &probe) != KV_OK || !probe) return false;
        file->Close(probe);
    }
    const std::string aside = path + kSuffix;
    if (file->Open(aside.c_str(), KVFILE_WRITE, handle) != KV_OK || !*handle) {
        *handle = nullptr;
        return false;
    }
    m_file = file;
    m_handle = *handle;
    m_path = path;
    return true;
}

bool KVWriteAside::Finish(bool whole) {
    if (!m_handle) return false;
    KVFileHandle handle = m_handle;
    m_handle = nullptr;
    const bool closed = m_file->Close(handle) == KV_OK;
    const std::string aside = m_path + kSuffix;
    if (whole && closed && m_file->ReplaceFile(aside.c_str(), m_path.c_str()) == KV_OK) return true;
    m_file->DiscardFile(aside.c_str());
    return false;
}

} // namespace kvl

#include "KVWriteAside.h"

#include <string>

#include "../kernel/KVPak.h"

namespace kvl {
namespace {

// Something stands on disk at the path (a file or a directory; a pak's
// file is none), named as Open names it. The name is looked for as it is
// written: a "?" or "*" in it matches others too, and only the entry of
// its very name counts.
bool Taken(IKVFile* given, const std::string& path) {
    IKVFile* file = KVPak::PlainLayer(given);
    if (!file) return false;
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    FileFindData found;
    KVFindHandle find = file->FindFirst(path.c_str(), &found);
    if (!find) return false;
    bool taken = found.name == name;
    while (!taken && file->FindNext(find, &found) == KV_OK) taken = found.name == name;
    file->FindClose(find);
    return taken;
}

} // namespace

KVWriteAside::~KVWriteAside() {
    if (m_handle) Finish(false);
}

bool KVWriteAside::Open(IKVFile* file, const std::string& path, KVFileHandle* handle) {
    *handle = nullptr;
    if (!file || m_handle) return false;
    // What stands at the path must take a write, as it had to when it was
    // opened itself: opened for update, which leaves its bytes alone.
    if (Taken(file, path)) {
        KVFileHandle probe = nullptr;
        if (file->Open(path.c_str(), KVFILE_UPDATE, &probe) != KV_OK || !probe) return false;
        file->Close(probe);
    }
    // A name of its own, never a file of the game's nor another save's
    // aside: "<name>.saving", else "<name>.<n>.saving".
    std::string aside;
    for (int n = 0; n < 100 && aside.empty(); ++n) {
        const std::string candidate = path + (n == 0 ? std::string() : "." + std::to_string(n)) + kSuffix;
        if (!Taken(file, candidate)) aside = candidate;
    }
    if (!aside.empty() && file->Open(aside.c_str(), KVFILE_WRITE, handle) == KV_OK && *handle) {
        m_aside = aside;
    } else {
        // No aside can be made there (a name at the system's limit, a
        // folder the game may not add to): the file itself is written, as
        // it always was.
        *handle = nullptr;
        if (file->Open(path.c_str(), KVFILE_WRITE, handle) != KV_OK || !*handle) {
            *handle = nullptr;
            return false;
        }
        m_aside.clear();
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
    if (m_aside.empty()) return whole && closed;
    if (whole && closed && m_file->ReplaceFile(m_aside.c_str(), m_path.c_str()) == KV_OK) return true;
    m_file->DiscardFile(m_aside.c_str());
    return false;
}

} // namespace kvl

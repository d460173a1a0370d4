/*
 * Keeps the bytes last read from a text unit's file with their path. It hands them back only for
 * that same path after a failed read, and lets a copied unit take them over.
 */
#include "KVTextFileCopy.h"

namespace kvl {

bool KVTextFileCopy::Settle(const std::string& path, bool opened, std::string* bytes) {
    if (opened) {
        m_path = path;
        m_bytes = *bytes;
        m_held = true;
        return true;
    }
    if (!Holds(path)) {
        bytes->clear();
        return false;
    }
    *bytes = m_bytes;
    return true;
}

bool KVTextFileCopy::TakeFrom(const KVTextFileCopy& source, const std::string& path) {
    if (path.empty() || Holds(path) || !source.Holds(path)) return false;
    *this = source;
    return true;
}

void KVTextFileCopy::Forget() {
    m_path.clear();
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_held = false;
}

} // namespace kvl

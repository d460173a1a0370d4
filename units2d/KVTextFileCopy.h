#pragma once
// The bytes a text unit ("Text", "TTFText") read from its TextFile, kept
// with the path they were read from. One rule for both units: a file that
// opens is read anew whenever the unit reads its TextFile (the attribute
// set, the unit enabled) and its bytes are kept; when the file no longer
// opens, the bytes kept of that same path stand in, silently, so a text
// read once keeps showing (the paks loaded with the project are let go once
// it has loaded, while its texts stay on screen). A path never read, or
// another one, that does not open gives no text and is reported by the
// unit.
#include <string>

namespace kvl {

class KVTextFileCopy {
public:
    // True when bytes of that path are kept.
    bool Holds(const std::string& path) const { return m_held && m_path == path; }
    const std::string& Bytes() const { return m_bytes; }
    // After the unit tried to read `path`: the bytes it shows go to `bytes`.
    // A file that opened gives what it held (kept from now on); one that did
    // not gives the bytes kept of the same path. False when there are none.
    bool Settle(const std::string& path, bool opened, std::string* bytes);
    // The path was taken away: its bytes with it.
    void Forget();
    // A copy of a unit, holding nothing of its TextFile `path`, takes the
    // bytes its source read of it, before its own first read: a file that
    // opens is read anew, one that no longer does has them stand in. True
    // when it took them.
    bool TakeFrom(const KVTextFileCopy& source, const std::string& path);

private:
    std::string m_path;
    std::string m_bytes;
    bool m_held = false;
};

} // namespace kvl

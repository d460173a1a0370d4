/*
 * Writes the engine's log messages. Each message goes to the host callback first. When disk
 * logging is on or the core is in editor mode, it is also appended as a tagged line to "log.txt"
 * under the file layer's root. Init phase 0 resets the switches, phase 1 registers the script
 * library, fetches the file layer and creates the lock, and phase 2 declares the property. Release
 * phase 2 rearms truncation and phase 4 drops the lock. A thread-local mark drops any message
 * raised while a line is being written.
 */
#include "KVLog.h"

#include <cstdio>
#include <string>
#include "IKVThreadFactory.h"
#include "KVCore.h"
#include "KVLua/IKVLua.h"
#include "KVProperties.h"

namespace kvl {
namespace {

// Set while this thread writes a line. A message raised meanwhile (the file
// layer reporting the opening of "log.txt" itself) is dropped: it would
// recurse without end and relock the section.
thread_local bool t_writing = false;

// Sets the flag for the lifetime of one Write and clears it when Write returns.
class WritingMark {
public:
    WritingMark() { t_writing = true; }
    ~WritingMark() { t_writing = false; }
    WritingMark(const WritingMark&) = delete;
    WritingMark& operator=(const WritingMark&) = delete;
};

} // namespace

// The newest log becomes the global one; the destructor clears it only while it is still this
// instance.
KVLog::KVLog() { SetLog(this); }

KVLog::~KVLog() {
    if (m_lock) m_lock->Release();
    m_lock = nullptr;
    if (GetLog() == this) SetLog(nullptr);
}

int32_t KVLog::QueryInterface(const KVInterfaceId& id, void** out) {
    if (id == IID_IKVLog) return AnswerInterface(static_cast<IKVLog*>(this), out);
    if (out) *out = nullptr;
    return KV_NOT_SUPPORTED;
}

int32_t KVLog::Init(int32_t phase) {
    switch (phase) {
    case 0:
        m_logOnDisk = false;
        m_callback = nullptr;
        // The switch stays unknown until phase 2 declares the property, so errors before that also
        // reach stderr.
        m_diskSwitchKnown = false;
        break;
    case 1:
        if (IKVLua* lua = GetLuaBinding()) lua->RegisterLibrary("KVLog", this);
        // Without a core file layer, m_file keeps any layer given through SetFileInterface.
        if (IKVFile* file = QueryCoreInterface<IKVFile>(IID_IKVFile)) m_file = file;
        m_truncateNext = true;
        // A repeated phase 1 keeps the existing section rather than creating a second one.
        if (!m_lock)
            if (IKVThreadFactory* factory = GetThreadFactory()) m_lock = factory->CreateCriticalSection();
        break;
    case 2:
        if (KVProperties* properties = KVProperties::Instance()) {
            properties->DeclareProperty(
                DescribeProperty(&m_logOnDisk, PROPERTY_BOOLEAN, "Log on disk", "LogOnDisk", "General", kLogOnDiskId));
        }
        m_diskSwitchKnown = true;
        break;
    default:
        break;
    }
    return KV_OK;
}

int32_t KVLog::Release(int32_t phase) {
    if (phase == 2) {
        // The next project's first line starts a fresh file.
        m_truncateNext = true;
        m_diskSwitchKnown = false;
    } else if (phase == 4) {
        if (m_lock) m_lock->Release();
        m_lock = nullptr;
    }
    return KV_OK;
}

void KVLog::SetLogOnDisk(bool on) {
    m_logOnDisk = on;
    m_diskSwitchKnown = true;
}

bool KVLog::IsEditorMode() const {
    // A set override wins over the core's answer, even when it is false.
    if (m_editorModeOverride) return *m_editorModeOverride;
    KVCore* core = KVCore::Instance();
    return core && core->IsEditorMode();
}

const char* KVLog::GetTag(int32_t level) {
    switch (level) {
    case KVLOG_INFO: return "INFO";
    case KVLOG_WARNING: return "WARN";
    case KVLOG_ERROR: return "ERR ";
    // Any other level value, including script output, is tagged "LUA ".
    default: return "LUA ";
    }
}

bool KVLog::WriteToDisk(const char* tag, const char* text) {
    IKVFile* file = m_file;
    if (!file) return false;
    std::string path;
    file->GetRootPath(&path);
    path += "log.txt";
    // The file is truncated only on the first open of a run. The flag is cleared after a
    // successful open only, so a failed open tries to truncate again next time.
    KVFileHandle handle = m_diskFailure.OpenToAppend(file, path, m_truncateNext);
    if (!handle) return false;
    m_truncateNext = false;
    std::string line;
    // The 9 extra bytes are the three of " : " and the two of "\r\n", plus room for a
    // four-character tag beyond the text's own length.
    line.reserve(std::char_traits<char>::length(text) + 9);
    line.append(tag).append(" : ").append(text).append("\r\n");
    return m_diskFailure.WriteAndClose(file, handle, line);
}

int32_t KVLog::Write(const char* text, int32_t level, int32_t window) {
    // A nested message is dropped but still reports KV_OK.
    if (t_writing) return KV_OK;
    WritingMark mark;
    if (!text) text = "";
    KVLockGuard lock(m_lock);  // a null section (before phase 1) writes unlocked
    // The callback runs under the lock and before the disk write, and it receives every message
    // whether or not the disk is on.
    if (m_callback) m_callback(text, level, window);
    const char* tag = GetTag(level);
    bool reached = false;
    if (m_logOnDisk || IsEditorMode()) reached = WriteToDisk(tag, text);
    // This is false whenever the disk is off, so it mirrors only the latest line.
    m_lastReachedDisk = reached;
    // Before the project has said whether to log on disk, an error that could
    // not reach "log.txt" (such as a failed start-up) is shown on stderr.
    if (!reached && level == KVLOG_ERROR && !m_diskSwitchKnown) std::fprintf(stderr, "%s : %s\n", tag, text);
    return KV_OK;
}

int32_t KVLog::WriteString(const std::string& text, int32_t level, int32_t window) {
    return Write(text.c_str(), level, window);
}

int32_t KVLog::WriteStringLevel(const std::string& text, int32_t level) { return Write(text.c_str(), level, 0); }

int32_t KVLog::Info(const std::string& text) { return WriteString(text, KVLOG_INFO, 0); }

int32_t KVLog::Error(const char* text) { return Write(text, KVLOG_ERROR, 0); }

int32_t KVLog::ErrorString(const std::string& text) { return Error(text.c_str()); }

int32_t KVLog::SetCallback(KVLogCallback callback) {
    m_callback = callback;
    return KV_OK;
}

} // namespace kvl

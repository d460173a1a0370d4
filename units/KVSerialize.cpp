/*
 * Implements the serializer module. Init prepares it in phases. LoadProject opens a project file,
 * reads its header and body through KVProjectFile, and replaces the scene (kvl) list and the group
 * list. ReadKvlHeader then opens one kvl by index and checks its scene header. Groups hold kvl
 * indices, and each kvl keeps a load count: the first group load that reaches a kvl opens it, and
 * the unload that brings its count back to 0 unloads it. Every call into the rest of the engine
 * goes through m_host, and RemoveKvl renumbers the groups' indices so they stay in step with the
 * kvl list.
 */
#include "KVSerialize.h"

#include "../KVLua/IKVLua.h"
#include "../kernel/IKVLog.h"
#include "../kernel/KVCore.h"
#include "../kernel/KVFormat.h"
#include "../kernel/KVPath.h"

namespace kvl {
namespace {

constexpr int32_t kModifiedNotifyCode = 15;

// Writes text to the engine log at error level; when no log is there, the text is dropped.
void LogPlain(const std::string& text) {
    if (IKVLog* log = GetLog()) log->WriteString(text, KVLOG_ERROR, 0);
}

} // namespace

KVSerialize::KVSerialize() = default;
KVSerialize::~KVSerialize() {
    // The project directory belongs to the project this serializer loaded.
    SetProjectDirectory(std::string());
}

// For any other id, *out (when given) is set to null, so the caller is not left holding an earlier
// pointer.
int32_t KVSerialize::QueryInterface(const KVInterfaceId& id, void** out) {
    if (id == IID_IKVSerialize) return AnswerInterface(static_cast<IKVSerialize*>(this), out);
    if (out) *out = nullptr;
    return KV_NOT_SUPPORTED;
}

// Asks the core for the file interface only while none is set, so one set earlier is kept; answers
// whether one is there now.
bool KVSerialize::EnsureFileInterface() {
    if (!GetFileInterface()) SetFileInterface(QueryCoreInterface<IKVFile>(IID_IKVFile));
    return GetFileInterface() != nullptr;
}

// Phase 0 turns off exact matching in the file-info cache, closes any open file and drops the file
// interface. Phase 1 takes a new uid from the host as the project id, empties the kvl list and
// registers the script library. Phase 2 resets the current kvl and the cache, then fetches the
// file interface again. Other phases do nothing, and every phase answers KV_OK.
int32_t KVSerialize::Init(int32_t phase) {
    switch (phase) {
    case 0:
        m_fileInfo.SetExactMatch(false);
        CloseFile();
        SetFileInterface(nullptr);
        break;
    case 1: {
        uint64_t uid = 0;
        // The uid starts at 0, so a host that writes nothing leaves the project id at 0 until a
        // project file supplies one.
        m_host->NewUid(&uid);
        m_projectId = uid;
        m_kvls.clear();
        if (IKVLua* lua = GetLuaBinding()) lua->RegisterLibrary("KVFileManager", this);
        break;
    }
    case 2:
        m_currentKvlIndex = 0;
        m_fileInfo.Clear();
        EnsureFileInterface();
        break;
    default:
        break;
    }
    return KV_OK;
}

// Phase 1 releases the groups' loads while the kvl list still exists for UnloadGroupScenes to
// count down; phase 2 then drops that list.
int32_t KVSerialize::Release(int32_t phase) {
    if (phase == 1) UnloadAllGroups();
    if (phase == 2) m_kvls.clear();
    return KV_OK;
}

int32_t KVSerialize::LoadProject(const std::string& path) {
    EnsureFileInterface();
    // An empty path fails before any state changes.
    if (path.empty()) return KV_FAILED;
    m_projectPath = path;
    // The directory keeps its trailing slash: "data/levels/a.kvp" gives "data/levels/". A path
    // with no slash gives an empty directory.
    const size_t slash = path.rfind('/');
    m_projectDirectory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    SetProjectDirectory(m_projectDirectory);
    m_host->SetPakBasePath(m_projectDirectory);
    SetCurrentFilePath(path);
    // A path ending in 'x' or 'X' fails after the directory and current path are set, but before
    // the project counts as opened.
    if (path.back() == 'x' || path.back() == 'X') return KV_FAILED;
    // Set before OpenFile, so the project counts as opened even when the open below fails.
    m_projectOpened = true;
    if (OpenFile(path) != KV_OK) return KV_FAILED;

    // The previous project's model is gone once another project file opens.
    m_groups.clear();
    m_kvls.clear();
    KVProjectFile file;
    if (file.ReadHeader(*this) != KV_OK) {
        CloseFile();
        return KV_FAILED;
    }
    // The version picks the encoding: below kFirstNewFormatVersion, values and chunk headers are
    // read in the old format for the rest of the file.
    m_projectVersion = file.GetVersion();
    SetVersion(m_projectVersion);
    const bool oldFormat = m_projectVersion < KVProjectFile::kFirstNewFormatVersion;
    SetOldValueEncoding(oldFormat);
    SetOldChunkHeader(oldFormat);
    // A project id of 0 in the file keeps the uid taken in Init phase 1.
    if (file.GetProjectId() != 0) m_projectId = file.GetProjectId();

    if (file.ReadBody(*this) != KV_OK) {
        CloseFile();
        return KV_FAILED;
    }
    // Each stored path is made absolute against the project directory set above, so that directory
    // must be set before this loop runs.
    std::vector<KVKvlRecord> kvls(file.Paths().size());
    for (size_t i = 0; i < kvls.size(); ++i) MakeAbsolutePath(file.Paths()[i], &kvls[i].path);
    // The new lists replace the members only once they are fully built; a header or body that
    // fails leaves both lists empty, cleared above.
    m_kvls = std::move(kvls);
    m_groups = std::move(file.Groups());
    return KV_OK;
}

// Before any file opens, the kvl's read-only flag is refreshed from its attributes (kept as it was
// when they cannot be read), its modified flag is cleared, and it becomes the current kvl.
int32_t KVSerialize::ReadKvlHeader(int32_t index) {
    EnsureFileInterface();
    KVKvlRecord* kvl = GetKvl(index);
    if (!kvl) {
        LogPlain(Format("kvl index {0} is out of range ({1} kvls)", FormatValue(index), FormatValue(GetKvlCount())));
        return KV_INVALID;
    }
    SetCurrentFilePath(kvl->path);
    uint32_t attributes = 0;
    if (IKVFile* file = GetFileInterface()) {
        if (file->GetFileAttributes(kvl->path.c_str(), &attributes) == KV_OK) {
            kvl->readOnly = (attributes & KVFILE_ATTR_READONLY) != 0;
        }
    }
    kvl->modified = false;
    m_currentKvlIndex = index;
    // Without an opened project, only the record is updated and the call succeeds without opening
    // a file.
    if (!m_projectOpened) return KV_OK;
    // The path is copied rather than read through kvl, so the text passed to OpenFile does not
    // depend on the record.
    const std::string path = kvl->path;
    int32_t result = OpenFile(path);
    if (result != KV_OK) return result;
    // The scene header is checked against the host's project id.
    return ReadSceneHeader(m_host->GetProjectId());
}

// An index outside the list still logs, with an empty path; the result code is shown in
// hexadecimal.
void KVSerialize::ReportSceneNotLoaded(int32_t index, int32_t result) {
    const KVKvlRecord* kvl = GetKvl(index);
    const std::string path = kvl ? kvl->path : std::string();
    // A scene file that does not open is missing: no loaded pak holds it
    // and no plain file is there.
    const char* pattern = result == KV_OPEN_READ_FAILED
                              ? "{0}: scene not loaded: the file is in no loaded pak and not on disk (error 0x{1x})"
                              : "{0}: scene not loaded (error 0x{1x})";
    LogPlain(Format(pattern, FormatValue(path), FormatValue(uint32_t(result))));
}

// Negative indices are rejected before the size_t cast, which would turn -1 into a huge index.
KVKvlRecord* KVSerialize::GetKvl(int32_t index) {
    if (index < 0 || size_t(index) >= m_kvls.size()) return nullptr;
    return &m_kvls[size_t(index)];
}

// A kvl is opened only when its load count goes from 0 to 1; a kvl already held just gains a
// count. Example: groups A and B both list kvl 3. Loading A opens it (count 1); loading B only
// raises the count to 2. The group's paks load once, before its first opened kvl. FinishSceneLoad
// and ReleaseTemporaryPaks run only when some kvl was opened.
int32_t KVSerialize::LoadGroup(int32_t group) {
    if (group < 0 || size_t(group) >= m_groups.size()) return KV_INVALID;
    // The core may call back into the serializer while it opens a kvl, so
    // the group is read by index, not held by reference.
    const std::vector<uint32_t> indices = m_groups[size_t(group)].kvls;
    const std::string name = m_groups[size_t(group)].name;
    bool opened = false;
    bool failed = false;
    for (uint32_t index : indices) {
        // Indices outside the kvl list are skipped.
        if (index >= m_kvls.size()) continue;
        if (m_kvls[index].loadCount++ != 0) continue;
        // A pending project stops the load at once and answers success: the kvl's count is already
        // raised but the kvl is not opened, and the group is not counted.
        if (m_host->HasPendingProject()) return KV_OK;
        if (!opened) m_host->LoadScenePaks(name);
        opened = true;
        const int32_t result = m_host->OpenKvl(int32_t(index));
        if (result != KV_OK) {
            failed = true;
            ReportSceneNotLoaded(int32_t(index), result);
        }
    }
    if (m_host->HasPendingProject()) return KV_OK;
    // Counted before the new units' events run: an unload from one of them
    // finds the group loaded and takes it back.
    if (size_t(group) < m_groups.size()) ++m_groups[size_t(group)].loadCount;
    if (opened) {
        m_host->FinishSceneLoad(1, 0);
        m_host->ReleaseTemporaryPaks();
    }
    return failed ? KV_FAILED : KV_OK;
}

// Precondition: group is a valid index. While the loop runs, the unloading flag makes UnloadGroup
// of this same group return at once. A kvl is unloaded only when its count drops to 0, so a kvl
// another group still holds stays loaded.
void KVSerialize::UnloadGroupScenes(int32_t group) {
    const std::vector<uint32_t> indices = m_groups[size_t(group)].kvls;
    m_groups[size_t(group)].unloading = true;
    for (uint32_t index : indices) {
        // A kvl nothing holds stays as it is: its count never wraps below 0.
        if (index >= m_kvls.size() || m_kvls[index].loadCount == 0) continue;
        if (--m_kvls[index].loadCount == 0) m_host->UnloadKvl(int32_t(index), false);
    }
    // The index is checked again before the flag is cleared, because the group list is read afresh
    // after the unloads.
    if (size_t(group) < m_groups.size()) m_groups[size_t(group)].unloading = false;
}

int32_t KVSerialize::UnloadGroup(int32_t group) {
    if (group < 0 || size_t(group) >= m_groups.size()) return KV_INVALID;
    KVGroupRecord& record = m_groups[size_t(group)];
    // The events of this group's own unload ("OnDisable") have nothing
    // more to take back.
    if (record.unloading) return KV_OK;
    // What the group holds: its loads, then its load at start; a group
    // that holds nothing stays at 0.
    if (record.loadCount > 0)
        --record.loadCount;
    else if (record.startLoadHeld)
        record.startLoadHeld = false;
    else
        return KV_OK;
    // Each accepted unload releases one hold, so every kvl of the group loses one count.
    UnloadGroupScenes(group);
    return KV_OK;
}

// Each group is released as many times as it was loaded, one UnloadGroupScenes per load: a group
// loaded twice takes two counts from each of its kvls. startLoadHeld is left untouched.
int32_t KVSerialize::UnloadAllGroups() {
    // The loads at start are the unit factory's to release.
    for (size_t g = 0; g < m_groups.size(); ++g) {
        // The count is read once, and g is rechecked on every pass before the group is indexed
        // again.
        for (int32_t count = m_groups[g].loadCount; count > 0 && g < m_groups.size(); --count) {
            --m_groups[g].loadCount;
            UnloadGroupScenes(int32_t(g));
        }
    }
    return KV_OK;
}

int32_t KVSerialize::FindGroup(const std::string& name) const {
    for (size_t g = 0; g < m_groups.size(); ++g) {
        if (m_groups[g].name == name) return int32_t(g);
    }
    return -1;
}

// Every call notifies the host with kModifiedNotifyCode, even when the flag already had this
// value.
int32_t KVSerialize::SetKvlModified(int32_t index, bool modified) {
    KVKvlRecord* kvl = GetKvl(index);
    if (!kvl) return KV_INVALID;
    kvl->modified = modified;
    m_host->Notify(kModifiedNotifyCode, 0, nullptr);
    return KV_OK;
}

// Example: removing kvl 2 from a group listing {1, 2, 4} leaves {1, 3}. Index 2 is dropped and 4
// moves down to match the shifted kvl list.
int32_t KVSerialize::RemoveKvl(int32_t index) {
    if (!GetKvl(index)) return KV_INVALID;
    m_kvls.erase(m_kvls.begin() + index);
    const uint32_t removed = uint32_t(index);
    for (KVGroupRecord& group : m_groups) {
        std::vector<uint32_t> kept;
        kept.reserve(group.kvls.size());
        for (uint32_t k : group.kvls) {
            if (k == removed) continue;  // would otherwise name the next kvl
            kept.push_back(k > removed ? k - 1 : k);
        }
        group.kvls = std::move(kept);
    }
    return KV_OK;
}

// With no file interface, or when the file time cannot be read, the file counts as changed (1);
// otherwise the file-info cache's Check gives the answer for this path and time.
int32_t KVSerialize::CheckFileChanged(const std::string& path) {
    IKVFile* file = GetFileInterface();
    KVFileTime info;
    if (!file || file->GetFileTime(path.c_str(), &info) != KV_OK) return 1;
    return m_fileInfo.Check(path, info);
}

} // namespace kvl

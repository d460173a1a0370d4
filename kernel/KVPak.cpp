/*
 * Layers pak archives over the platform file layer. Reads first look in the loaded paks, keyed by
 * a lower-case, slash-separated path relative to the project directory, and fall back to the
 * platform otherwise; writes and most path queries pass straight through. Pak handles are slots in
 * a fixed array and are told apart from platform handles by their address. The descriptor read in
 * SetBasePath names the paks. Each load reads the head at once and queues the body read, with one
 * body read pending at a time. WaitForLoading holds back lookups, listings and loads until that
 * read ends, then drops paks that failed validation. Listings walk the paks in load order, then
 * the platform listing.
 */
#include "KVPak.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "IKVLog.h"
#include "IKVThreadFactory.h"
#include "KVCore.h"
#include "KVFormat.h"
#include "KVLua/IKVLua.h"
#include "KVPath.h"
#include "KVProperties.h"

namespace kvl {

// One listing in progress: the loaded paks first, then the platform's.
struct PakFindRecord {
    // The platform's FindFirst receives this full pattern; the paks' ListNext matches against the
    // relative one.
    std::string pattern;              // as given, for the platform listing
    std::string relative;             // relative to the project directory
    // A serial rather than a pointer: once the pak is unloaded, FindBySerial returns null and the
    // walk moves on to the next pak.
    uint64_t current = 0;             // serial of the pak being walked, 0 for none
    // Keeps a pak from being walked twice when m_loaded changes between FindNext calls.
    std::vector<uint64_t> visited;    // serials of the paks walked so far
    KVPakArchive::ListState state;
    KVFindHandle platform = nullptr;  // the platform listing, once the paks are done
    // Once set, a listing whose platform FindFirst failed returns KV_NOT_FOUND instead of asking
    // the platform again.
    bool platformTried = false;
};

namespace {

// Matches the 50 ms fallback sleep in WaitForLoading.
constexpr float kLoadingPoll = 0.05f;

// Set while this thread reports an unpacked file, so that a file opened by
// the report itself is not reported again.
thread_local bool t_reporting = false;

// Lowers ASCII only, with no dependence on the locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
    return true;
}

// Loops because one Read may return fewer bytes than asked. An error or a zero-byte read stops the
// loop, so the count returned can be short.
uint32_t ReadFully(IKVFile* file, KVFileHandle h, uint8_t* buffer, uint32_t count) {
    uint32_t total = 0;
    while (total < count) {
        uint32_t got = 0;
        if (file->Read(h, buffer + total, count - total, &got) != KV_OK || got == 0) break;
        total += got;
    }
    return total;
}

void LogError(const char* text) {
    if (IKVLog* log = GetLog()) log->Write(text, KVLOG_ERROR, 0);
}

} // namespace

KVPak::KVPak() = default;

KVPak::~KVPak() {
    for (PakHandle& h : m_handles) h.entry.Close();
    // The platform layer is already gone at shutdown: its listings are not closed.
    for (PakFindRecord* r : m_finds) delete r;
    m_finds.clear();
}

int32_t KVPak::QueryInterface(const KVInterfaceId& id, void** out) {
    // While Init asks the core for IKVFile, this module declines, so the core answers with the
    // layer below.
    if (id == IID_IKVFile && !m_querying) return AnswerInterface(static_cast<IKVFile*>(this), out);
    if (out) *out = nullptr;
    return KV_NOT_SUPPORTED;
}

int32_t KVPak::Init(int32_t phase) {
    switch (phase) {
    case 0: {
        // While asking, this module declines, so the answer is the layer below.
        m_querying = true;
        IKVFile* file = QueryCoreInterface<IKVFile>(IID_IKVFile);
        m_querying = false;
        // Getting itself back would make every passed-through call recurse, so that answer is
        // ignored.
        if (file && file != static_cast<IKVFile*>(this)) m_platform = file;
        m_logUnpackedFiles = false;
        m_loading = false;
        m_basePathSet = false;
        break;
    }
    case 1:
        if (IKVLua* lua = GetLuaBinding()) lua->RegisterLibrary("KVPak", this);
        break;
    case 2:
        if (KVProperties* properties = KVProperties::Instance()) {
            properties->DeclareProperty(DescribeProperty(&m_logUnpackedFiles, PROPERTY_BOOLEAN, "Log unpacked files",
                                                         "LogUnpackedFiles", "Pak", kLogUnpackedFilesId));
        }
        break;
    default:
        break;
    }
    return KV_OK;
}

int32_t KVPak::Release(int32_t) { return KV_OK; }

// --- paths and lookups -----------------------------------------------------

std::string KVPak::MakeRelative(const std::string& path) const {
    // A relative-path function, when set, replaces the project-directory rule entirely.
    if (m_relativePath) return m_relativePath(path);
    const std::string& project = GetProjectDirectory();
    // The project directory wins, and the base path is used only while it is empty. For example,
    // directory "C:/Game/" and path "c:/game/Data/a.png" give "Data/a.png", since the prefix test
    // ignores case.
    const std::string& directory = project.empty() ? m_basePath : project;
    if (!directory.empty() && StartsWithIgnoringCase(path, directory)) return path.substr(directory.size());
    return path;
}

void KVPak::WaitForLoading() {
    // Polls until FinishBodyRead clears the flag; no lock is held while waiting.
    while (m_loading.load(std::memory_order_acquire)) {
        if (IKVThreadFactory* factory = GetThreadFactory())
            factory->Sleep(kLoadingPoll);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Paks that failed validation are removed here by a waiting thread, not in the read callback.
    if (m_invalidPending.load(std::memory_order_acquire)) RemoveInvalidPaks();
}

bool KVPak::ForEachHolder(const char* path, const std::function<bool(LoadedPak&, const PakFileRecord&)>& take) {
    std::string relative = MakeRelative(path ? path : "");
    // For example, "Data\Img.PNG" becomes "data/img.png", the form the pak lookup expects.
    for (char& c : relative) c = c == '\\' ? '/' : LowerAscii(c);
    // A null path, or one equal to the project directory, finds nothing in the paks.
    if (relative.empty()) return false;
    WaitForLoading();
    std::shared_lock<std::shared_mutex> lock(m_paksLock);
    // Paks are tried in load order. The first whose callback returns true ends the search; a
    // callback that declines lets later paks try.
    for (const std::unique_ptr<LoadedPak>& pak : m_loaded) {
        // Skips a pak whose body is still loading or that failed its check.
        if (!pak->ready.load(std::memory_order_acquire) || !pak->archive->IsValid()) continue;
        PakFileRecord record;
        if (pak->archive->Lookup(relative.data(), relative.size(), &record) && take(*pak, record)) return true;
    }
    return false;
}

bool KVPak::FindEntry(const char* path, PakFileRecord* out) {
    return ForEachHolder(path, [out](LoadedPak&, const PakFileRecord& record) {
        *out = record;
        return true;
    });
}

KVPak::PakHandle* KVPak::LookupFile(const char* path) {
    PakHandle* found = nullptr;
    ForEachHolder(path, [&](LoadedPak& pak, const PakFileRecord& record) {
        PakHandle* slot = nullptr;
        {
            // Only the slot search holds m_slotsLock; ForEachHolder already holds m_paksLock
            // shared, which keeps the order paks-then-slots that Close also uses.
            std::lock_guard<std::mutex> guard(m_slotsLock);
            for (PakHandle& h : m_handles) {
                if (!h.inUse) {
                    h.inUse = true;
                    slot = &h;
                    break;
                }
            }
        }
        // Every slot taken: the platform layer is asked instead.
        if (!slot) return false;
        // A failed open frees the slot and lets the next pak holding the path try.
        if (!slot->entry.Open(*pak.archive, record)) {
            std::lock_guard<std::mutex> guard(m_slotsLock);
            slot->inUse = false;
            return false;
        }
        // The handle holds its own share of the archive, so the pak's body outlives an unload
        // while the handle is open.
        slot->archive = pak.archive;
        found = slot;
        return true;
    });
    return found;
}

KVPak::PakHandle* KVPak::AsPakHandle(KVFileHandle h) {
    // A handle is a pak handle only if it points exactly at the start of a slot inside m_handles.
    // For example, first + 2 * sizeof(PakHandle) gives slot 2; any address outside the array or
    // inside a slot gives null.
    uintptr_t address = reinterpret_cast<uintptr_t>(h);
    uintptr_t first = reinterpret_cast<uintptr_t>(&m_handles[0]);
    if (address < first) return nullptr;
    uintptr_t offset = address - first;
    if (offset >= sizeof m_handles || offset % sizeof(PakHandle) != 0) return nullptr;
    return &m_handles[offset / sizeof(PakHandle)];
}

// No lock is taken here, so callers must hold m_paksLock.
KVPak::LoadedPak* KVPak::FindBySerial(uint64_t serial) const {
    for (const std::unique_ptr<LoadedPak>& pak : m_loaded)
        if (pak->serial == serial) return pak.get();
    return nullptr;
}

size_t KVPak::GetLoadedPakCount() const {
    std::shared_lock<std::shared_mutex> lock(m_paksLock);
    return m_loaded.size();
}

void KVPak::ReportUnpackedFile(const char* path) {
    // Stops a report from reporting a file that the report itself opened.
    if (t_reporting) return;
    IKVLog* log = GetLog();
    if (!log) return;
    // The log writes its own file through this layer: reporting it would
    // add a line for every line.
    std::string root;
    if (m_platform) m_platform->GetRootPath(&root);
    if (root + "log.txt" == path) return;
    t_reporting = true;
    log->Info(Format("Unpacked file: {0}", FormatValue(path)));
    t_reporting = false;
}

// --- stream operations -------------------------------------------------------

int32_t KVPak::Open(const char* path, int32_t mode, KVFileHandle* out) {
    if (out) *out = nullptr;
    if (!out || !path) return KV_INVALID;
    // Paks are searched only for reads and only while at least one pak is loaded; writes always go
    // to the platform.
    if (mode == KVFILE_READ && GetLoadedPakCount() > 0) {
        if (PakHandle* h = LookupFile(path)) {
            *out = h;
            return KV_OK;
        }
    }
    if (!m_platform) return mode == KVFILE_READ ? KV_OPEN_READ_FAILED : KV_OPEN_WRITE_FAILED;
    int32_t status = m_platform->Open(path, mode, out);
    // Only files the platform opened are reported, and only while "LogUnpackedFiles" is set.
    if (status == KV_OK && m_logUnpackedFiles) ReportUnpackedFile(path);
    return status;
}

int32_t KVPak::Close(KVFileHandle h) {
    if (PakHandle* p = AsPakHandle(h)) {
        // Takes m_paksLock before m_slotsLock, in the same order as LookupFile.
        std::shared_lock<std::shared_mutex> lock(m_paksLock);
        std::lock_guard<std::mutex> guard(m_slotsLock);
        if (!p->inUse) return KV_INVALID;
        p->entry.Close();
        // Dropping this share frees the body of a pak that was unloaded while the handle was open.
        p->archive.reset();
        p->inUse = false;
        return KV_OK;
    }
    return m_platform ? m_platform->Close(h) : KV_INVALID;
}

int32_t KVPak::Read(KVFileHandle h, void* buffer, uint32_t count, uint32_t* outCount) {
    if (PakHandle* p = AsPakHandle(h)) {
        if (outCount) *outCount = 0;
        // Waits out a pending body read before taking the lock, as lookups do.
        WaitForLoading();
        std::shared_lock<std::shared_mutex> lock(m_paksLock);
        if (!p->inUse) return KV_INVALID;
        return p->entry.Read(buffer, count, outCount);
    }
    if (outCount) *outCount = 0;
    return m_platform ? m_platform->Read(h, buffer, count, outCount) : KV_INVALID;
}

int32_t KVPak::Tell(KVFileHandle h) {
    if (PakHandle* p = AsPakHandle(h)) {
        std::shared_lock<std::shared_mutex> lock(m_paksLock);
        // The position is clamped to INT32_MAX; a freed slot reports -1.
        return p->inUse ? int32_t(std::min<uint32_t>(p->entry.Position(), INT32_MAX)) : -1;
    }
    return m_platform ? m_platform->Tell(h) : -1;
}

int32_t KVPak::Seek(KVFileHandle h, int32_t offset, int32_t origin) {
    if (PakHandle* p = AsPakHandle(h)) {
        WaitForLoading();
        std::shared_lock<std::shared_mutex> lock(m_paksLock);
        if (!p->inUse) return KV_INVALID;
        int64_t target;
        switch (origin) {
        // Origin 0 is absolute and 1 is relative to the current position. Origin 2 counts back
        // from the end, so size 100 and offset 10 give 90. Any other origin goes to 0.
        case 0: target = offset; break;
        case 1: target = int64_t(p->entry.Position()) + offset; break;
        // A positive offset counts back from the end.
        case 2: target = int64_t(p->entry.Size()) - offset; break;
        default: target = 0; break;
        }
        return p->entry.SeekTo(target);
    }
    return m_platform ? m_platform->Seek(h, offset, origin) : KV_INVALID;
}

int32_t KVPak::IsEOF(KVFileHandle h) {
    if (PakHandle* p = AsPakHandle(h)) {
        std::shared_lock<std::shared_mutex> lock(m_paksLock);
        if (!p->inUse) return 1;
        // A damaged entry also reports end of file, so read loops stop on it.
        return p->entry.Position() >= p->entry.Size() || p->entry.IsDamaged() ? 1 : 0;
    }
    return m_platform ? m_platform->IsEOF(h) : 1;
}

uint32_t KVPak::GetSize(KVFileHandle h) {
    if (PakHandle* p = AsPakHandle(h)) {
        std::shared_lock<std::shared_mutex> lock(m_paksLock);
        return p->inUse ? p->entry.Size() : 0;
    }
    return m_platform ? m_platform->GetSize(h) : 0;
}

int32_t KVPak::IsSameFile(KVFileHandle h, const char* path) {
    // A file of a pak is no file on disk.
    if (AsPakHandle(h)) return 0;
    return m_platform ? m_platform->IsSameFile(h, path) : 0;
}

// --- listings ----------------------------------------------------------------

bool KVPak::IsLiveFind(PakFindRecord* record) {
    std::lock_guard<std::mutex> guard(m_findsLock);
    // A handle counts only while it is in m_finds, so a closed or foreign handle gets
    // KV_NOT_FOUND.
    return record && m_finds.count(record) != 0;
}

KVFindHandle KVPak::FindFirst(const char* pattern, FileFindData* out) {
    if (!pattern) return nullptr;
    std::string relative = MakeRelative(pattern);
    if (relative.empty()) return nullptr;
    auto* record = new PakFindRecord;
    record->pattern = pattern;
    record->relative = std::move(relative);
    {
        std::lock_guard<std::mutex> guard(m_findsLock);
        m_finds.insert(record);
    }
    // The first entry is fetched at once; if there is none, the record is freed and null is
    // returned.
    if (FindNext(record, out) == KV_OK) return record;
    FindClose(record);
    return nullptr;
}

int32_t KVPak::FindNext(KVFindHandle find, FileFindData* out) {
    auto* record = static_cast<PakFindRecord*>(find);
    if (!IsLiveFind(record)) return KV_NOT_FOUND;
    // Once the platform listing has started, every later call passes straight to it.
    if (record->platform) return m_platform ? m_platform->FindNext(record->platform, out) : KV_NOT_FOUND;
    if (record->platformTried) return KV_NOT_FOUND;
    WaitForLoading();
    {
        std::shared_lock<std::shared_mutex> lock(m_paksLock);
        for (;;) {
            LoadedPak* pak = record->current ? FindBySerial(record->current) : nullptr;
            if (!pak) {
                // The next loaded pak in load order not walked yet.
                record->current = 0;
                for (const std::unique_ptr<LoadedPak>& candidate : m_loaded) {
                    // Uses the same readiness and validity test as lookups, so listings and opens
                    // see the same paks.
                    if (!candidate->ready.load(std::memory_order_acquire) || !candidate->archive->IsValid()) continue;
                    auto& v = record->visited;
                    if (std::find(v.begin(), v.end(), candidate->serial) != v.end()) continue;
                    pak = candidate.get();
                    break;
                }
                if (!pak) break;
                record->visited.push_back(pak->serial);
                record->current = pak->serial;
                // Each pak's walk starts from a fresh list state.
                record->state = KVPakArchive::ListState();
            }
            std::string name;
            bool directory = false;
            if (pak->archive->ListNext(&record->state, record->relative, &name, &directory)) {
                if (out) {
                    out->name = name;
                    // Entries inside paks are reported as read-only.
                    out->attributes = KVFILE_ATTR_READONLY | (directory ? KVFILE_ATTR_DIRECTORY : 0u);
                }
                return KV_OK;
            }
            // This pak is exhausted; the loop goes back to find the next one not yet visited.
            record->current = 0;
        }
    }
    // The paks are done: the plain files follow.
    record->platformTried = true;
    if (!m_platform) return KV_NOT_FOUND;
    // The platform gets the original pattern, not the relative one.
    record->platform = m_platform->FindFirst(record->pattern.c_str(), out);
    return record->platform ? KV_OK : KV_NOT_FOUND;
}

void KVPak::FindClose(KVFindHandle find) {
    auto* record = static_cast<PakFindRecord*>(find);
    {
        std::lock_guard<std::mutex> guard(m_findsLock);
        // A record that is unknown or already closed returns at once, so a second close does
        // nothing.
        if (!record || m_finds.erase(record) == 0) return;
    }
    if (record->platform && m_platform) m_platform->FindClose(record->platform);
    delete record;
}

// --- loading and unloading -----------------------------------------------------

int32_t KVPak::SetBasePath(const std::string& path) {
    // Only the first call counts; later ones return KV_OK and change nothing.
    if (m_basePathSet) return KV_OK;
    m_basePathSet = true;
    m_basePath = path;
    ReadDescriptor();
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].loadWithProject) LoadPakFile(int32_t(i), true);
    return KV_OK;
}

int32_t KVPak::ReadDescriptor() {
    m_records.clear();
    if (!m_platform) return KV_OK;
    std::string path = m_basePath + "paks/paks.kvpakdesc";
    KVFileHandle h = nullptr;
    // No descriptor: a game without paks.
    if (m_platform->Open(path.c_str(), KVFILE_READ, &h) != KV_OK || !h) return KV_OK;
    // Reads at most kMaxDescriptorSize bytes and parses only the bytes actually read.
    uint32_t size = std::min(m_platform->GetSize(h), KVPakArchive::kMaxDescriptorSize);
    std::vector<uint8_t> data(size);
    uint32_t got = ReadFully(m_platform, h, data.data(), size);
    m_platform->Close(h);
    // A descriptor that fails to parse leaves no records, so no pak can be loaded by index.
    if (!KVPakArchive::ParseDescriptor(data.data(), got, &m_records)) {
        m_records.clear();
        LogError("Pak file descriptor is invalid");
        return KV_FAILED;
    }
    return KV_OK;
}

int32_t KVPak::LoadScenePaks(const std::string& group) {
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].group == group) LoadPakFile(int32_t(i), true);
    return KV_OK;
}

int32_t KVPak::ReleaseTemporaryPaks() {
    // Walks from the end so that removing index i leaves lower indexes in place. The bound is
    // rechecked under the lock, since the list can shrink between passes.
    for (size_t i = GetLoadedPakCount(); i-- > 0;) {
        bool temporary;
        {
            std::shared_lock<std::shared_mutex> lock(m_paksLock);
            temporary = i < m_loaded.size() && m_loaded[i]->temporary;
        }
        if (temporary) UnloadPakAt(int32_t(i));
    }
    return KV_OK;
}

int32_t KVPak::LoadPakFile(int32_t descriptorIndex, bool temporary) {
    if (descriptorIndex < 0 || size_t(descriptorIndex) >= m_records.size()) return KV_INVALID;
    const PakDescriptorRecord& record = m_records[size_t(descriptorIndex)];
    std::string path = m_basePath + "paks/" + record.name + ".kvpak";
    {
        std::unique_lock<std::shared_mutex> lock(m_paksLock);
        for (const std::unique_ptr<LoadedPak>& pak : m_loaded) {
            // A pak is identified by its full path, and a second load never adds a second copy.
            if (pak->path != path) continue;
            // Asked to keep a pak loaded for the time of a load: it stays.
            if (!temporary) pak->temporary = false;
            return KV_OK;
        }
    }
    if (!m_platform) return KV_FAILED;
    KVFileHandle h = nullptr;
    if (m_platform->Open(path.c_str(), KVFILE_READ, &h) != KV_OK || !h) return KV_FAILED;
    uint8_t head[KVPakArchive::kHeadSize];
    uint32_t size = m_platform->GetSize(h);
    uint32_t got = ReadFully(m_platform, h, head, sizeof head);
    auto pak = std::make_unique<LoadedPak>();
    pak->archive = std::make_shared<KVPakArchive>(record.compressed);
    // The whole head must be read and the file must be at least a head long. The head must pass
    // its check and the body (size minus head) must be allocated. Otherwise the pak is logged and
    // not added.
    if (got != sizeof head || size < sizeof head || !KVPakArchive::CheckHead(head, got) ||
        !pak->archive->Allocate(size - KVPakArchive::kHeadSize)) {
        LogError("Invalid pak file");
        m_platform->Close(h);
        return KV_OK;
    }
    pak->path = path;
    pak->descriptorIndex = descriptorIndex;
    pak->temporary = temporary;
    LoadedPak* added = pak.get();
    uint32_t bodySize = added->archive->BodySize();

    // One body read at a time; the lists change only while none is pending.
    WaitForLoading();
    {
        std::unique_lock<std::shared_mutex> lock(m_paksLock);
        // Serials only grow, so a reloaded pak never takes the serial that an open listing
        // remembers.
        added->serial = m_nextSerial++;
        m_loaded.push_back(std::move(pak));
    }
    // An empty body is ready at once and needs no request.
    if (bodySize == 0) {
        added->archive->Validate();
        added->ready.store(true, std::memory_order_release);
        m_platform->Close(h);
        return KV_OK;
    }
    // Set before queuing, because the callback may run inside QueueRequest.
    m_pending = added;
    m_pendingFile = h;
    m_loading.store(true, std::memory_order_release);
    int32_t status = m_platform->QueueRequest(h, added->archive->Body(), bodySize, &KVPak::OnBodyRead, 0);
    // A cleared flag here means FinishBodyRead already ran inside QueueRequest.
    if (!m_loading.load(std::memory_order_acquire)) {
        // The read was served at once.
        if (status != KV_OK && added->archive->IsValid()) {
            added->archive->MarkInvalid();
            m_invalidPending.store(true, std::memory_order_release);
        }
        RemoveInvalidPaks();
    }
    return KV_OK;
}

void KVPak::OnBodyRead(uint32_t) {
    // The callback is static and reaches the instance through the singleton; its argument is
    // ignored.
    if (KVPak* pak = KVPak::Instance()) pak->FinishBodyRead();
}

void KVPak::FinishBodyRead() {
    LoadedPak* pak = m_pending;
    KVFileHandle h = m_pendingFile;
    m_pending = nullptr;
    m_pendingFile = nullptr;
    if (pak) {
        // An invalid pak stays in the list, ready but skipped by lookups, until RemoveInvalidPaks
        // runs.
        if (!pak->archive->Validate()) m_invalidPending.store(true, std::memory_order_release);
        pak->ready.store(true, std::memory_order_release);
    }
    if (h && m_platform) m_platform->Close(h);
    // Cleared last, after ready is set, so a waiter that sees false also sees the finished pak.
    m_loading.store(false, std::memory_order_release);
}

void KVPak::RemoveInvalidPaks() {
    // The exchange lets only one caller log and remove for each raised flag.
    if (!m_invalidPending.exchange(false, std::memory_order_acq_rel)) return;
    LogError("Invalid pak file");
    std::unique_lock<std::shared_mutex> lock(m_paksLock);
    // No handle or listing ever reaches a pak that failed its check.
    m_loaded.erase(std::remove_if(m_loaded.begin(), m_loaded.end(),
                                  [](const std::unique_ptr<LoadedPak>& p) {
                                      // Only paks that finished loading are removed; one still
                                      // reading stays.
                                      return p->ready.load(std::memory_order_acquire) && !p->archive->IsValid();
                                  }),
                   m_loaded.end());
}

int32_t KVPak::UnloadPakAt(int32_t index) {
    WaitForLoading();
    std::unique_lock<std::shared_mutex> lock(m_paksLock);
    // The index is in load order, as FindLoadedPak returns it.
    if (index < 0 || size_t(index) >= m_loaded.size()) return KV_INVALID;
    // Handles open on the pak hold its archive: its body goes with the last.
    m_loaded.erase(m_loaded.begin() + index);
    return KV_OK;
}

int32_t KVPak::FindDescriptorRecord(const std::string& name) const {
    // Returns the first record with exactly this name, or -1.
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].name == name) return int32_t(i);
    return -1;
}

int32_t KVPak::FindLoadedPak(int32_t descriptorIndex) const {
    std::shared_lock<std::shared_mutex> lock(m_paksLock);
    for (size_t i = 0; i < m_loaded.size(); ++i)
        if (m_loaded[i]->descriptorIndex == descriptorIndex) return int32_t(i);
    return -1;
}

// --- passed on to the platform layer ------------------------------------------

int32_t KVPak::QueueRequest(KVFileHandle h, void* buffer, uint32_t count, KVFileCallback callback,
                            uint32_t userValue) {
    return m_platform ? m_platform->QueueRequest(h, buffer, count, callback, userValue) : KV_FAILED;
}

int32_t KVPak::Write(KVFileHandle h, const void* data, uint32_t count, uint32_t* outCount, uint8_t flag) {
    if (outCount) *outCount = 0;
    return m_platform ? m_platform->Write(h, data, count, outCount, flag) : KV_INVALID;
}

int32_t KVPak::GetFileAttributes(const char* path, uint32_t* out) {
    return m_platform ? m_platform->GetFileAttributes(path, out) : KV_FAILED;
}

int32_t KVPak::GetFileTime(const char* path, KVFileTime* out) {
    return m_platform ? m_platform->GetFileTime(path, out) : KV_FAILED;
}

int32_t KVPak::ExecuteFile(const char* path, const char* parameters) {
    return m_platform ? m_platform->ExecuteFile(path, parameters) : KV_FAILED;
}

int32_t KVPak::GetFileSize(const char* path, uint32_t* out) {
    PakFileRecord record;
    // The size comes from the pak record, without opening the file.
    if (path && GetLoadedPakCount() > 0 && FindEntry(path, &record)) {
        if (out) *out = record.size;
        return KV_OK;
    }
    if (!m_platform) {
        if (out) *out = 0;
        return KV_OPEN_READ_FAILED;
    }
    return m_platform->GetFileSize(path, out);
}

int32_t KVPak::Exists(const char* path) {
    PakFileRecord record;
    if (path && GetLoadedPakCount() > 0 && FindEntry(path, &record)) return 1;
    return m_platform ? m_platform->Exists(path) : 0;
}

int32_t KVPak::PlainFileExists(IKVFile* file, const char* path) {
    // For a KVPak this asks its platform layer directly, so paks are not consulted.
    if (auto* pak = dynamic_cast<KVPak*>(file)) return pak->m_platform ? pak->m_platform->Exists(path) : 0;
    return file ? file->Exists(path) : 0;
}

int32_t KVPak::IsDirectory(const char* path) { return m_platform ? m_platform->IsDirectory(path) : 0; }

int32_t KVPak::MakeDirectory(const char* path, int32_t wholeChain) {
    return m_platform ? m_platform->MakeDirectory(path, wholeChain) : KV_FAILED;
}

int32_t KVPak::GetRootPath(std::string* out) {
    if (m_platform) return m_platform->GetRootPath(out);
    // Without a platform the output is emptied and KV_FAILED returned.
    if (out) out->clear();
    return KV_FAILED;
}

int32_t KVPak::IsAbsolutePath(const char* path) { return m_platform ? m_platform->IsAbsolutePath(path) : 0; }

int32_t KVPak::DeleteFile(const char* path) { return m_platform ? m_platform->DeleteFile(path) : KV_FAILED; }

int32_t KVPak::RemoveDirectory(const char* path) {
    return m_platform ? m_platform->RemoveDirectory(path) : KV_FAILED;
}

int32_t KVPak::GetDriveType(const char* path, int32_t* out) {
    return m_platform ? m_platform->GetDriveType(path, out) : KV_FAILED;
}

int32_t KVPak::GetDriveLabel(const char* path, std::string* out) {
    return m_platform ? m_platform->GetDriveLabel(path, out) : KV_FAILED;
}

int32_t KVPak::SetRootPath(const char* path) { return m_platform ? m_platform->SetRootPath(path) : KV_FAILED; }

const char* KVPak::GetLastError() { return m_platform ? m_platform->GetLastError() : nullptr; }

int32_t KVPak::CheckWriteSpace(const char* path, uint32_t a, uint32_t b) {
    return m_platform ? m_platform->CheckWriteSpace(path, a, b) : KV_FAILED;
}

} // namespace kvl

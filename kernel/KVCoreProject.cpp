// The core's project loading and its kvl services.
#include <cstdio>

#include "../KVLua/KVLua.h"
#include "../graphics/IKVGraphicDevice.h"
#include "../units/KVSerialize.h"
#include "../units/KVUnitFactory.h"
#include "IKVLog.h"
#include "IKVThread.h"
#include "IKVThreadFactory.h"
#include "KVConfig.h"
#include "KVCore.h"
#include "KVFormat.h"
#include "KVLoadAnimator.h"
#include "KVLog.h"
#include "KVPak.h"
#include "KVProperties.h"

namespace kvl {

std::string KVCore::GetProjectPath() {
    // The core's own file interface comes first; otherwise the program-wide QueryInterface is
    // asked.
    IKVFile* file = m_file;
    if (!file) {
        void* out = nullptr;
        if (QueryInterface(IID_IKVFile, &out) == KV_OK) file = static_cast<IKVFile*>(out);
    }
    std::string root;
    if (file) file->GetRootPath(&root);
    std::string name;
    // A configured STARTUP/KVPROJ name wins over searching the root.
    if (KVConfig* config = KVConfig::Instance()) name = config->GetString("STARTUP", "KVPROJ");
    if (name.empty() && file) {
        // The first in byte order: the order of a listing differs between
        // machines.
        FileFindData data;
        // Example: with "a.kvproj" and "B.kvproj" in the root, "B.kvproj" is kept, since 'B' sorts
        // before 'a' in byte order.
        if (KVFindHandle find = file->FindFirst((root + "*.kvproj").c_str(), &data)) {
            do {
                if (name.empty() || data.name < name) name = data.name;
            } while (file->FindNext(find, &data) == KV_OK);
            file->FindClose(find);
        }
    }
    // Nothing found gives an empty path, which LoadProject hands to the serializer as it is.
    if (name.empty()) return std::string();
    // A name starting with '/' is taken as already absolute; any other is joined to the root.
    if (name[0] == '/') return name;
    return root + name;
}

int32_t KVCore::LoadProject(const std::string& name) {
    std::string path = name.empty() ? GetProjectPath() : name;
    KVSerialize* serializer = KVSerialize::Instance();
    // No serializer counts as a failed load and is reported like one.
    int32_t result = serializer ? serializer->LoadProject(path) : KV_FAILED;
    if (result != KV_OK) {
        ReportLoadFailure(path, result);
        return result;
    }
    // These are reset on every load so that a previous load's flags and error do not leak into
    // this one.
    m_loadPending = true;
    m_finishStarted = false;
    m_finishEnded = false;
    m_unitsError = KV_OK;
    m_projectPath = path;
    if (KVProperties* properties = KVProperties::Instance()) properties->ReadProjectBlock(*serializer);
    if (serializer->GetProjectVersion() < 0x10002) serializer->SkipChunk();
    if (KVLua* lua = KVLua::Instance()) lua->SetProjectFileVersion(serializer->GetProjectVersion());
    // Stage 2 of Init runs once the project block is read; FinishProjectLoad runs stage 3.
    Init(2);

    // With no animator, or one that will not start, the rest of the load finishes on this thread
    // before returning.
    if (m_loadAnimator.empty() || !StartLoadAnimator()) {
        m_loading = false;
        m_loadOnThread = false;
        FinishLoadHere();
        // A units error reports, asks the core to quit and returns the error, so InitApplication
        // returns 0.
        if (m_unitsError != KV_OK) {
            FailProjectLoad();
            return m_unitsError;
        }
        FlushUnitEnables();
        RememberFile(path);
        return KV_OK;
    }
    m_loading = true;
    if (m_loadOnThread) {
        IKVThreadFactory* threads = GetThreadFactory();
        m_loadingThread = threads ? threads->CreateThread() : nullptr;
        if (m_loadingThread) {
            // Set before Run so that FinishLoadHere never runs the finish a second time on the
            // main thread.
            m_finishStarted = true;
            m_loadingThread->Run([](IKVThread*, void* core) { static_cast<KVCore*>(core)->FinishProjectLoad(); },
                                 this, 0);
        } else {
            // With no thread to run on, the load falls back to LoadingStep finishing it on the
            // main thread.
            m_loadOnThread = false;
        }
    }
    UpdateLoadAnimator();
    RememberFile(path);
    return KV_OK;
}

void KVCore::ReportLoadFailure(const std::string& path, int32_t result) {
    // Before a project's properties are read the log also tells standard error.
    const std::string text =
        Format("Unable to load {0} (error 0x{1x})", FormatValue(path), FormatValue(uint32_t(result)));
    if (IKVLog* log = GetLog()) log->ErrorString(text);
    // Later (the project's units could not be read) the program still ends:
    // say why where a person who started it looks, unless "log.txt" got it.
    KVLog* log = KVLog::Instance();
    // FailProjectLoad always arrives with m_loadPending still true, since only a successful finish
    // clears it.
    if (m_loadPending && !(log && log->LastLineReachedDisk())) std::fprintf(stderr, "ERR  : %s\n", text.c_str());
    // Bit 4 is what RunApplication tests to choose exit status 1.
    SetLoadError(4);
}

void KVCore::FinishLoadHere() {
    // Runs the finish at most once, whoever reaches it first: LoadProject, LoadingStep or the
    // loading thread.
    if (m_finishStarted) return;
    m_finishStarted = true;
    FinishProjectLoad();
}

void KVCore::FailProjectLoad() {
    // Without the project's class table there is no game to
    // run: every loading path ends the program the same way.
    ReportLoadFailure(m_projectPath, m_unitsError);
    m_quitRequested = true;
}

int32_t KVCore::FinishProjectLoad() {
    Init(3);
    KVSerialize* serializer = KVSerialize::Instance();
    KVUnitFactory* units = KVUnitFactory::Instance();
    int32_t err = units ? units->ReadProjectClasses() : KV_OK;
    if (serializer) serializer->CloseFile();
    // Marks the end of this run whichever way it returns; read by the main
    // thread once the loading thread is no longer busy.
    struct EndMark {
        std::atomic<bool>& ended;
        // The release store pairs with the acquire loads in LoadFailed and IsProjectLoading, so
        // once they see the mark they also see m_unitsError.
        ~EndMark() { ended.store(true, std::memory_order_release); }
    } endMark{m_finishEnded};
    if (err != KV_OK) {
        m_unitsError = err;
        return err;
    }
    // A load error already recorded stops here without loading scenes; m_unitsError stays KV_OK,
    // so LoadFailed stays false.
    if (m_loadError != 0) return KV_FAILED;
    if (!CheckDevices()) {
        // The game runs on without scenes; say why, since nothing else will.
        if (IKVLog* log = GetLog()) {
            void* device = nullptr;
            // If a graphic device exists, CheckDevices must have failed for want of a sound
            // device; that picks the message.
            bool graphic = QueryInterface(IID_IKVGraphicDevice, &device) == KV_OK;
            log->ErrorString(graphic ? "Scenes not loaded: no sound device (NeedSoundDevice is set)"
                                     : "Scenes not loaded: no graphic device");
        }
        return KV_FAILED;
    }
    if (!serializer) return KV_FAILED;
    std::vector<KVKvlRecord>& kvls = serializer->GetKvls();
    for (KVGroupRecord& group : serializer->GetGroups()) {
        group.startLoadHeld = group.loadAtStart;
        for (uint32_t k : group.kvls) {
            // Indices beyond the kvl table are skipped.
            if (k >= kvls.size()) continue;
            KVKvlRecord& kvl = kvls[k];
            // groupCount counts every group that lists the kvl, and loadCount only the groups
            // loaded at start.
            ++kvl.groupCount;
            if (!group.loadAtStart) continue;
            // Example: kvl 3 in two groups loaded at start gets loadCount 1 and then 2, so it is
            // read only once.
            if (++kvl.loadCount != 1) continue;
            // A start scene that is missing or refused is left out quietly;
            // only a group a script loads says so.
            if (serializer->ReadKvlHeader(int32_t(k)) != KV_OK) continue;
            if (serializer->GetFileVersion() < 0x20000) {
                serializer->SkipChunk();
                serializer->SkipChunk();
            }
            if (units) units->CreateSceneUnits(int32_t(k));
            serializer->CloseFile();
            RememberFile(kvl.path);
        }
    }
    if (units) units->FinishSceneLoad(0, 1);
    // Temporary paks are released only once all start scenes have been read.
    if (KVPak* paks = KVPak::Instance()) paks->ReleaseTemporaryPaks();
    m_loadPending = false;
    return KV_OK;
}

// The same steps as loading a start scene in FinishProjectLoad, but any failure is returned, and
// no group counts are touched.
int32_t KVCore::OpenKvl(int32_t index) {
    KVSerialize* serializer = KVSerialize::Instance();
    if (!serializer) return KV_NO_FILE;
    int32_t result = serializer->ReadKvlHeader(index);
    if (result != KV_OK) return result;
    if (serializer->GetFileVersion() < 0x20000) {
        serializer->SkipChunk();
        serializer->SkipChunk();
    }
    if (KVUnitFactory* units = KVUnitFactory::Instance()) units->CreateSceneUnits(index);
    serializer->CloseFile();
    if (KVKvlRecord* kvl = serializer->GetKvl(index)) RememberFile(kvl->path);
    return KV_OK;
}

int32_t KVCore::UnloadKvl(int32_t index, bool remove) {
    // Units are closed first; then the modified flag is cleared and, when remove is set, the
    // record is dropped.
    if (KVUnitFactory* units = KVUnitFactory::Instance()) units->CloseKvlUnits(index, remove);
    KVSerialize* serializer = KVSerialize::Instance();
    if (!serializer) return KV_OK;
    // Only the flag: the host hears of changes, not of unloads.
    if (KVKvlRecord* kvl = serializer->GetKvl(index)) kvl->modified = false;
    if (remove) serializer->RemoveKvl(index);
    return KV_OK;
}

uint64_t KVCore::GetProjectId() {
    KVSerialize* serializer = KVSerialize::Instance();
    return serializer ? serializer->GetProjectId() : 0;
}

int32_t KVCore::RememberFile(const std::string& path) {
    // Handles are held open only in editor mode; a file that fails to open is skipped silently,
    // and a path remembered twice gets two entries.
    if (!m_editorMode || !m_file) return KV_OK;
    KVFileHandle handle = nullptr;
    if (m_file->Open(path.c_str(), KVFILE_READ, &handle) == KV_OK) m_rememberedFiles.emplace_back(path, handle);
    return KV_OK;
}

// Compares paths with only ASCII letters case-folded; it closes and removes just the first match,
// or answers KV_FAILED when none matches.
int32_t KVCore::ForgetFile(const std::string& path) {
    if (!m_editorMode) return KV_OK;
    for (size_t i = 0; i < m_rememberedFiles.size(); ++i) {
        const std::string& p = m_rememberedFiles[i].first;
        if (p.size() != path.size()) continue;
        bool same = true;
        for (size_t k = 0; k < p.size() && same; ++k) {
            char a = p[k], b = path[k];
            if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
            same = a == b;
        }
        if (!same) continue;
        if (m_file) m_file->Close(m_rememberedFiles[i].second);
        m_rememberedFiles.erase(m_rememberedFiles.begin() + std::ptrdiff_t(i));
        return KV_OK;
    }
    return KV_FAILED;
}

void KVCore::CloseRememberedFiles() {
    for (auto& entry : m_rememberedFiles) {
        if (m_file) m_file->Close(entry.second);
    }
    m_rememberedFiles.clear();
}

void KVCore::WaitForLoadingThread() {
    if (!m_loadingThread) return;
    IKVThreadFactory* threads = GetThreadFactory();
    // Polls every 0.02 until the thread is idle; with no factory it spins without sleeping.
    while (m_loadingThread->IsBusy()) {
        if (threads) threads->Sleep(0.02f);
    }
    m_loadingThread->Release();
    m_loadingThread = nullptr;
}

void KVCore::LoadingStep() {
    KVLoadAnimator* animator = KVLoadAnimator::Instance();
    IKVThreadFactory* threads = GetThreadFactory();
    if (animator && animator->IsRunning()) {
        // A suspend request makes a pending load complete, by joining the thread or finishing
        // here, before the request is cleared.
        if (animator->IsSuspendRequested()) {
            if (m_loadPending) {
                if (m_loadOnThread)
                    WaitForLoadingThread();
                else
                    FinishLoadHere();
            }
            animator->ClearSuspendRequest();
        } else if (!LoadFailed()) {
            animator->Update();
            if (threads) threads->Sleep(0.02f);
        }
        // Failure is checked after either branch, so a failed load ends the program even while the
        // animator is still running.
        if (LoadFailed()) FailProjectLoad();
        return;
    }
    // Once the animator stops, a load not yet finished is completed here and any loading thread is
    // joined before units are enabled.
    if (m_loadPending && !m_loadOnThread) FinishLoadHere();
    WaitForLoadingThread();
    if (LoadFailed()) {
        FailProjectLoad();
        return;
    }
    FlushUnitEnables();
    m_loading = false;
}

void KVCore::FlushUnitEnables() {
    if (KVUnitFactory* units = KVUnitFactory::Instance()) units->FlushPendingEnables();
}

bool KVCore::LoadFailed() const {
    // m_unitsError is trusted only after the finish marks its end, since the loading thread may
    // still be writing it.
    return m_finishEnded.load(std::memory_order_acquire) && m_unitsError != KV_OK;
}

bool KVCore::IsProjectLoading() const {
    // True from a successful LoadProject until the finish ends, or beyond it when the finish
    // failed, since only success clears m_loadPending.
    return m_loadPending && !m_finishEnded.load(std::memory_order_acquire);
}

} // namespace kvl

/*
 * Makes sounds for scripts and other modules and keeps every live sound in a pool. For a file,
 * CreateSound asks the resource manager to load the path, and the manager is called back as that
 * load's producer in CreateResource. A whole load decodes the file into the device buffer. A
 * streamed load leaves its reader handle open in the pending fields, and CreateSound then hands it
 * to the new sound. The pool is walked to refill sounds, to apply the global volume and pan again,
 * and to pause the game's playing sounds; a paused sound is held by a reference of its own until
 * the game continues.
 */
#include "KVSoundManager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "../KVLua/IKVLua.h"
#include "../kernel/KVCore.h"
#include "KVResourceSoundBuffer.h"
#include "KVSound.h"

namespace kvl {

KVSoundManager::~KVSoundManager() {
    // A reader handle opened by a load that never became a sound is closed here, since no sound
    // owns it.
    DropPending();
    // Sounds still owned elsewhere outlive the manager; they stop reaching it.
    for (int32_t i = m_sounds.Head(); i != KVIndexedList<KVSound*>::kNone; i = m_sounds.Next(i))
        (*m_sounds.At(i))->DetachManager();
}

int32_t KVSoundManager::QueryInterface(const KVInterfaceId& id, void** out) {
    if (id == IID_IKVSoundManager) return AnswerInterface(static_cast<IKVSoundManager*>(this), out);
    if (out) *out = nullptr;
    return KV_NOT_SUPPORTED;
}

// Phase 1 registers the script library and resets the global values, phase 2 takes the device from
// the core when there is one, and phase 5 continues any pause; other phases do nothing.
int32_t KVSoundManager::Init(int32_t phase) {
    switch (phase) {
    case 1:
        if (IKVLua* lua = GetLuaBinding()) lua->RegisterLibrary("KVSoundManager", this);
        m_paused = false;
        m_globalVolume = 1.0f;
        m_globalPan = 0.0f;
        break;
    case 2:
        if (KVCore::Instance()) m_device = QueryCoreInterface<IKVSoundDevice>(IID_IKVSoundDevice);
        break;
    case 5:
        SetPaused(false);
        break;
    default:
        break;
    }
    return KV_OK;
}

int32_t KVSoundManager::Release(int32_t phase) {
    // Phase 0 pauses the sounds, and phases 1 and 4 give back the held references without playing
    // anything again.
    if (phase == 0)
        SetPaused(true);
    else if (phase == 1 || phase == 4)
        ReleasePausedSounds();
    return KV_OK;
}

int32_t KVSoundManager::Update(float dt) {
    (void)dt;
    // A walk that survives a sound leaving the pool.
    KVIndexedList<KVSound*>::Iterator it(m_sounds, m_sounds.Head());
    while (!it.AtEnd()) {
        KVSound* sound = *m_sounds.At(it.Index());
        it.Next();
        sound->UpdateStream();
    }
    return KV_OK;
}

IKVFile* KVSoundManager::FileLayer() const {
    return m_file ? m_file : QueryCoreInterface<IKVFile>(IID_IKVFile);
}

// --- listeners and global values ---------------------------------------------------

int32_t KVSoundManager::AddEntry(IKVSoundVolumeListener* listener) {
    if (!listener) return KV_INVALID;
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
    return KV_OK;
}

int32_t KVSoundManager::RemoveEntry(IKVSoundVolumeListener* listener) {
    auto found = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (found != m_listeners.end()) m_listeners.erase(found);
    return KV_OK;
}

void KVSoundManager::SetGlobalVolume(float volume) {
    // Only NaN fails the self-comparison, so NaN becomes 0; 1.5 becomes 1 and -0.2 becomes 0. Each
    // sound's own volume is then passed back to SetVolume, so it is applied again under the new
    // global value.
    m_globalVolume = volume == volume ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    for (int32_t i = m_sounds.Head(); i != KVIndexedList<KVSound*>::kNone; i = m_sounds.Next(i)) {
        KVSound* sound = *m_sounds.At(i);
        sound->SetVolume(sound->GetVolume());
    }
    // A copy: a listener may leave the list while it is told.
    const std::vector<IKVSoundVolumeListener*> listeners = m_listeners;
    for (IKVSoundVolumeListener* listener : listeners) listener->OnGlobalVolumeChanged();
}

void KVSoundManager::SetGlobalPan(float pan) {
    // As with the volume: NaN becomes 0, and -3 becomes -1.
    m_globalPan = pan == pan ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
    for (int32_t i = m_sounds.Head(); i != KVIndexedList<KVSound*>::kNone; i = m_sounds.Next(i)) {
        KVSound* sound = *m_sounds.At(i);
        sound->SetPan(sound->GetPan());
    }
}

// --- pause ------------------------------------------------------------------------

void KVSoundManager::SetPaused(bool paused) {
    // Setting the same state twice does nothing, so a sound is never held twice for one pause.
    if (paused == m_paused) return;
    m_paused = paused;
    if (paused) {
        // Empties the list of anything held from before, so it holds only this pause's sounds.
        ReleasePausedSounds();
        for (int32_t i = m_sounds.Head(); i != KVIndexedList<KVSound*>::kNone; i = m_sounds.Next(i)) {
            KVSound* sound = *m_sounds.At(i);
            if (sound->GetState() != KVSOUND_PLAYING) continue;
            sound->PauseForGame();
            // The reference keeps the sound alive while it is listed, even if its owner releases
            // it during the pause.
            sound->Retain();
            m_pausedSounds.PushBack(sound);
        }
        return;
    }
    // Only a sound that someone still owns plays again, and only if its
    // owner has not paused, stopped or played it since (the game's own
    // pause handler among them).
    for (int32_t i = m_pausedSounds.Head(); i != KVIndexedList<KVSound*>::kNone; i = m_pausedSounds.Next(i)) {
        KVSound* sound = *m_pausedSounds.At(i);
        // Release returns the count that is left. At 0 the held reference was the last one, and
        // the sound is not touched again.
        if (sound->Release() > 0) sound->ResumeForGame();
    }
    m_pausedSounds.Clear();
}

void KVSoundManager::ReleasePausedSounds() {
    for (int32_t i = m_pausedSounds.Head(); i != KVIndexedList<KVSound*>::kNone; i = m_pausedSounds.Next(i))
        (*m_pausedSounds.At(i))->Release();
    m_pausedSounds.Clear();
}

void KVSoundManager::RemoveSound(KVSound* sound) {
    const int32_t index = sound->GetPoolIndex();
    // At can give null for an index that is not in the list. The comparison makes sure that a
    // stale index, such as -1 or a slot that was reused, never removes another sound.
    KVSound** entry = m_sounds.At(index);
    if (entry && *entry == sound) m_sounds.Remove(index);
    sound->SetPoolIndex(-1);
}

// --- making sounds ------------------------------------------------------------------

void KVSoundManager::DropPending() {
    // Closing needs both the reader and the handle; both are cleared either way.
    if (m_pendingReader && m_pendingHandle) m_pendingReader->Close(m_pendingHandle);
    m_pendingReader = nullptr;
    m_pendingHandle = nullptr;
}

int32_t KVSoundManager::NeedsRebuild(IKVResource* resource) {
    (void)resource;
    return 0;
}

int32_t KVSoundManager::CreateResource(const char* path, IKVResourceReader* reader, IKVResource** resource,
                                       int32_t* managed, uint32_t* size) {
    (void)size;
    if (!resource) return KV_INVALID;
    // A sound buffer is never freed for a later reload; its data stays.
    if (*resource) return KV_FAILED;
    if (!m_device || !reader || !path) return KV_FAILED;
    void* answer = nullptr;
    // Only a resource reader that also answers as a sound reader can make a sound buffer.
    if (reader->QueryInterface(IID_IKVSoundReader, &answer) != KV_OK || !answer) return KV_FAILED;
    auto* soundReader = static_cast<IKVSoundReader*>(answer);

    void* handle = nullptr;
    int32_t status = soundReader->Open(path, &handle);
    if (status != KV_OK) return status;
    KVSoundReaderInfo info = {};
    soundReader->GetInfo(handle, &info);

    const bool whole = m_wholeLoad;
    // A whole load sizes the buffer to the decoded byte length. A streamed load passes 0, and the
    // size the device chose is read back just below.
    SoundFormat format = {info.rate, info.channels, whole ? info.byteLength : 0u, 0u, uint8_t(whole ? 0 : 1)};
    IKVSoundBuffer* buffer = nullptr;
    status = m_device->CreateBuffer(&format, &buffer);
    if (status != KV_OK || !buffer) {
        soundReader->Close(handle);  // not left open by a refused format
        return status != KV_OK ? status : KV_FAILED;
    }
    format.size = buffer->GetSize();

    if (whole) {
        // Decoded aside, so the mixer is kept out only for the copy.
        std::vector<uint8_t> pcm(format.size);
        // The read fills exactly the buffer's size. The handle is closed at once, because a whole
        // sound keeps no reader.
        status = soundReader->Read(handle, pcm.data(), format.size);
        soundReader->Close(handle);
        if (status != KV_OK) {
            buffer->Release();
            return status;
        }
        void* data = nullptr;
        if (buffer->Lock(format.size, &data) == KV_OK) {
            if (data && !pcm.empty()) std::copy(pcm.begin(), pcm.end(), static_cast<uint8_t*>(data));
            buffer->Unlock();
        }
    } else {
        // At most one handle waits at a time: an earlier one nobody took is closed first.
        DropPending();
        m_pendingReader = soundReader;
        m_pendingHandle = handle;
    }
    *resource = new KVResourceSoundBuffer(buffer, path, whole, format, info.byteLength, info.secondLength, FileLayer());
    // Only a buffer loaded whole is reported as managed.
    if (managed) *managed = whole ? 1 : 0;
    return KV_OK;
}

int32_t KVSoundManager::LoadStreamed(IKVResource** resource) {
    // The shared whole resource is given back, and CreateResource is called directly instead of
    // through the resource manager's load. Because m_wholeLoad is still false during this call,
    // the new resource is streamed and leaves its own handle pending.
    IKVResource* kept = *resource;
    *resource = nullptr;
    const std::string name = kept->GetName();
    kept->Release();
    IKVResourceManager* resources = FindResourceManager();
    IKVResourceReader* reader = resources ? resources->FindReader(name.c_str()) : nullptr;
    if (!reader) return KV_FAILED;
    int32_t managed = 0;
    uint32_t size = 0;
    return CreateResource(name.c_str(), reader, resource, &managed, &size);
}

int32_t KVSoundManager::CreateSound(const char* path, IKVSound** out, uint8_t streamed) {
    if (!out) return KV_INVALID;
    *out = nullptr;
    IKVResourceManager* resources = FindResourceManager();
    if (!path || !m_device || !resources) return KV_FAILED;
    // CreateResource reads this flag during the load. It goes back to true right after, so loads
    // started by anyone else stay whole.
    m_wholeLoad = streamed == 0;
    DropPending();
    IKVResource* loaded = nullptr;
    int32_t status = resources->Load(path, this, nullptr, &loaded, 0);
    if (status == KV_OK && loaded && streamed && !m_pendingHandle) {
        // The path is kept loaded whole, and the kept buffer has no reader
        // to stream from: the streamed sound opens the file for itself.
        status = LoadStreamed(&loaded);
    }
    m_wholeLoad = true;
    if (status != KV_OK || !loaded) {
        if (loaded) loaded->Release();
        DropPending();
        return status != KV_OK ? status : KV_FAILED;
    }
    // A resource that is not a sound buffer gives null here and ends in failure, with the pending
    // handle closed.
    auto* resource = dynamic_cast<KVResourceSoundBuffer*>(loaded);
    IKVSoundVoice* voice = nullptr;
    status = resource && resource->GetDeviceBuffer() ? m_device->CreateVoice(resource->GetDeviceBuffer(), &voice)
                                                     : KV_FAILED;
    if (status != KV_OK || !voice) {
        loaded->Release();
        DropPending();
        return status != KV_OK ? status : KV_FAILED;
    }
    auto* sound = new KVSound(this, resource, voice);
    if (streamed) {
        // The handle now belongs to the sound. The pending fields are cleared so that a later
        // DropPending does not close it. The sound refills on a thread only when the device
        // reports that capability.
        sound->StartStreaming(m_pendingReader, m_pendingHandle, (m_device->GetCaps() & KVSOUND_CAP_THREADED_REFILL) != 0);
        m_pendingReader = nullptr;
        m_pendingHandle = nullptr;
    }
    // The index returned by PushBack is stored in the sound, so that RemoveSound can find and
    // check its slot.
    sound->SetPoolIndex(m_sounds.PushBack(sound));
    *out = sound;
    return KV_OK;
}

int32_t KVSoundManager::CreateBuffer(uint32_t rate, uint32_t channels, uint32_t bytes, IKVSound** out) {
    if (!out) return KV_INVALID;
    *out = nullptr;
    // An empty ring could never be refilled.
    if (!m_device || bytes == 0) return KV_FAILED;
    // The same flag a streamed load sets, with a fixed size in bytes and no reader: such a sound
    // is fed from a data provider instead.
    SoundFormat format = {rate, channels, bytes, 0u, 1u};
    IKVSoundBuffer* buffer = nullptr;
    int32_t status = m_device->CreateBuffer(&format, &buffer);
    if (status != KV_OK || !buffer) return status != KV_OK ? status : KV_FAILED;
    auto* resource = new KVResourceSoundBuffer(buffer, std::string(), false, format, 0, 0, FileLayer());
    IKVSoundVoice* voice = nullptr;
    status = m_device->CreateVoice(buffer, &voice);
    if (status != KV_OK || !voice) {
        // If no voice can be made, the only reference to the new resource is released. Otherwise
        // KVSound takes over both the resource and the voice.
        resource->Release();
        return status != KV_OK ? status : KV_FAILED;
    }
    auto* sound = new KVSound(this, resource, voice);
    sound->SetPoolIndex(m_sounds.PushBack(sound));
    *out = sound;
    return KV_OK;
}

} // namespace kvl

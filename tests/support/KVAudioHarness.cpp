/*
 * Provides the sound helpers that audio tests share. KVAudioHarness holds the SDL audio lock so
 * that only Mix() runs the mixer, on the test's thread. KVDiskAudioRun lets SDL's disk driver mix
 * on its own thread, and Finish() reads the written file back through ReadRawSamples. Both set
 * their environment variables through ScopedEnv members. Those members are declared before
 * m_audio, so the variables are in place when OpenAudio runs. Buffers and voices come from
 * MakeSoundBuffer and MakeVoice and are released through KVReleaser.
 */
#include "KVAudioHarness.h"

#include <SDL.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media/KVAudio.h"

namespace kvtest {
namespace {

kvl::KVAudio* OpenAudio() {
    kvl::KVModuleCreateInfo info{nullptr, 0};
    auto* audio = static_cast<kvl::KVAudio*>(kvl::CreateAudio(&info));
    audio->Init(0);
    audio->Init(2);
    return audio;
}

void CloseAudio(kvl::KVAudio* audio) {
    audio->Release(4);
    delete audio;
}

} // namespace

SoundBufferPtr MakeSoundBuffer(kvl::IKVSoundDevice& device, const std::vector<int16_t>& samples) {
    // The size is in bytes, two per int16_t sample: 4 samples give 8 bytes, which is two stereo
    // frames.
    kvl::SoundFormat format{44100, 2, uint32_t(samples.size() * 2), 0, 0};
    kvl::IKVSoundBuffer* buffer = nullptr;
    if (device.CreateBuffer(&format, &buffer) != kvl::KV_OK) return nullptr;
    void* data = nullptr;
    // If Lock fails, the buffer is still returned, but unfilled. Empty input gives a size of 0 and
    // skips the copy.
    if (buffer->Lock(format.size, &data) == kvl::KV_OK) {
        if (!samples.empty()) std::memcpy(data, samples.data(), format.size);
        buffer->Unlock();
    }
    return SoundBufferPtr(buffer);
}

SoundVoicePtr MakeVoice(kvl::IKVSoundDevice& device, kvl::IKVSoundBuffer* buffer, float volume) {
    kvl::IKVSoundVoice* voice = nullptr;
    if (device.CreateVoice(buffer, &voice) != kvl::KV_OK) return nullptr;
    voice->SetVolume(volume);
    return SoundVoicePtr(voice);
}

std::vector<int16_t> Ramp(size_t count, int32_t first, int32_t step) {
    std::vector<int16_t> out(count);
    // The counting is done in uint32_t, so overflow wraps with defined behaviour. Keeping the low
    // 16 bits then turns first 32767, step 1 into 32767 and then -32768.
    uint32_t value = uint32_t(first);
    for (int16_t& s : out) {
        s = int16_t(uint16_t(value));
        value += uint32_t(step);
    }
    return out;
}

size_t FindSamples(const std::vector<int16_t>& haystack, const std::vector<int16_t>& needle) {
    // An empty needle matches at 0.
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? std::string::npos : size_t(it - haystack.begin());
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    const char* previous = std::getenv(name);
    m_had = previous != nullptr;
    // The old value is copied now, because setenv may invalidate the pointer that getenv returned.
    if (previous) m_previous = previous;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_had)
        setenv(m_name.c_str(), m_previous.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

struct ScopedFileSizeLimit::Saved {
    struct rlimit limit {};
    struct sigaction action {};
};

ScopedFileSizeLimit::ScopedFileSizeLimit(uint64_t bytes) : m_saved(std::make_unique<Saved>()) {
    // The old limit and SIGXFSZ action are saved before anything changes, so the destructor can
    // put both back.
    getrlimit(RLIMIT_FSIZE, &m_saved->limit);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &m_saved->action);
    struct rlimit limit = m_saved->limit;
    // Only the soft limit is lowered, and it is capped at the hard limit, which setrlimit would
    // not let it exceed.
    limit.rlim_cur = std::min<rlim_t>(rlim_t(bytes), limit.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_saved->limit);
    sigaction(SIGXFSZ, &m_saved->action, nullptr);
}

std::vector<int16_t> ReadRawSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that is missing or unreadable yields no bytes, and so an empty result.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(bytes.size() / 2);
    // The low byte comes first: bytes 0x34 then 0x12 give 0x1234. An odd trailing byte is dropped.
    for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return out;
}

KVAudioHarness::KVAudioHarness(const char* driver) : m_driver("SDL_AUDIODRIVER", driver), m_audio(OpenAudio()) {
    // The lock is taken after the device opens and is held until the destructor.
    SDL_LockAudio();
}

KVAudioHarness::~KVAudioHarness() {
    // The device is paused before the lock is released, so the audio thread that was waiting on
    // the lock does not start mixing before CloseAudio.
    SDL_PauseAudio(1);
    SDL_UnlockAudio();
    CloseAudio(m_audio);
}

kvl::IKVSoundDevice& KVAudioHarness::Device() { return *m_audio; }

std::vector<int16_t> KVAudioHarness::Mix(uint32_t bytes) {
    // The 0xAA fill makes any byte the callback leaves unwritten show as 0xAAAA, which is -21846,
    // rather than as silence. The default 4096 bytes give 2048 samples.
    std::vector<uint8_t> stream(bytes, 0xAA);
    kvl::KVAudio::MixCallback(nullptr, stream.data(), int(bytes));
    std::vector<int16_t> out(bytes / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(uint16_t(stream[2 * i] | (stream[2 * i + 1] << 8)));
    return out;
}

KVDiskAudioRun::KVDiskAudioRun(uint32_t delayMs)
    : m_dir([] {
          std::string templ = (std::filesystem::temp_directory_path() / "kvaudio-XXXXXX").string();
          // If mkdtemp fails, m_dir is empty, and the destructor then removes nothing.
          return mkdtemp(templ.data()) ? templ : std::string();
      }()),
      m_path(m_dir + "/stream.raw"),
      m_driver("SDL_AUDIODRIVER", "disk"),
      m_file("SDL_DISKAUDIOFILE", m_path),
      m_delay("SDL_DISKAUDIODELAY", std::to_string(delayMs)),
      m_audio(OpenAudio()) {}

KVDiskAudioRun::~KVDiskAudioRun() {
    if (m_audio) CloseAudio(m_audio);
    std::error_code ec;
    // The error_code overload keeps remove_all from throwing out of the destructor.
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
}

kvl::IKVSoundDevice& KVDiskAudioRun::Device() { return *m_audio; }

bool KVDiskAudioRun::WaitFor(const std::function<bool()>& done, uint32_t timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        SDL_Delay(2);
    }
    // One last check after the deadline counts a condition that became true during the final
    // sleep.
    return done();
}

std::vector<int16_t> KVDiskAudioRun::Finish() {
    // Closing first ends the driver's writing, so the file is complete when it is read. Nulling
    // m_audio stops the destructor from closing it again.
    if (m_audio) CloseAudio(m_audio);
    m_audio = nullptr;
    return ReadRawSamples(m_path);
}

} // namespace kvtest

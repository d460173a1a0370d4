/*
 * Makes, mutes, restores and releases the buffer sound that a movie's track plays through.
 * Creation asks the manager for a one-second buffer (rate × channels × 2 bytes) and logs a warning
 * only when the format is not 44100 Hz stereo. Silencing, restoring and refilling on a thread act
 * only when the sound is a KVSound.
 */
#include "KVMovieSound.h"

#include <climits>

#include "../kernel/IKVLog.h"
#include "../kernel/KVFormat.h"
#include "IKVSoundManager.h"
#include "KVChannelText.h"
#include "KVSound.h"

namespace kvl {

IKVSound* CreateMovieSound(IKVSoundManager* manager, const std::string& file, uint32_t rate, uint32_t channels,
                           float volume, IKVSoundDataProvider* provider, bool ownThread) {
    if (!manager) return nullptr;
    // One second of 16-bit samples: 44100 Hz stereo gives 176400 bytes; a size of zero or one
    // above 32 bits counts as failure.
    const uint64_t bytes = uint64_t(rate) * channels * 2;
    IKVSound* sound = nullptr;
    if (bytes == 0 || bytes > UINT32_MAX || manager->CreateBuffer(rate, channels, uint32_t(bytes), &sound) != KV_OK)
        sound = nullptr;
    if (!sound) {
        if (rate != 44100 || channels != 2) {
            if (IKVLog* log = GetLog())
                log->WriteString(Format("{0}: sound of {1} Hz and {2} is not played (44100 Hz stereo only)",
                                        FormatValue(file), FormatValue(rate), FormatValue(ChannelCountText(channels))),
                                 KVLOG_WARNING, 0);
        }
        return nullptr;
    }
    sound->SetVolume(volume);
    sound->SetDataProvider(provider);
    auto* own = ownThread ? dynamic_cast<KVSound*>(sound) : nullptr;
    if (own) own->RefillOnThread();
    return sound;
}

void SilenceMovieSound(IKVSound* sound, uint32_t position, std::vector<uint8_t>* kept) {
    if (auto* own = dynamic_cast<KVSound*>(sound)) own->SilenceFrom(position, kept);
}

void RestoreMovieSound(IKVSound* sound, uint32_t position, const std::vector<uint8_t>& kept) {
    if (auto* own = dynamic_cast<KVSound*>(sound)) own->RestoreFrom(position, kept);
}

void ReleaseMovieSound(IKVSound** sound) {
    if (!sound || !*sound) return;
    IKVSound* held = *sound;
    *sound = nullptr;
    held->Stop();
    // The provider is detached before Release, so a sound kept alive by other references no longer
    // calls into it.
    held->SetDataProvider(nullptr);
    held->Release();
}

} // namespace kvl

#include "KVMovieSound.h"

#include <climits>

#include "IKVSoundManager.h"
#include "KVSound.h"

namespace kvl {

IKVSound* CreateMovieSound(IKVSoundManager* manager, uint32_t rate, uint32_t channels, float volume,
                           IKVSoundDataProvider* provider, bool ownThread) {
    if (!manager) return nullptr;
    const uint64_t bytes = uint64_t(rate) * channels * 2;
    IKVSound* sound = nullptr;
    if (bytes == 0 || bytes > UINT32_MAX || manager->CreateBuffer(rate, channels, uint32_t(bytes), &sound) != KV_OK)
        return nullptr;
    if (!sound) return nullptr;
    sound->SetVolume(volume);
    sound->SetDataProvider(provider);
    auto* own = ownThread ? dynamic_cast<KVSound*>(sound) : nullptr;
    if (own) own->RefillOnThread();
    return sound;
}

void SilenceMovieSound(IKVSound* sound, uint32_t position) {
    if (auto* own = dynamic_cast<KVSound*>(sound)) own->SilenceFrom(position);
}

void ReleaseMovieSound(IKVSound** sound) {
    if (!sound || !*sound) return;
    IKVSound* held = *sound;
    *sound = nullptr;
    held->Stop();
    held->SetDataProvider(nullptr);
    held->Release();
}

} // namespace kvl

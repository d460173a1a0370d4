#pragma once
// The sound a movie's track plays through, for the movie unit and the
// full-screen player alike: a buffer sound of the sound manager holding one
// second of the track's format, fed by the movie as its data provider.
#include <cstdint>
#include <string>
#include <vector>

#include "IKVSound.h"

namespace kvl {

class IKVSoundManager;

// The sound at `volume`, fed by `provider` (which may be pulled at once);
// null when the manager cannot make it (the device plays 44100 Hz stereo
// only: a track of another format is named in the log by the movie's
// `file`, since the movie would be silent without a word of why). With
// `ownThread` it is refilled on a thread of its own rather than by the
// game's update (see KVSound::RefillOnThread).
IKVSound* CreateMovieSound(IKVSoundManager* manager, const std::string& file, uint32_t rate, uint32_t channels,
                           float volume, IKVSoundDataProvider* provider, bool ownThread = false);
// What the sound holds from the position on is not heard, and is heard
// again (KVSound::SilenceFrom, RestoreFrom).
void SilenceMovieSound(IKVSound* sound, uint32_t position, std::vector<uint8_t>* kept);
void RestoreMovieSound(IKVSound* sound, uint32_t position, const std::vector<uint8_t>& kept);
// Stops the sound, ends its feeding and lets it go; *sound is null first,
// so the provider is no longer asked through it.
void ReleaseMovieSound(IKVSound** sound);

} // namespace kvl

#include "KVHeardTrack.h"

#include <cstdlib>

namespace kvtest {
namespace {

// Samples of the track that place it: a stretch of a loud part.
constexpr size_t kKeySamples = 512;
constexpr int kLoud = 2000;

bool Near(int16_t a, int16_t b, int tolerance) { return std::abs(int(a) - int(b)) <= tolerance; }

} // namespace

std::string KVHeardTrack::Describe() const {
    if (!found) return "the track was not heard";
    return "the track of " + std::to_string(frames) + " frames begins at frame " + std::to_string(start) +
           " and is heard for " + std::to_string(heard) + " frames";
}

KVHeardTrack FindHeardTrack(const std::vector<int16_t>& recording, const std::vector<int16_t>& track,
                            int tolerance) {
    KVHeardTrack result;
    result.frames = track.size() / 2;
    // The key: from the first loud frame of the track on (its start may be
    // quiet, as silence before it in the recording is).
    size_t key = 0;
    while (key < track.size() && std::abs(int(track[key])) < kLoud) ++key;
    key &= ~size_t(1);
    if (key + kKeySamples > track.size()) return result;
    for (size_t at = key; at + kKeySamples <= recording.size(); at += 2) {
        size_t i = 0;
        while (i < kKeySamples && Near(recording[at + i], track[key + i], tolerance)) ++i;
        if (i < kKeySamples) continue;
        result.found = true;
        result.start = (at - key) / 2;
        break;
    }
    if (!result.found) return result;
    const size_t first = result.start * 2;
    size_t i = 0;
    while (i < track.size() && first + i < recording.size() && Near(recording[first + i], track[i], tolerance)) ++i;
    result.heard = i / 2;
    return result;
}

} // namespace kvtest

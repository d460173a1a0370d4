#pragma once
// What a recording of the sound device's output (SDL's disk driver) holds of
// a sound track decoded elsewhere: where the track begins in it and how much
// of the track follows from there, sample for sample. Two decoders of one
// Vorbis stream round a sample differently by a unit at most, so samples
// agree within a tolerance.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

struct KVHeardTrack {
    bool found = false;
    // Stereo frames: where the track begins in the recording, how many of
    // its frames follow there in order before the first that differs, and
    // the track's own length.
    size_t start = 0;
    size_t heard = 0;
    size_t frames = 0;
    // The track was heard whole and unbroken.
    bool Whole() const { return found && heard == frames; }
    std::string Describe() const;
};

// The stereo `track` looked for in the stereo `recording`.
KVHeardTrack FindHeardTrack(const std::vector<int16_t>& recording, const std::vector<int16_t>& track,
                            int tolerance = 2);

} // namespace kvtest

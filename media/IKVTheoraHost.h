#pragma once
// What a Theora movie needs of whoever shows it: a planar Y'CbCr surface of
// the frame's size that takes each shown frame, and a buffer sound fed by the
// movie's GetSamples whose playback position times the video.
#include <cstdint>
#include <vector>

namespace kvl {

// One decoded frame: the encoded planes with their sizes and strides (the
// chroma planes at half, or at full, width and height, as the stream's
// layout has them), and the picture region within them that is shown (the
// rest is the encoder's padding); valid until the next frame is decoded.
struct KVTheoraFrame {
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;
    const uint8_t* cr = nullptr;
    int32_t lumaStride = 0;
    int32_t chromaStride = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t chromaWidth = 0;
    uint32_t chromaHeight = 0;
    uint32_t pictureX = 0;
    uint32_t pictureY = 0;
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;
};

class IKVTheoraHost {
public:
    // An own surface of the picture's width x height, sized to it, in planar
    // Y'CbCr; 0 when made.
    virtual int32_t CreateFrameSurface(uint32_t width, uint32_t height) = 0;
    virtual void ShowFrame(const KVTheoraFrame& frame) = 0;
    virtual void ReleaseFrameSurface() = 0;
    // A buffer sound of one second at this rate and channel count that pulls
    // its samples from the movie; false when none could be made.
    virtual bool CreateSound(uint32_t rate, uint32_t channels) = 0;
    virtual void ReleaseSound() = 0;
    // The sound's playback position in bytes, and a move of it.
    virtual uint32_t GetSoundPosition() = 0;
    virtual void AdvanceSoundPosition(int32_t bytes) = 0;
    // What the sound holds from this position on, handed out but not yet
    // played, is not to be heard (a pass that may not play); the bytes
    // silenced are added to `kept` (which holds those silenced before from
    // the same position). The restore hands them back to be heard, as far
    // as they are not yet played. A host without such a store ignores both.
    virtual void SilenceSoundFrom(uint32_t position, std::vector<uint8_t>* kept) {
        (void)position;
        (void)kept;
    }
    virtual void RestoreSoundFrom(uint32_t position, const std::vector<uint8_t>& kept) {
        (void)position;
        (void)kept;
    }
    // Whether a sound track the host could not make a sound for still times
    // the movie's end, by its length. The full-screen player's movie ends
    // alike with a sound device or without; a movie unit whose sound is
    // not made is a silent movie, over with its picture.
    virtual bool TimesUnheardTrack() const { return false; }

protected:
    ~IKVTheoraHost() = default;
};

} // namespace kvl

// Movies made by ffmpeg when the figure runs, played frame by frame as a
// game plays them: every 20 ms the sound takes what its one-second buffer has
// room for (GetSamples, as the sound manager's update refills it), then the
// picture is decoded by the clock (DecodeVideo, UpdateClock). Frames are
// paced at 20 ms of wall time, so that the reader thread fills its ring at
// its own pace. The figure is the longest such update, with "Loop" off and
// on: the time a game's frame can be held by the movie.
// - 1280 x 720 for 20 s whose sound lasts 1 s: ffmpeg writes that second of
//   sound as one page some 900 KB into the file, so the first pull of each
//   pass reads up to it through the reader's ring (the first pass's is made
//   before the timing, as a movie's opening makes it).
// - 1920 x 1080 at 3 Mbit/s for 8 s with its sound throughout: each page of
//   sound lies a second of picture (some 380 KB) past the last; the sound
//   takes what the reader has ready after each pull, so no pull waits for
//   a second of picture to come through the ring.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KVBench.h"
#include "kernel/KVThreadFactory.h"
#include "media/KVTheoraDecoder.h"
#include "support/KVMemoryFile.h"
#include "support/KVToolFiles.h"

namespace {

constexpr const char* kPath = "movies/sound.ogg";
constexpr double kFrame = 0.02;
constexpr double kTargetMs = 150.0;
constexpr uint32_t kRate = 44100;

// The sound of a game: a device that plays in step with the frames, and a
// one-second buffer refilled from the movie (0.15 s at first, then 0.05 s
// more each refill until it is full).
class SoundHost : public kvl::IKVTheoraHost {
public:
    int32_t CreateFrameSurface(uint32_t, uint32_t) override { return 0; }
    void ShowFrame(const kvl::KVTheoraFrame&) override { ++shown; }
    void ReleaseFrameSurface() override {}
    bool CreateSound(uint32_t rate, uint32_t channels) override { return rate == kRate && channels == 2; }
    void ReleaseSound() override {}
    uint32_t GetSoundPosition() override { return position; }
    void AdvanceSoundPosition(int32_t bytes) override { position = uint32_t(int64_t(position) + bytes); }

    uint32_t position = 0;
    uint32_t shown = 0;
};

// A movie of a figure: ffmpeg's sources and options, and its length.
struct Movie {
    const char* name;
    const char* video;
    const char* options;
    const char* audio;
    double seconds;
};

constexpr Movie kShortSound = {"Theora movie of 20 s 1280x720 with 1 s of sound", "testsrc=s=1280x720:r=25:d=20",
                               "-q:v 6 -ac 2", "sine=frequency=440:sample_rate=44100:duration=1", 20.0};
constexpr Movie kLongSound = {"Theora movie of 8 s 1920x1080 at 3 Mbit/s with 8 s of sound",
                              "testsrc2=s=1920x1080:r=24:d=8", "-b:v 3000k -ac 2",
                              "anoisesrc=d=8:c=pink:r=44100:a=0.3", 8.0};

struct Run {
    double worstMs = 0.0;
    double medianMs = 0.0;
    uint32_t frames = 0;
};

Run Play(const Movie& recipe, const std::vector<uint8_t>& movie, bool loop) {
    kvl::KVThreadFactory threads;
    threads.Init(0);
    kvtest::KVMemoryFile files;
    files.SetFile(kPath, movie);
    SoundHost host;
    Run run;
    {
        kvl::KVTheoraDecoder decoder(&host, &files);
        decoder.SetLoop(loop);
        if (decoder.Open(kPath) != kvl::KV_OK || !decoder.HasSound()) {
            std::fprintf(stderr, "%s: the movie does not open with its sound\n", recipe.name);
            return run;
        }
        std::vector<int16_t> samples(kRate * 2);
        uint64_t handed = 0;      // sample frames
        uint64_t ahead = kRate * 15 / 100;
        decoder.GetSamples(samples.data(), uint32_t(ahead * 2));
        handed = ahead;
        std::vector<double> times;
        const auto start = std::chrono::steady_clock::now();
        const double seconds = recipe.seconds + (loop ? 5.0 : 2.0);
        for (uint32_t frame = 1; frame * kFrame <= seconds; ++frame) {
            std::this_thread::sleep_until(start + std::chrono::duration<double>(frame * kFrame));
            // The device played a frame's worth.
            host.position += uint32_t(kFrame * kRate) * 4;
            const auto before = std::chrono::steady_clock::now();
            ahead = std::min<uint64_t>(ahead + kRate / 20, kRate);
            const uint64_t played = host.position / 4;
            const uint64_t wanted = played + ahead > handed ? played + ahead - handed : 0;
            if (wanted > 0) decoder.GetSamples(samples.data(), uint32_t(std::min<uint64_t>(wanted, kRate) * 2));
            handed += wanted;
            decoder.DecodeVideo(false);
            decoder.UpdateClock(float(kFrame));
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
            if (!loop && decoder.Finished()) break;
        }
        run.frames = uint32_t(times.size());
        run.worstMs = times.empty() ? 0.0 : *std::max_element(times.begin(), times.end());
        run.medianMs = kvbench::Median(times);
        decoder.Close(false);
    }
    threads.Release(4);
    return run;
}

void Measure(const Movie& recipe) {
    const std::vector<uint8_t> movie = kvtest::FfmpegMovie(recipe.video, recipe.options, recipe.audio);
    if (movie.empty()) {
        std::printf("%s: not measured, ffmpeg with libtheora and libvorbis is missing\n", recipe.name);
        return;
    }
    for (bool loop : {false, true}) {
        const Run run = Play(recipe, movie, loop);
        std::printf("%s, Loop %s: worst update %.1f ms, median %.2f ms over %u frames of 20 ms (target <= %.0f ms)\n",
                    recipe.name, loop ? "on" : "off", run.worstMs, run.medianMs, run.frames, kTargetMs);
        std::fflush(stdout);
    }
}

kvbench::Figure SoundFigure(const Movie& recipe) {
    kvbench::Figure f;
    f.name = recipe.name;
    f.baselineName = "a 20 ms frame";
    f.target = 0;
    f.run = [&recipe] { Measure(recipe); };
    return f;
}

kvbench::Figure ShortSoundFigure() { return SoundFigure(kShortSound); }
kvbench::Figure LongSoundFigure() { return SoundFigure(kLongSound); }

} // namespace

KV_BENCH_FIGURE(ShortSoundFigure);
KV_BENCH_FIGURE(LongSoundFigure);

// The full-screen player in a game: a script plays an intro through
// "VideoPlayer", and what the audio device played is read back from SDL's
// disk driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "media/KVUnitSound.h"
#include "support/KVAudioHarness.h"
#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVToolFiles.h"

using namespace kvl;
using namespace kvtest;

namespace {

constexpr double kFrameRate = 44100.0;

// Stereo frames of the raw stream whose samples are louder than a quiet
// hiss, and the frame after the last of them.
struct Loudness {
    size_t loud = 0;
    size_t lastLoud = 0;
    size_t frames = 0;
};

Loudness Measure(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Loudness l;
    l.frames = bytes.size() / 4;
    for (size_t f = 0; f < l.frames; ++f) {
        const auto left = int16_t(uint16_t(uint8_t(bytes[4 * f])) | uint16_t(uint8_t(bytes[4 * f + 1])) << 8);
        if (left > 1000 || left < -1000) {
            ++l.loud;
            l.lastLoud = f + 1;
        }
    }
    return l;
}

// Frames of the game stepped about as fast as the device plays, for
// `seconds` of the wall's time.
void PlayFor(KVGameRig& game, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        game.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// `picture` seconds of ffmpeg's test picture and `sound` seconds of a tone.
std::vector<uint8_t> ToneMovie(double picture, double sound) {
    return FfmpegMovie("testsrc2=s=64x48:r=15:d=" + std::to_string(picture), "-q:v 8 -ac 2",
                       "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(sound));
}

// The game with a sound device of SDL's dummy driver, or with none.
KVGameRig::Options Device(bool device) {
    KVGameRig::Options options;
    options.audioDriver = device ? "dummy" : "nosuchdriver";
    return options;
}

// Plays the movie full-screen in the game and steps it a few times a
// second, as the main loop does meanwhile, with `between` called each time
// with the wall's seconds since the start; the wall's seconds until the
// unit heard "OnVideoEnd", or -1 when the bound (a hang) came first.
double FullScreenEnd(KVGameRig& game, const std::vector<uint8_t>& movie, const std::function<void(double)>& between) {
    game.WriteFile("movies/intro.ogg", movie);
    KVSceneUnitsWriter units;
    units.AddPlainUnit("U", 1);
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("u.lua", "U = {}\n"
                              "function U.OnVideoEnd() TestRecorder.Record('end') end\n");
    if (!game.Start()) return -1.0;
    game.Run("VideoPlayer.Play('movies/intro.ogg', 'U')");
    const auto begin = std::chrono::steady_clock::now();
    auto wall = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); };
    while (wall() < 30.0) {
        between(wall());
        game.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        game.DispatchEvents();
        if (!game.Records().empty()) return wall();
    }
    return -1.0;
}

} // namespace

// A movie whose sound outlasts its picture, or whose picture outlasts its
// sound, ends after the longer of the two, with a sound device and without
// (its track then timed by its length).
TEST(KVVideoPlayerGameTest, AFullScreenMovieEndsWithItsLongerStreamWithOrWithoutADevice) {
    struct Case {
        double picture, sound;
    };
    for (const Case& c : {Case{1.0, 2.0}, Case{2.0, 1.0}}) {
        const std::vector<uint8_t> movie = ToneMovie(c.picture, c.sound);
        ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora and libvorbis makes this movie";
        for (bool device : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.picture << " s of picture, " << c.sound << " s of sound, "
                                            << (device ? "a device" : "no device"));
            KVGameRig game(Device(device));
            const double end = FullScreenEnd(game, movie, [](double) {});
            ASSERT_GE(end, 0.0) << "the movie never ended";
            EXPECT_GE(end, std::max(c.picture, c.sound) - 0.1);
            EXPECT_EQ(game.Records(), std::vector<std::string>{"end"});
        }
    }
}

// The window loses the focus for a second while a movie plays, and gets it
// back: the movie stands still meanwhile and goes on from where it stood,
// so that it ends a second later than it would have, with a sound device
// and without.
TEST(KVVideoPlayerGameTest, AFullScreenMovieStandsStillWhileTheGameIsPaused) {
    const std::vector<uint8_t> movie = ToneMovie(1.5, 1.5);
    ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora and libvorbis makes this movie";
    for (bool device : {true, false}) {
        SCOPED_TRACE(device ? "a device" : "no device");
        KVGameRig game(Device(device));
        bool paused = false, resumed = false;
        const double end = FullScreenEnd(game, movie, [&](double wall) {
            if (!paused && wall >= 0.5) {
                game.Focus(false);
                paused = true;
            }
            if (paused && !resumed && wall >= 1.5) {
                game.Focus(true);
                resumed = true;
            }
        });
        ASSERT_GE(end, 0.0) << "the movie never ended";
        EXPECT_TRUE(resumed);
        // Its 1.5 s and the 1 s paused; the sound's position, seen in
        // steps, lets the picture run on a little past the pause at most.
        EXPECT_GE(end, 1.5 + 1.0 - 0.35);
        EXPECT_EQ(game.Records(), std::vector<std::string>{"end"});
    }
}

// An intro by ffmpeg with 3 s of a tone: its sound reaches the device while
// the movie plays, and stops when the script stops the movie.
TEST(KVVideoPlayerGameTest, AFullScreenMovieIsHeardAndFallsSilentWithTheMovie) {
    const std::vector<uint8_t> movie = FfmpegMovie("color=c=0xC83232:s=64x48:r=15:d=3", "-q:v 8 -ac 2",
                                                   "sine=frequency=440:sample_rate=44100:duration=3");
    ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora and libvorbis makes this movie";
    TempWorkDir disk;
    const std::string path = disk.Path() + "/stream.raw";
    // About the pace of a real device.
    ScopedEnv file("SDL_DISKAUDIOFILE", path);
    ScopedEnv delay("SDL_DISKAUDIODELAY", "23");
    {
        KVGameRig::Options options;
        options.audioDriver = "disk";
        KVGameRig game(options);
        game.WriteFile("movies/intro.ogg", movie);
        KVSceneUnitsWriter units;
        units.AddClassUnit(KVUnitSound::kClassId, "Sound", "U", 1, {});
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("u.lua", "U = {}\n"
                                  "function U.OnVideoEnd() TestRecorder.Record('end') end\n");
        ASSERT_TRUE(game.Start());
        game.Run("TestRecorder.Record(tostring(VideoPlayer.Play('movies/intro.ogg', 'U')))");
        ASSERT_EQ(game.Records(), std::vector<std::string>{"U"});
        PlayFor(game, 1.2);
        game.Run("VideoPlayer.Stop()");
        EXPECT_EQ(game.Records(), (std::vector<std::string>{"U", "end"}));
        PlayFor(game, 0.8);
    }
    const Loudness heard = Measure(path);
    ASSERT_GT(heard.frames, size_t(kFrameRate)) << "the device wrote " << heard.frames << " frames";
    // Heard for most of the time it played, and not to the end of its track.
    EXPECT_GT(double(heard.loud), 0.6 * kFrameRate);
    EXPECT_LT(double(heard.loud), 2.0 * kFrameRate);
    // Silent from the stop on: the device wrote on after the movie's sound.
    EXPECT_LT(double(heard.lastLoud), double(heard.frames) - 0.3 * kFrameRate);
}

// A full-screen movie whose track the device cannot take names it in the
// log, as the movie unit does, and plays on silently to its end.
TEST(KVVideoPlayerGameTest, AFullScreenMovieTrackNotPlayedIsNamedInTheLog) {
    struct Case {
        const char* options;
        const char* sound;
        const char* line;
    };
    const Case cases[] = {
        {"-q:v 8 -ac 1", "sine=frequency=440:sample_rate=44100:duration=0.5",
         "movies/intro.ogg: sound of 44100 Hz and 1 channel is not played (44100 Hz stereo only)"},
        {"-q:v 8 -ac 2", "sine=frequency=440:sample_rate=48000:duration=0.5",
         "movies/intro.ogg: sound of 48000 Hz and 2 channels is not played (44100 Hz stereo only)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<uint8_t> movie = FfmpegMovie("testsrc2=s=64x48:r=15:d=0.5", c.options, c.sound);
        ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora and libvorbis makes this movie";
        KVGameRig game(Device(true));
        EXPECT_GE(FullScreenEnd(game, movie, [](double) {}), 0.0) << "the movie ends";
        EXPECT_EQ(game.CountLog(c.line), 1u);
    }
}

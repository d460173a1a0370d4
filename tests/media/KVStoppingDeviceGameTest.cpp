// A sound device that opens and then stops, as a player's may: SDL's disk
// driver writing to a full device (its audio thread ends at the first write),
// or to a disk that fills while the game runs. No "Unable to open audio
// device" is said; the stop is said once, and from then on movies and sounds
// run on the game's time as on a machine without a device, and end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/KVTheora.h"
#include "media/KVUnitSound.h"
#include "support/KVAudioHarness.h"
#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVToolFiles.h"
#include "units/KVUnit.h"

using namespace kvl;
using namespace kvtest;

namespace {

constexpr const char* kStopped = "The audio device stopped playing";

KVGameRig::Options DiskDevice() {
    KVGameRig::Options options;
    options.audioDriver = "disk";
    return options;
}

// `picture` seconds of ffmpeg's test picture and `sound` seconds of a tone.
std::vector<uint8_t> ToneMovie(double picture, double sound) {
    return FfmpegMovie("testsrc2=s=64x48:r=15:d=" + std::to_string(picture), "-q:v 8 -ac 2",
                       "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(sound));
}

KVStoredValue Text(uint64_t id, const std::string& value) { return {{id, 3, 1}, KVStored::String(value, true)}; }
KVStoredValue Flag(uint64_t id, bool value) { return {{id, 7, 1}, KVStored::Bool(value)}; }

const char* const kListener = "U = {}\n"
                              "function U.OnPlaySound() TestRecorder.Record('play') end\n"
                              "function U.OnEndSound() TestRecorder.Record('end') end\n"
                              "function U.OnVideoStart() TestRecorder.Record('start') end\n"
                              "function U.OnVideoEnd() TestRecorder.Record('end') end\n";

// The game time (seconds) at which the script first recorded `what`, or -1.
double RecordedAt(KVGameRig& game, const std::string& what, int32_t maxFrames) {
    double at = -1.0;
    game.StepUntil(
        [&] {
            for (const std::string& r : game.Records())
                if (r == what && at < 0.0) at = game.Seconds();
            return at >= 0.0;
        },
        maxFrames);
    return at;
}

KVTheora* Movie(KVGameRig& game, const char* name) {
    KVUnit* unit = game.Find(name);
    return unit ? dynamic_cast<KVTheora*>(static_cast<IKVExternal*>(unit->GetExtraData())) : nullptr;
}

uint64_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : uint64_t(size);
}

} // namespace

// The disk driver on a full device: every movie with a sound track and
// every sound unit ends after its length of the game's time.
TEST(KVStoppingDeviceGameTest, OnAFullDeviceMoviesAndSoundsEndByTheGamesTime) {
    struct Case {
        const char* name;
        uint64_t classId;
        const char* className;
        std::vector<KVStoredValue> values;
        double length;
    };
    const std::vector<uint8_t> longSound = ToneMovie(1.0, 2.0);
    const std::vector<uint8_t> even = ToneMovie(2.0, 2.0);
    const std::vector<uint8_t> noise = OggencNoise(1.2, 44100, 2, 5);
    ASSERT_FALSE(longSound.empty() || even.empty()) << "ffmpeg with libtheora and libvorbis makes these movies";
    ASSERT_FALSE(noise.empty()) << "sox and oggenc make this sound";
    const Case cases[] = {
        {"movie, 1 s of picture, 2 s of sound", KVTheora::kClassId, "Theora",
         {Text(KVTheora::kFileId, "media/long.ogg"), Flag(KVTheora::kLoopId, false)}, 2.0},
        {"movie, 2 s of both", KVTheora::kClassId, "Theora",
         {Text(KVTheora::kFileId, "media/even.ogg"), Flag(KVTheora::kLoopId, false)}, 2.0},
        {"sound loaded whole", KVUnitSound::kClassId, "Sound",
         {Flag(KVUnitSound::kStreamedId, false), Text(KVUnitSound::kSoundId, "media/noise.ogg"),
          Flag(KVUnitSound::kLoopId, false), Flag(KVUnitSound::kAutoplayId, true)},
         1.2},
        {"sound streamed", KVUnitSound::kClassId, "Sound",
         {Flag(KVUnitSound::kStreamedId, true), Text(KVUnitSound::kSoundId, "media/noise.ogg"),
          Flag(KVUnitSound::kLoopId, false), Flag(KVUnitSound::kAutoplayId, true)},
         1.2},
    };
    ScopedEnv full("SDL_DISKAUDIOFILE", "/dev/full");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVGameRig game(DiskDevice());
        game.WriteFile("media/long.ogg", longSound);
        game.WriteFile("media/even.ogg", even);
        game.WriteFile("media/noise.ogg", noise);
        KVSceneUnitsWriter units;
        units.AddClassUnit(c.classId, c.className, "U", 1, c.values);
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("u.lua", kListener);
        ASSERT_TRUE(game.Start());
        // The bound only tells an end from a hang.
        const double end = RecordedAt(game, "end", 1000);
        ASSERT_GE(end, 0.0) << "no end";
        EXPECT_GE(end, c.length - 0.1);
        EXPECT_LE(end, c.length + 0.5);
        EXPECT_EQ(game.CountLog("Unable to open audio device"), 0u);
        EXPECT_EQ(game.CountLog(kStopped), 1u);
        game.Step(10);
        EXPECT_EQ(game.Records().size(), 2u);
    }
}

// A disk that fills while a movie plays: the movie, timed by its sound until
// then, goes on by the game's time from where its sound stood and ends after
// its length; a sound the script plays afterwards ends after its own.
TEST(KVStoppingDeviceGameTest, ADeviceThatStopsMidMovieLeavesTheRestToTheGamesTime) {
    const std::vector<uint8_t> movie = ToneMovie(2.0, 2.0);
    const std::vector<uint8_t> noise = OggencNoise(1.0, 44100, 2, 6);
    ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora and libvorbis makes this movie";
    ASSERT_FALSE(noise.empty()) << "sox and oggenc make this sound";
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "the later sound streamed" : "the later sound loaded whole");
        std::unique_ptr<ScopedFileSizeLimit> full;
        KVGameRig game(DiskDevice());
        const std::string output = game.Directory() + "/heard.raw";
        ScopedEnv file("SDL_DISKAUDIOFILE", output);
        ScopedEnv delay("SDL_DISKAUDIODELAY", "23");
        game.WriteFile("media/film.ogg", movie);
        game.WriteFile("media/noise.ogg", noise);
        KVSceneUnitsWriter units;
        units.AddClassUnit(KVTheora::kClassId, "Theora", "Film", 1,
                           {Text(KVTheora::kFileId, "media/film.ogg"), Flag(KVTheora::kLoopId, false)});
        units.AddClassUnit(KVUnitSound::kClassId, "Sound", "Late", 2,
                           {Flag(KVUnitSound::kStreamedId, streamed), Text(KVUnitSound::kSoundId, "media/noise.ogg"),
                            Flag(KVUnitSound::kLoopId, false), Flag(KVUnitSound::kAutoplayId, false)});
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("u.lua", "Film = {}\n"
                                  "function Film.OnVideoEnd() TestRecorder.Record('film end') end\n"
                                  "Late = {}\n"
                                  "function Late.OnEndSound() TestRecorder.Record('late end') end\n");
        ASSERT_TRUE(game.Start());
        ASSERT_NE(Movie(game, "Film"), nullptr);
        // At the device's pace while it plays.
        auto clock = [&] { return Movie(game, "Film")->GetDecoder()->Clock(); };
        game.StepUntilPaced([&] { return clock() >= 0.7f; }, 500);
        ASSERT_GE(clock(), 0.7f);
        full = std::make_unique<ScopedFileSizeLimit>(FileSize(output));
        game.StepUntilPaced([&] { return game.CountLog(kStopped) > 0; }, 500);
        ASSERT_EQ(game.CountLog(kStopped), 1u);
        const double stopped = game.Seconds();
        const float left = 2.0f - clock();
        game.Run("Late:Play()");
        // From here on the game's time, as fast as the frames come.
        const double filmEnd = RecordedAt(game, "film end", 1000);
        const double lateEnd = RecordedAt(game, "late end", 1000);
        ASSERT_GE(filmEnd, 0.0) << "the movie never ended";
        ASSERT_GE(lateEnd, 0.0) << "the sound never ended";
        EXPECT_GE(filmEnd - stopped, left - 0.1);
        EXPECT_LE(filmEnd - stopped, left + 0.5);
        EXPECT_GE(lateEnd - stopped, 1.0 - 0.05);
        EXPECT_LE(lateEnd - stopped, 1.0 + 0.5);
        EXPECT_EQ(game.CountLog(kStopped), 1u);
        EXPECT_EQ(game.CountLog("Unable to open audio device"), 0u);
    }
}

// "VideoPlayer.Play" of a movie with a sound track on a full device, and
// with a disk that fills while it plays: the movie is timed by the wall,
// as without a device, and ends.
TEST(KVStoppingDeviceGameTest, TheFullScreenPlayerEndsItsMovieWhenTheDeviceStops) {
    const std::vector<uint8_t> movie = ToneMovie(2.0, 2.0);
    ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora and libvorbis makes this movie";
    for (bool fromTheStart : {true, false}) {
        SCOPED_TRACE(fromTheStart ? "a full device" : "a disk that fills");
        std::unique_ptr<ScopedFileSizeLimit> full;
        KVGameRig game(DiskDevice());
        const std::string output = fromTheStart ? std::string("/dev/full") : game.Directory() + "/heard.raw";
        ScopedEnv file("SDL_DISKAUDIOFILE", output);
        ScopedEnv delay("SDL_DISKAUDIODELAY", "23");
        game.WriteFile("movies/intro.ogg", movie);
        KVSceneUnitsWriter units;
        units.AddPlainUnit("U", 1);
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("u.lua", kListener);
        ASSERT_TRUE(game.Start());
        game.Run("VideoPlayer.Play('movies/intro.ogg', 'U')");
        const auto begin = std::chrono::steady_clock::now();
        auto wall = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); };
        // Frames a few times a second, as the main loop steps while a movie
        // plays; the bound only tells an end from a hang.
        double end = -1.0;
        while (end < 0.0 && wall() < 30.0) {
            if (!fromTheStart && !full && wall() >= 0.8) full = std::make_unique<ScopedFileSizeLimit>(FileSize(output));
            game.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            game.DispatchEvents();
            if (!game.Records().empty()) end = wall();
        }
        ASSERT_GE(end, 0.0) << "the movie never ended";
        EXPECT_EQ(game.Records(), std::vector<std::string>{"end"});
        EXPECT_GE(end, 2.0 - 0.2);
        EXPECT_EQ(game.CountLog(kStopped), 1u);
    }
}

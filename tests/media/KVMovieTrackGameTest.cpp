// A movie's sound track as a player hears it, at the sizes and bit rates a
// common encoder writes (ffmpeg with libtheora and libvorbis; the sound,
// pink noise, sits a second a page among the picture's pages, or four
// seconds a page as the encoder writes them when asked): what SDL's disk
// driver wrote is compared with oggdec's decoding of the same file.
// The movie unit plays in the game's own frame; the full-screen player in
// the real program, whose main loop sleeps 0.2 s a frame while it plays.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kernel/KVApplication.h"
#include "units/KVUnit.h"
#include "media/KVTheora.h"
#include "support/KVAudioHarness.h"
#include "support/KVGameRig.h"
#include "support/KVHeardTrack.h"
#include "support/KVProgramRunner.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVToolFiles.h"

using namespace kvl;
using namespace kvtest;

namespace {

constexpr double kRate = 44100.0;

struct MovieSize {
    const char* size;
    const char* bitRate;
    // Noise on the picture keeps a small movie's bit rate up.
    bool noisy;
    // The sound's encoding beyond the codec, and the movie's length.
    const char* soundOptions;
    double seconds;
};

const MovieSize kSizes[] = {
    {"854x480", "600k", false, "", 1.5},
    {"320x240", "1200k", true, "", 1.5},
    {"1280x720", "1500k", false, "", 1.5},
    {"1920x1080", "3000k", false, "", 1.5},
    // Sound pages longer than any lead a second's pages suggest: the first
    // lies four seconds of picture into the file.
    {"320x240", "300k", false, "-b:a 48k -page_duration 4000000", 4.5},
};

// A row's movie and its track as oggdec decodes it.
struct TrackMovie {
    std::string name;
    std::vector<uint8_t> movie;
    std::vector<int16_t> track;
};

// Every row's movie; a row a tool failed for is reported and left out.
std::vector<TrackMovie> MakeMovies() {
    std::vector<TrackMovie> movies;
    for (const MovieSize& m : kSizes) {
        const std::string seconds = std::to_string(m.seconds);
        TrackMovie made;
        made.name = std::string(m.size) + " at " + m.bitRate + "bit/s" + (*m.soundOptions ? ", " : "") +
                    m.soundOptions;
        made.movie = FfmpegMovie(std::string("testsrc2=s=") + m.size + ":r=12:d=" + seconds +
                                     (m.noisy ? ",noise=alls=20:allf=t" : ""),
                                 std::string("-b:v ") + m.bitRate + " -ac 2 " + m.soundOptions,
                                 "anoisesrc=d=" + seconds + ":c=pink:r=44100:a=0.3");
        if (!made.movie.empty()) made.track = OggdecSamples(made.movie);
        EXPECT_GT(made.track.size(), size_t(m.seconds * kRate))
            << made.name << ": ffmpeg with libtheora and libvorbis makes the movie, oggdec decodes its track";
        if (made.track.size() > size_t(m.seconds * kRate)) movies.push_back(std::move(made));
    }
    return movies;
}

// SDL's disk driver, which writes what it plays to SDL_DISKAUDIOFILE.
KVGameRig::Options DiskDevice() {
    KVGameRig::Options options;
    options.audioDriver = "disk";
    return options;
}

uint64_t FramesWritten(const std::string& path) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    return ec ? 0 : uint64_t(bytes) / 4;
}

// The game: the movie in a file, a Theora unit "Film" playing it by itself
// with the Loop it is stored with, and the script given.
void AddFilm(KVGameRig* game, const std::vector<uint8_t>& movie, bool loop, const std::string& script) {
    game->WriteFile("movies/film.ogg", movie);
    KVSceneUnitsWriter units;
    units.AddClassUnit(KVTheora::kClassId, "Theora", "Film", 1,
                       {{{KVTheora::kFileId, 3, 1}, KVStored::String("movies/film.ogg", true)},
                        {{KVTheora::kLoopId, 7, 1}, KVStored::Bool(loop)},
                        {{KVTheora::kAutoplayId, 7, 1}, KVStored::Bool(true)}});
    game->AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game->WriteScript("film.lua", script);
}

// Clears the film's Loop, lets it end (its script records "end"), plays a
// few frames past the end and shuts the game down: what the disk device
// recorded. Empty, with a failure, when the film never ended.
std::vector<int16_t> EndFilmAndRecord(KVGameRig* game, const std::string& output) {
    game->Run("Film.Loop = false");
    game->StepUntilPaced([&] { return !game->Records().empty(); }, 1500);
    if (game->Records() != std::vector<std::string>{"end"}) {
        ADD_FAILURE() << "the film did not end once";
        return {};
    }
    game->StepUntilPaced([] { return false; }, 20);
    kvl::ShutdownApplication();
    return ReadRawSamples(output);
}

} // namespace

// A "Theora" unit stored in a scene plays its track whole, unbroken, and
// ends when the device has played it.
TEST(KVMovieTrackGameTest, AMovieUnitPlaysItsWholeTrackAtAnyBitRate) {
    for (const TrackMovie& made : MakeMovies()) {
        SCOPED_TRACE(made.name);
        const std::vector<uint8_t>& movie = made.movie;
        const std::vector<int16_t>& track = made.track;
        std::vector<int16_t> recording;
        // Frames the device had played at each game frame, and the first
        // after the movie started.
        std::vector<uint64_t> written;
        int32_t startFrame = -1;
        {
            KVGameRig game(DiskDevice());
            const std::string output = game.Directory() + "/heard.raw";
            ScopedEnv file("SDL_DISKAUDIOFILE", output);
            ScopedEnv delay("SDL_DISKAUDIODELAY", "23");
            AddFilm(&game, movie, false, "Film = {}\n"
                                         "function Film.OnVideoStart() TestRecorder.Record('start') end\n"
                                         "function Film.OnVideoEnd() TestRecorder.Record('end') end\n");
            ASSERT_TRUE(game.Start());
            // The bound only ends a movie that never ends.
            game.StepUntilPaced(
                [&] {
                    written.push_back(FramesWritten(output));
                    if (game.Records().size() == 1 && startFrame < 0) startFrame = int32_t(written.size()) - 1;
                    return game.Records().size() >= 2;
                },
                1500);
            ASSERT_EQ(game.Records(), (std::vector<std::string>{"start", "end"}));
            game.Step(5);
            // The device closes with the program; the game's directory goes with the rig.
            kvl::ShutdownApplication();
            recording = ReadRawSamples(output);
        }
        const KVHeardTrack heard = FindHeardTrack(recording, track);
        EXPECT_TRUE(heard.Whole()) << heard.Describe();
        // Heard from the frame the movie started in, not after a silence.
        ASSERT_GE(startFrame, 1);
        EXPECT_GE(double(heard.start) + 0.05 * kRate, double(written[size_t(startFrame) - 1]));
        EXPECT_LE(double(heard.start), double(written[size_t(startFrame)]) + 0.06 * kRate);
        // Over once the device has played the track, and no later: the movie
        // sees the sound's position as the refill of the frame before saw it
        // (units update before the sound manager), so the device had not yet
        // played the track when the frame three before the end was over.
        // (A pass of the driver is the slack.)
        ASSERT_GE(written.size(), 4u);
        const double trackEnd = double(heard.start + heard.frames);
        EXPECT_GE(double(written.back()) + 0.05 * kRate, trackEnd);
        EXPECT_LE(double(written[written.size() - 4]), trackEnd + 0.03 * kRate);
    }
}

// "VideoPlayer.Play" in the real program: the track is heard whole and
// unbroken, however seldom the main loop steps; the game quits when the
// movie ends.
TEST(KVMovieTrackGameTest, TheFullScreenPlayerPlaysItsWholeTrackAtAnyBitRate) {
    for (const TrackMovie& made : MakeMovies()) {
        SCOPED_TRACE(made.name);
        const std::vector<uint8_t>& movie = made.movie;
        const std::vector<int16_t>& track = made.track;
        KVGameRig game;
        game.WriteFile("movies/intro.ogg", movie);
        KVSceneUnitsWriter units;
        units.AddPlainUnit("U", 1);
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("intro.lua", "function Application.OnProjectLoaded() VideoPlayer.Play('movies/intro.ogg', 'U') end\n"
                                      "U = {}\n"
                                      "function U.OnVideoEnd() KVCore.Exit() end\n");
        game.WriteGame();
        const std::string output = game.Directory() + "/heard.raw";
        KVProgramRunner program(game.Directory());
        program.SetEnvironment("SDL_AUDIODRIVER", "disk");
        program.SetEnvironment("SDL_DISKAUDIOFILE", output);
        program.SetEnvironment("SDL_DISKAUDIODELAY", "23");
        ASSERT_TRUE(program.Start());
        // The bound only ends a program that never ends.
        const KVProgramResult result = program.Wait(60.0);
        ASSERT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.status, 0) << result.err;
        const KVHeardTrack heard = FindHeardTrack(ReadRawSamples(output), track);
        EXPECT_TRUE(heard.Whole()) << heard.Describe();
    }
}

// A looping movie whose "Loop" the script clears late in its first pass,
// once its sound has gone on into the next pass as the device pulls it:
// the first pass's track is heard whole, and nothing of the next pass's
// after it, until the device is closed.
TEST(KVMovieTrackGameTest, ALoopClearedLateLetsNothingOfTheNextPassBeHeard) {
    const std::vector<uint8_t> movie = FfmpegMovie("testsrc2=s=64x48:r=12:d=1.5", "-q:v 8 -ac 2",
                                                   "anoisesrc=d=1.5:c=pink:r=44100:a=0.3");
    ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora and libvorbis makes this movie";
    const std::vector<int16_t> track = OggdecSamples(movie);
    ASSERT_GT(track.size(), size_t(1.4 * kRate) * 2) << "oggdec decodes the track";
    std::vector<int16_t> recording;
    {
        KVGameRig game(DiskDevice());
        const std::string output = game.Directory() + "/heard.raw";
        ScopedEnv file("SDL_DISKAUDIOFILE", output);
        ScopedEnv delay("SDL_DISKAUDIODELAY", "23");
        AddFilm(&game, movie, true, "Film = {}\n"
                                    "function Film.OnVideoEnd() TestRecorder.Record('end') end\n");
        ASSERT_TRUE(game.Start());
        KVUnit* unit = game.Find("Film");
        ASSERT_NE(unit, nullptr);
        auto* film = dynamic_cast<KVTheora*>(static_cast<IKVExternal*>(unit->GetExtraData()));
        ASSERT_NE(film, nullptr);
        // The bounds only end a movie that never moves or never ends.
        game.StepUntilPaced([&] { return film->GetDecoder()->Clock() >= 1.4f; }, 1500);
        ASSERT_GE(film->GetDecoder()->Clock(), 1.4f);
        ASSERT_EQ(film->GetDecoder()->ClockPass(), 0u);
        recording = EndFilmAndRecord(&game, output);
        ASSERT_FALSE(recording.empty());
    }
    const KVHeardTrack heard = FindHeardTrack(recording, track);
    ASSERT_TRUE(heard.Whole()) << heard.Describe();
    size_t after = 0;
    for (size_t i = 2 * (heard.start + heard.frames); i < recording.size(); ++i) after += recording[i] != 0;
    EXPECT_EQ(after, 0u) << "samples heard after the pass, of "
                         << recording.size() / 2 - (heard.start + heard.frames) << " frames";
}

namespace {

// A toggle of a movie's "Loop" in its first pass, by the clock (the sound
// as the device plays it): cleared at one time (none when negative), set
// again at another; the movie as stored loops or not.
struct LoopToggle {
    const char* name;
    float clear;
    float setAgain;
    bool stored = true;
};

const LoopToggle kToggles[] = {
    // Both before the sound has handed out the pass's end.
    {"early", 0.2f, 0.3f},
    // The sound hands out the pass's end, and on into the next, while
    // "Loop" is cleared.
    {"over the sound's pass end", 0.3f, 1.3f},
    // Cleared once the sound is in the next pass, set again before the
    // clock gets there (by more than the device takes at once).
    {"late", 1.1f, 1.35f},
    // A movie stored without "Loop", which the script sets while the reader
    // has long read to the file's end.
    {"set in a movie stored without it", -1.0f, 0.3f, false},
};

} // namespace

// A looping movie whose "Loop" the script clears and sets again within a
// pass, or a movie stored without it whose "Loop" the script sets, plays
// on as if it had always been looping: the next pass's track
// follows the first's at once, whole, in step with the clock (which times
// the picture); the second pass, with "Loop" cleared for good, is the last.
TEST(KVMovieTrackGameTest, ALoopClearedAndSetAgainWithinAPassPlaysTheNextPassWhole) {
    const std::vector<uint8_t> movie = FfmpegMovie("testsrc2=s=64x48:r=12:d=1.5", "-q:v 8 -ac 2",
                                                   "anoisesrc=d=1.5:c=pink:r=44100:a=0.3");
    ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora and libvorbis makes this movie";
    const std::vector<int16_t> track = OggdecSamples(movie);
    ASSERT_GT(track.size(), size_t(1.4 * kRate) * 2) << "oggdec decodes the track";
    for (const LoopToggle& toggle : kToggles) {
        SCOPED_TRACE(toggle.name);
        std::vector<int16_t> recording;
        {
            KVGameRig game(DiskDevice());
            const std::string output = game.Directory() + "/heard.raw";
            ScopedEnv file("SDL_DISKAUDIOFILE", output);
            ScopedEnv delay("SDL_DISKAUDIODELAY", "23");
            AddFilm(&game, movie, toggle.stored, "Film = {}\n"
                                                 "function Film.OnVideoEnd() TestRecorder.Record('end') end\n");
            ASSERT_TRUE(game.Start());
            KVUnit* unit = game.Find("Film");
            ASSERT_NE(unit, nullptr);
            auto* film = dynamic_cast<KVTheora*>(static_cast<IKVExternal*>(unit->GetExtraData()));
            ASSERT_NE(film, nullptr);
            const KVTheoraDecoder* decoder = film->GetDecoder();
            // The bounds only end a movie that never moves or never ends.
            if (toggle.clear >= 0.0f) {
                game.StepUntilPaced([&] { return decoder->Clock() >= toggle.clear; }, 1500);
                ASSERT_EQ(decoder->ClockPass(), 0u);
                game.Run("Film.Loop = false");
            }
            game.StepUntilPaced([&] { return decoder->Clock() >= toggle.setAgain; }, 1500);
            ASSERT_EQ(decoder->ClockPass(), 0u) << "set again within the pass";
            game.Run("Film.Loop = true");
            game.StepUntilPaced([&] { return decoder->ClockPass() == 1u && decoder->Clock() >= 1.2f; }, 1500);
            ASSERT_EQ(decoder->ClockPass(), 1u);
            EXPECT_TRUE(game.Records().empty()) << "the movie played on";
            recording = EndFilmAndRecord(&game, output);
            ASSERT_FALSE(recording.empty());
        }
        const KVHeardTrack first = FindHeardTrack(recording, track);
        ASSERT_TRUE(first.Whole()) << first.Describe();
        const size_t firstEnd = 2 * (first.start + first.frames);
        const std::vector<int16_t> rest(recording.begin() + std::ptrdiff_t(firstEnd), recording.end());
        const KVHeardTrack second = FindHeardTrack(rest, track);
        EXPECT_TRUE(second.Whole()) << second.Describe();
        // Nothing between the passes but what a pass holds past its track
        // (none: the picture ends with the track).
        EXPECT_LE(double(second.start), 0.02 * kRate) << "frames between the passes";
    }
}

// A game whose window loses the focus and gets it back, as SDL tells the
// main loop: movie units stored in the scene in every state a game leaves
// them in (playing with sound and without, paused by the script, ended,
// never started with Autoplay off). After the pause and the resume each
// stands as it stood, no event is raised, and those that played end once.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "media/IKVSound.h"
#include "media/KVTheora.h"
#include "media/KVUnitSound.h"
#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVToolFiles.h"
#include "units/KVUnit.h"

using namespace kvl;
using namespace kvtest;

namespace {

struct MovieUnit {
    const char* name;
    const char* file;
    bool autoplay;
    bool noSound;
};

const MovieUnit kUnits[] = {
    {"Playing", "movies/film.ogg", true, false},
    {"Silent", "movies/film.ogg", true, true},
    {"Held", "movies/film.ogg", true, false},  // the script pauses it
    {"Ended", "movies/short.ogg", true, true},
    {"Waiting", "movies/film.ogg", false, false},
};

std::vector<uint8_t> Scene() {
    KVSceneUnitsWriter units;
    uint64_t uid = 1;
    for (const MovieUnit& u : kUnits)
        units.AddClassUnit(KVTheora::kClassId, "Theora", u.name, uid++,
                           {{{KVTheora::kFileId, 3, 1}, KVStored::String(u.file, true)},
                            {{KVTheora::kLoopId, 7, 1}, KVStored::Bool(false)},
                            {{KVTheora::kAutoplayId, 7, 1}, KVStored::Bool(u.autoplay)},
                            {{KVTheora::kNoSoundId, 7, 1}, KVStored::Bool(u.noSound)}});
    return units.Scene(0x20004, KVGameRig::kProjectId);
}

std::string Listeners() {
    std::string script;
    for (const MovieUnit& u : kUnits) {
        const std::string name = u.name;
        script += name + " = {}\n" + "function " + name + ".OnVideoStart() TestRecorder.Record('" + name +
                  " start') end\n" + "function " + name + ".OnVideoEnd() TestRecorder.Record('" + name +
                  " end') end\n";
    }
    return script + "function Application.OnPause() TestRecorder.Record('pause') end\n"
                    "function Application.OnUnpause() TestRecorder.Record('unpause') end\n";
}

KVTheora* Movie(KVGameRig& game, const char* name) {
    KVUnit* unit = game.Find(name);
    return unit ? dynamic_cast<KVTheora*>(static_cast<IKVExternal*>(unit->GetExtraData())) : nullptr;
}

// What a player sees of a movie: its state, where its clock stands, and
// whether its sound plays.
struct Seen {
    uint32_t state = 0;
    float clock = 0.0f;
    uint32_t sound = 0;
};

std::map<std::string, Seen> Look(KVGameRig& game) {
    std::map<std::string, Seen> seen;
    for (const MovieUnit& u : kUnits) {
        KVTheora* movie = Movie(game, u.name);
        if (!movie) continue;
        Seen s;
        s.state = movie->GetState();
        if (const KVTheoraDecoder* decoder = movie->GetDecoder()) s.clock = decoder->Clock();
        if (IKVSound* sound = movie->GetSound()) s.sound = sound->GetState();
        seen[u.name] = s;
    }
    return seen;
}

size_t Count(const std::vector<std::string>& records, const std::string& what) {
    size_t n = 0;
    for (const std::string& r : records) n += r == what;
    return n;
}

} // namespace

TEST(KVGamePauseGameTest, APauseAndAResumeGiveBackWhatPlayedAndStartNothing) {
    const std::vector<uint8_t> film = FfmpegMovie("testsrc2=s=64x48:r=15:d=2", "-q:v 8 -ac 2",
                                                  "sine=frequency=440:sample_rate=44100:duration=2");
    const std::vector<uint8_t> shortFilm = FfmpegMovie("testsrc2=s=64x48:r=15:d=0.4", "-q:v 8");
    ASSERT_FALSE(film.empty()) << "ffmpeg with libtheora and libvorbis makes this movie";
    ASSERT_FALSE(shortFilm.empty());
    KVGameRig game;
    game.WriteFile("movies/film.ogg", film);
    game.WriteFile("movies/short.ogg", shortFilm);
    game.AddScene("scenes/main.kvl", Scene());
    game.WriteScript("movies.lua", Listeners());
    ASSERT_TRUE(game.Start());
    // Start-up lets the game run: nothing starts before the first frame.
    EXPECT_TRUE(game.Records().empty());
    ASSERT_NE(Movie(game, "Waiting"), nullptr);
    EXPECT_EQ(Movie(game, "Waiting")->GetState(), KVTHEORA_STOPPED);

    // Frames at the pace of the sound device, which times "Playing".
    auto frames = [&](int32_t count) { game.StepUntilPaced([] { return false; }, count); };
    frames(10);
    game.Run("Held:Pause()");
    frames(25);
    const std::vector<std::string> before = game.Records();
    EXPECT_EQ(Count(before, "Ended end"), 1u);
    const std::map<std::string, Seen> playing = Look(game);
    ASSERT_EQ(playing.size(), std::size(kUnits));
    EXPECT_EQ(playing.at("Playing").state, KVTHEORA_PLAYING);
    EXPECT_EQ(playing.at("Silent").state, KVTHEORA_PLAYING);
    EXPECT_EQ(playing.at("Held").state, KVTHEORA_PAUSED);

    game.Focus(false);
    frames(10);
    std::map<std::string, Seen> paused = Look(game);
    EXPECT_EQ(paused.at("Playing").sound, KVSOUND_PAUSED);
    game.Focus(true);
    const std::map<std::string, Seen> resumed = Look(game);
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), {"pause", "unpause"});
    EXPECT_EQ(game.Records(), expected);
    for (const MovieUnit& u : kUnits) {
        SCOPED_TRACE(u.name);
        EXPECT_EQ(resumed.at(u.name).state, playing.at(u.name).state);
        EXPECT_EQ(resumed.at(u.name).sound, playing.at(u.name).sound);
        // The paused game moved no clock.
        EXPECT_NEAR(resumed.at(u.name).clock, playing.at(u.name).clock, 0.05f);
    }

    // Those that played go on to their end, once; the others stay as they were.
    const bool ended = game.StepUntil(
        [&] { return Count(game.Records(), "Playing end") > 0 && Count(game.Records(), "Silent end") > 0; }, 500);
    EXPECT_TRUE(ended);
    game.Step(20);
    const std::vector<std::string>& records = game.Records();
    for (const MovieUnit& u : kUnits) {
        SCOPED_TRACE(u.name);
        const std::string name = u.name;
        const bool played = u.autoplay;
        const bool ends = name == "Playing" || name == "Silent" || name == "Ended";
        EXPECT_EQ(Count(records, name + " start"), played ? 1u : 0u);
        EXPECT_EQ(Count(records, name + " end"), ends ? 1u : 0u);
    }
    EXPECT_EQ(Movie(game, "Held")->GetState(), KVTHEORA_PAUSED);
    EXPECT_EQ(Movie(game, "Waiting")->GetState(), KVTHEORA_STOPPED);
}

// Autoplay off: a movie the script plays, pauses and plays again is paused
// and resumed by the game with the rest, and a second pause finds it where
// the first left it.
TEST(KVGamePauseGameTest, AMovieTheScriptStartedPausesAndGoesOnWithTheGame) {
    const std::vector<uint8_t> film = FfmpegMovie("testsrc2=s=64x48:r=15:d=1.5", "-q:v 8");
    ASSERT_FALSE(film.empty()) << "ffmpeg with libtheora makes this movie";
    KVGameRig game;
    game.WriteFile("movies/film.ogg", film);
    KVSceneUnitsWriter units;
    units.AddClassUnit(KVTheora::kClassId, "Theora", "Waiting", 1,
                       {{{KVTheora::kFileId, 3, 1}, KVStored::String("movies/film.ogg", true)},
                        {{KVTheora::kLoopId, 7, 1}, KVStored::Bool(false)},
                        {{KVTheora::kAutoplayId, 7, 1}, KVStored::Bool(false)}});
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("movies.lua", "Waiting = {}\n"
                                   "function Waiting.OnVideoStart() TestRecorder.Record('start') end\n"
                                   "function Waiting.OnVideoEnd() TestRecorder.Record('end') end\n");
    ASSERT_TRUE(game.Start());
    game.Step(5);
    EXPECT_TRUE(game.Records().empty());
    // Paused and resumed before it ever played: it stays stopped.
    game.Focus(false);
    game.Focus(true);
    game.Step(5);
    EXPECT_TRUE(game.Records().empty());
    EXPECT_EQ(Movie(game, "Waiting")->GetState(), KVTHEORA_STOPPED);

    game.Run("Waiting:Play()");
    game.Step(25);
    const float clock = Movie(game, "Waiting")->GetDecoder()->Clock();
    game.Focus(false);
    game.Step(30);
    game.Focus(true);
    EXPECT_EQ(Movie(game, "Waiting")->GetState(), KVTHEORA_PLAYING);
    EXPECT_FLOAT_EQ(Movie(game, "Waiting")->GetDecoder()->Clock(), clock);
    game.StepUntil([&] { return game.Records().size() >= 2; }, 300);
    // It ends after its length of the game's running time: 0.2 s before it
    // was played, 1.53 s of movie (its last frame's end), and the 0.6 s
    // paused in between.
    EXPECT_EQ(game.Records(), (std::vector<std::string>{"start", "end"}));
    EXPECT_GE(game.Seconds(), 0.2 + 1.53 + 0.6 - 0.1);
    EXPECT_LE(game.Seconds(), 0.2 + 1.53 + 0.6 + 0.5);
}

// What the game itself pauses or stops while it pauses (in "OnPause", or by
// a script while paused) stays so after the resume; only what the pause
// paused plays again. Looping sounds in "Sound" units, and a movie with
// sound that "OnPause" pauses.
TEST(KVGamePauseGameTest, TheResumeLeavesWhatTheGamePausedOrStoppedWhilePausing) {
    const std::vector<uint8_t> noise = OggencNoise(2.0, 44100, 2, 7);
    const std::vector<uint8_t> film = FfmpegMovie("testsrc2=s=64x48:r=15:d=4", "-q:v 8 -ac 2",
                                                  "sine=frequency=440:sample_rate=44100:duration=4");
    ASSERT_FALSE(noise.empty()) << "sox and oggenc make this sound";
    ASSERT_FALSE(film.empty()) << "ffmpeg with libtheora and libvorbis makes this movie";
    struct Case {
        const char* name;
        // Done to it by the game while it pauses, and what it then is.
        const char* when;
        const char* call;
        uint32_t after;
    };
    const Case cases[] = {
        {"Untouched", "", "", KVSOUND_PLAYING},
        {"HeldInHandler", "handler", "Pause", KVSOUND_PAUSED},
        {"StoppedInHandler", "handler", "Stop", KVSOUND_STOPPED},
        {"HeldWhilePaused", "paused", "Pause", KVSOUND_PAUSED},
        {"StoppedWhilePaused", "paused", "Stop", KVSOUND_STOPPED},
    };
    KVGameRig game;
    game.WriteFile("snd/noise.ogg", noise);
    game.WriteFile("movies/film.ogg", film);
    KVSceneUnitsWriter units;
    uint64_t uid = 1;
    std::string handler = "function Application.OnPause() Film:Pause() ";
    std::string whilePaused;
    for (const Case& c : cases) {
        units.AddClassUnit(KVUnitSound::kClassId, "Sound", c.name, uid++,
                           {{{KVUnitSound::kSoundId, 3, 1}, KVStored::String("snd/noise.ogg", true)},
                            {{KVUnitSound::kLoopId, 7, 1}, KVStored::Bool(true)},
                            {{KVUnitSound::kAutoplayId, 7, 1}, KVStored::Bool(true)}});
        const std::string call = std::string(c.name) + ":" + c.call + "() ";
        if (std::string(c.when) == "handler") handler += call;
        if (std::string(c.when) == "paused") whilePaused += call;
    }
    units.AddClassUnit(KVTheora::kClassId, "Theora", "Film", uid++,
                       {{{KVTheora::kFileId, 3, 1}, KVStored::String("movies/film.ogg", true)},
                        {{KVTheora::kLoopId, 7, 1}, KVStored::Bool(false)},
                        {{KVTheora::kAutoplayId, 7, 1}, KVStored::Bool(true)}});
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("pause.lua", handler + "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(10);
    auto sound = [&](const char* name) -> IKVSound* {
        auto* unit = dynamic_cast<KVUnitSound*>(game.Find(name));
        return unit ? unit->GetSound() : nullptr;
    };
    for (const Case& c : cases) {
        ASSERT_NE(sound(c.name), nullptr) << c.name;
        EXPECT_EQ(sound(c.name)->GetState(), uint32_t(KVSOUND_PLAYING)) << c.name;
    }
    ASSERT_NE(Movie(game, "Film"), nullptr);
    ASSERT_NE(Movie(game, "Film")->GetSound(), nullptr);
    EXPECT_EQ(Movie(game, "Film")->GetState(), KVTHEORA_PLAYING);

    game.Focus(false);
    game.Step(3);
    game.Run(whilePaused);
    game.Step(3);
    game.Focus(true);
    game.Step(5);
    for (const Case& c : cases) EXPECT_EQ(sound(c.name)->GetState(), c.after) << c.name;
    EXPECT_EQ(Movie(game, "Film")->GetState(), KVTHEORA_PAUSED);
    EXPECT_EQ(Movie(game, "Film")->GetSound()->GetState(), uint32_t(KVSOUND_PAUSED));
}

// The unit a script names to hear of a movie's or a sound's end, in a
// game: when that unit closes before the end and a unit made later takes its
// place in the unit table, the end reaches neither. Units made at run time,
// handlers in their class's table, stepped by the core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/KVFakeMediaSoundService.h"
#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVToolFiles.h"
#include "units/KVUnit.h"

using namespace kvl;
using namespace kvtest;

namespace {

struct Fate {
    const char* name;
    // Whether the unit told of the end is closed before it, and whether a
    // unit is made after that close.
    bool closed, another;
    std::vector<std::string> heard;
};

const Fate kFates[] = {
    {"Kept", false, false, {"end Asker"}},
    {"Closed", true, false, {}},
    {"ClosedAndItsPlaceTaken", true, true, {}},
};

const char* const kHandlers = "Unit = Unit or {}\n"
                              "function Unit.OnVideoEnd() TestRecorder.Record('end ' .. self.Name) end\n"
                              "function Unit.OnEndSound() TestRecorder.Record('end ' .. self.Name) end\n"
                              "function make(name)\n"
                              "  local u = KVUnitFactory.CreateUnit('Unit')\n"
                              "  u.Name = name\n"
                              "  return u\n"
                              "end\n";

// Starts the game, makes "Asker", runs `start` (which names it for the end),
// then lets the fate happen; true when a unit made after a close took the
// closed one's index.
bool Prepare(KVGameRig& game, const Fate& f, const std::string& start) {
    KVSceneUnitsWriter units;
    units.AddPlainUnit("Stay", 1);
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("handlers.lua", kHandlers);
    if (!game.Start()) return false;
    game.Run("asker = make('Asker')\n" + start);
    game.Step(1);
    const int32_t index = game.Find("Asker")->GetIndex();
    if (f.closed) {
        game.Run("KVUnitFactory.CloseUnit(asker) asker = nil");
        game.Step(1);
    }
    if (!f.another) return true;
    game.Run("make('Later')");
    game.Step(1);
    KVUnit* later = game.Find("Later");
    return later && later->GetIndex() == index;
}

} // namespace

TEST(KVEventUnitGameTest, AMoviesEndReachesItsUnitOnlyWhileItLives) {
    const std::vector<uint8_t> movie =
        FfmpegMovie("testsrc2=s=64x48:r=15:d=2", "-q:v 8 -ac 2", "sine=frequency=440:sample_rate=44100:duration=2");
    ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora and libvorbis makes this movie";
    for (const Fate& f : kFates) {
        SCOPED_TRACE(f.name);
        KVGameRig game;
        game.WriteFile("movies/intro.ogg", movie);
        const bool taken = Prepare(game, f, "VideoPlayer.Play('movies/intro.ogg', asker)");
        if (f.another) {
            ASSERT_TRUE(taken) << "the later unit is made in the closed one's place";
        }
        game.Run("VideoPlayer.Stop()");
        EXPECT_EQ(game.Records(), f.heard);
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

TEST(KVEventUnitGameTest, ASoundsEndReachesItsUnitOnlyWhileItLives) {
    for (const Fate& f : kFates) {
        for (bool byItself : {false, true}) {
            SCOPED_TRACE(testing::Message() << f.name << (byItself ? ", ended by itself" : ", stopped"));
            KVGameRig game;
            game.AddModule(&KVFakeMediaSoundService::CreateModule);
            const bool taken = Prepare(game, f, "sound = KVMedia.PlaySound('music', false, asker)");
            if (f.another) {
            ASSERT_TRUE(taken) << "the later unit is made in the closed one's place";
        }
            ASSERT_NE(KVFakeMediaSoundService::instance, nullptr);
            if (byItself) {
                KVFakeMediaSoundService::instance->Finish(100);
                game.Step(1);
            } else {
                game.Run("KVMedia.StopSound(sound)");
            }
            EXPECT_EQ(game.Records(), f.heard);
            EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
        }
    }
}

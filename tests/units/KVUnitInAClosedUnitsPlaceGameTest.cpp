// A unit a script names to take another's events (a delegate, an input
// listener's target) closes, and a unit made later takes its place in the
// unit table (its index, and the very memory of a unit of its class): the
// events do not go to the newcomer. Units made at run time, scripts as a
// game writes them, keys as SDL delivers them, stepped by the core.
#include <gtest/gtest.h>
#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVUnit.h"

using namespace kvl;
using namespace kvtest;

namespace {

// Handlers in the class's table, so that a unit made later has them too.
const char* const kScript = "Unit = Unit or {}\n"
                            "function Unit.OnUpdate() TestRecorder.Record(self.Name .. ' update') end\n"
                            "function Unit.OnKeyDown() TestRecorder.Record(self.Name .. ' key') end\n"
                            "function make(name)\n"
                            "  local u = KVUnitFactory.CreateUnit('Unit')\n"
                            "  u.Name = name\n"
                            "  return u\n"
                            "end\n";

// The keys heard, without the updates.
std::vector<std::string> Keys(const std::vector<std::string>& records) {
    std::vector<std::string> keys;
    for (const std::string& r : records)
        if (r.size() > 4 && r.compare(r.size() - 4, 4, " key") == 0) keys.push_back(r);
    return keys;
}

// Starts a game of one stored unit and runs `setUp`, which makes "Taker" at
// run time; steps, closes Taker and makes "Later" in its place. False when
// no unit made takes Taker's index.
bool CloseAndReplace(KVGameRig& game, const std::string& setUp) {
    KVSceneUnitsWriter units;
    units.AddPlainUnit("Stay", 1);
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("make.lua", kScript);
    if (!game.Start()) return false;
    game.Run(setUp);
    game.Step(1);
    KVUnit* taker = game.Find("Taker");
    if (!taker) return false;
    const int32_t index = taker->GetIndex();
    game.Run("KVUnitFactory.CloseUnit(taker) taker = nil");
    game.Step(1);
    // The table hands freed places back first freed, first reused: units
    // are made (and those elsewhere closed) until one takes Taker's.
    for (int i = 0; i < 64; ++i) {
        game.Run("later = make('Later')");
        KVUnit* later = game.Find("Later");
        if (later && later->GetIndex() == index) return true;
        game.Run("KVUnitFactory.CloseUnit(later) later = nil");
    }
    return false;
}

TEST(KVUnitInAClosedUnitsPlaceGameTest, ADelegateThatClosedTakesNoEventAndTheUnitItsOwnAgain) {
    KVGameRig game;
    ASSERT_TRUE(CloseAndReplace(game, "giver = make('Giver')\n"
                                      "taker = make('Taker')\n"
                                      "giver:AddDelegateFunction('OnUpdate', taker)\n"));
    game.Records().clear();
    game.Step(1);
    std::vector<std::string> heard = game.Records();
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"Giver update", "Later update", "Stay update"}));
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

TEST(KVUnitInAClosedUnitsPlaceGameTest, AnInputTargetThatClosedTakesNoKey) {
    constexpr uint8_t kQ = 24;
    const std::string setUp = "listener = make('Listener')\n"
                              "taker = make('Taker')\n"
                              "KVInput.RegisterListener(listener, {'key_down'}, taker)\n";
    // While the target lives, it hears the key.
    {
        KVGameRig first;
        KVSceneUnitsWriter units;
        units.AddPlainUnit("Stay", 1);
        first.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        first.WriteScript("make.lua", kScript);
        ASSERT_TRUE(first.Start());
        // The first frames take the events waiting since the start.
        first.Step(2);
        first.Run(setUp);
        first.Step(1);
        first.Records().clear();
        first.Key(true, kQ, SDLK_q, 'q');
        first.Step(1);
        EXPECT_EQ(Keys(first.Records()), std::vector<std::string>{"Taker key"});
    }
    KVGameRig game;
    ASSERT_TRUE(CloseAndReplace(game, setUp));
    game.Step(1);
    game.Records().clear();
    game.Key(true, kQ, SDLK_q, 'q');
    game.Step(1);
    EXPECT_EQ(Keys(game.Records()), std::vector<std::string>{});
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

} // namespace

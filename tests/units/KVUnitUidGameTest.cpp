// Uids of units a game makes in a burst (bullets, pickups), as a script
// keeps them to find its units again: every unit made or copied in the
// same second has a uid of its own, and GetUnitFromUID gives back that
// unit. Stepped by the core from a script as a game writes it.
#include <gtest/gtest.h>

#include <string>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"

using namespace kvl;
using namespace kvtest;

namespace {

// The scene: one stored unit, Spawner.
void AddSpawner(KVGameRig* game) {
    KVSceneUnitsWriter units;
    units.AddPlainUnit("Spawner", 0x7001);
    game->AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
}

TEST(KVUnitUidGameTest, UnitsMadeInOneBurstEachFindThemselvesByUid) {
    KVGameRig game;
    AddSpawner(&game);
    // Made, copied from the stored unit and copied from a made one: 3,000
    // units kept alive, far more than two random draws of 100 tell apart
    // within a second.
    game.WriteScript("burst.lua",
                     "function burst()\n"
                     "  local made, seen, shared, wrong = {}, {}, 0, 0\n"
                     "  local spawner = KVUnitFactory.GetUnit('Spawner')\n"
                     "  for i = 1, 1000 do\n"
                     "    local u = KVUnitFactory.CreateUnit('Unit')\n"
                     "    made[#made + 1] = u\n"
                     "    made[#made + 1] = KVUnitFactory.CopyUnit(spawner)\n"
                     "    made[#made + 1] = KVUnitFactory.CopyUnit(u)\n"
                     "  end\n"
                     "  for _, u in ipairs(made) do\n"
                     "    if seen[u.Uid] then shared = shared + 1 end\n"
                     "    seen[u.Uid] = true\n"
                     "    if not rawequal(KVUnitFactory.GetUnitFromUID(u.Uid), u) then wrong = wrong + 1 end\n"
                     "  end\n"
                     "  return #made .. ' made, ' .. shared .. ' shared, ' .. wrong .. ' found another'\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    EXPECT_EQ(game.Eval("burst()"), "3000 made, 0 shared, 0 found another");
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A level rebuilt from its seed (a restart within the same second) draws
// the same random numbers as the first time: making a unit takes the same
// draws from the game's sequence whether its uid was free or not, and the
// uids still differ from those of the units left alive.
TEST(KVUnitUidGameTest, ALevelRebuiltFromItsSeedDrawsTheSameNumbers) {
    KVGameRig game;
    AddSpawner(&game);
    game.WriteScript("level.lua",
                     "kept, seen, shared = {}, {}, 0\n"
                     "function build()\n"
                     "  math.randomseed(42)\n"
                     "  local draws = {}\n"
                     "  for i = 1, 300 do\n"
                     "    local u = KVUnitFactory.CreateUnit('Unit')\n"
                     "    if seen[u.Uid] then shared = shared + 1 end\n"
                     "    seen[u.Uid] = true\n"
                     "    kept[#kept + 1] = u\n"
                     "    draws[#draws + 1] = math.random(1000)\n"
                     "  end\n"
                     "  return table.concat(draws, ',')\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    const std::string first = game.Eval("build()");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(game.Eval("build()"), first);
    EXPECT_EQ(game.Eval("build()"), first);
    EXPECT_EQ(game.Eval("#kept .. ' made, ' .. shared .. ' shared'"), "900 made, 0 shared");
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

} // namespace

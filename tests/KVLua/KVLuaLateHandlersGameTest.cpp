// Handlers a script gives a unit's own table after the unit was made and
// bound with no table of its name: a unit made at run time, handled through
// the table CreateUnit gives, and scene units without a script that a
// script meets later by their name. Their events reach the handlers.
#include <gtest/gtest.h>

#include <string>

#include "support/KVEventGame.h"
#include "support/KVSceneUnitsWriter.h"

using namespace kvtest;

namespace {

struct LateHandlers {
    const char* name;
    // Lua that gives a unit an "OnDisable" recording "late:OnDisable" and
    // an "OnUpdate" recording "late:OnUpdate", then switches it off in
    // the frame after next (through `off`).
    const char* code;
};

class KVLuaLateHandlersGameTest : public ::testing::TestWithParam<LateHandlers> {};

TEST_P(KVLuaLateHandlersGameTest, TheUnitsEventsReachThem) {
    KVSceneUnitsWriter units;
    // Update, Visible; no script names them when the scene loads.
    units.AddPlainUnit("Plain", 0x9001, {}, 0x12);
    units.AddPlainUnit("Other", 0x9002, {}, 0x12);
    KVEventGame game;
    game.AddScene("scenes/main.kvl", units, true);
    game.WriteScript("function give(u)\n"
                     "  function u.OnUpdate() record('late:OnUpdate') end\n"
                     "  function u.OnDisable() record('late:OnDisable') end\n"
                     "  off = u\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    game.Run(GetParam().code);
    game.Step(2);
    game.Run("off.Enabled = false");
    game.Step(2);
    EXPECT_EQ(game.Of("late", ""), "OnUpdate OnUpdate OnDisable");
    EXPECT_TRUE(game.Rig().ScriptErrors().empty()) << game.Rig().ScriptErrors().front();
}

INSTANTIATE_TEST_SUITE_P(
    Table, KVLuaLateHandlersGameTest,
    ::testing::Values(LateHandlers{"MadeAtRunTime", "local u = KVUnitFactory.CreateUnit('Unit') u.Flags = 0x12 give(u)"},
                      LateHandlers{"MadeDisabledAndSwitchedOn",
                                   "local u = KVUnitFactory.CreateDisabledUnit('Unit') u.Flags = 0x12 give(u) "
                                   "u.Enabled = true"},
                      LateHandlers{"SceneUnitByItsGlobal", "give(Plain)"},
                      LateHandlers{"SceneUnitThroughUnit", "give(unit('Other'))"},
                      LateHandlers{"SceneUnitThroughTheFactory", "give(KVUnitFactory.GetUnit('Plain'))"}),
    [](const ::testing::TestParamInfo<LateHandlers>& info) { return info.param.name; });

} // namespace

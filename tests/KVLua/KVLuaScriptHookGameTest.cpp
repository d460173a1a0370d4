// A game whose script sets a debug hook of its own, or clears the engine's,
// before a call through another unit or inside it (and includes a file
// there): the called function has that unit as "self" while it runs, and
// the caller's "self" comes back after it.
#include <gtest/gtest.h>

#include <string>

#include "support/KVEventGame.h"
#include "support/KVSceneUnitsWriter.h"

using namespace kvtest;

namespace {

struct Hooking {
    const char* name;
    const char* hook;    // Lua run in Tick's update before the calls
    const char* inside;  // Lua run inside the called function
};

class KVLuaScriptHookGameTest : public ::testing::TestWithParam<Hooking> {};

TEST_P(KVLuaScriptHookGameTest, SelfComesBackAfterACallThroughAnotherUnit) {
    KVSceneUnitsWriter units;
    units.AddPlainUnit("Tick", 0x9001, {}, 0x12);
    units.AddPlainUnit("Char", 0x9002, {}, 0x02);
    KVEventGame game;
    game.AddScene("scenes/main.kvl", units, true);
    game.Rig().WriteText("extra/inc.lua", "included = (included or 0) + 1\n");
    game.WriteScript(std::string("Unit = {}\n"
                                 "hooked = 0\n"
                                 "function Unit.Hi() ") +
                     GetParam().inside +
                     " return self.Name end\n"
                     "function Unit.OnUpdate()\n"
                     "  if self.Name ~= 'Tick' or done then return end\n"
                     "  done = true\n" +
                     GetParam().hook +
                     "\n"
                     "  record(self.Name .. '>' .. Char.Hi() .. '>' .. self.Name)\n"
                     "  record(self.Name .. '>' .. Char.Hi() .. '>' .. self.Name)\n"
                     "end\n"
                     "function Unit.OnDisable() record('off ' .. self.Name) end\n");
    ASSERT_TRUE(game.Start());
    game.Step(3);
    game.Run("debug.sethook() Tick.Enabled = false");
    EXPECT_EQ(game.Eval("table.concat(events, ',')"), "Tick>Char>Tick,Tick>Char>Tick,off Tick");
    if (std::string(GetParam().inside).find("Include") != std::string::npos) {
        EXPECT_EQ(game.Eval("included"), "2");
    }
    EXPECT_TRUE(game.Rig().ScriptErrors().empty()) << game.Rig().ScriptErrors().front();
}

INSTANTIATE_TEST_SUITE_P(
    Table, KVLuaScriptHookGameTest,
    ::testing::Values(Hooking{"NoHookOfItsOwn", "", ""}, Hooking{"HookCleared", "debug.sethook()", ""},
                      Hooking{"CountHook", "debug.sethook(function() hooked = hooked + 1 end, '', 1000)", ""},
                      Hooking{"CallReturnHook", "debug.sethook(function() hooked = hooked + 1 end, 'cr')", ""},
                      Hooking{"HookClearedInsideTheCall", "", "debug.sethook()"},
                      Hooking{"HookSetInsideTheCall", "", "debug.sethook(function() hooked = hooked + 1 end, 'cr')"},
                      Hooking{"FileIncludedInsideTheCall", "", "KVLua.Include('extra/inc.lua')"},
                      Hooking{"FileIncludedWithTheHookCleared", "debug.sethook()", "KVLua.Include('extra/inc.lua')"},
                      Hooking{"FileIncludedInACoroutineWithTheHookCleared", "debug.sethook()",
                              "coroutine.wrap(function() KVLua.Include('extra/inc.lua') end)()"}),
    [](const ::testing::TestParamInfo<Hooking>& info) { return info.param.name; });

} // namespace

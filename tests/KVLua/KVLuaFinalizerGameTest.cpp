// A script's finalizers run whenever Lua collects garbage, and that happens
// inside the engine's own pushes of a unit's texts: a finalizer that renames
// a unit, or gives it another alias, while the engine hands that very text
// to Lua must leave the engine reading a copy, never the freed text. The
// sanitizer tree runs these games too, where a read of freed text fails.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "KVLua/KVLua.h"
#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"

using namespace kvl;
using namespace kvtest;

namespace {

// What every row shares: Ctrl updates first and counts frames in F; Walker
// updates after it. Finalizers are made every frame and collected at once;
// each one gives Walker a longer name (or alias), so the old text's storage
// is freed. `cur` follows Walker's name.
constexpr const char* kShared =
    "F = 0\n"
    "cur = 'WalkerWithALongEnoughName'\n"
    "n = 0\n"
    "function change(u) end\n"
    "function finalizer()\n"
    "  local p = newproxy(true)\n"
    "  getmetatable(p).__gc = function()\n"
    "    local u = unit(cur)\n"
    "    if u and n < 2000 then n = n + 1 change(u) end\n"
    "  end\n"
    "end\n"
    "-- A finalizer that closes the unit u once.\n"
    "function closer(u)\n"
    "  local p = newproxy(true)\n"
    "  getmetatable(p).__gc = function()\n"
    "    if u then local v = u u = nil n = n + 1 pcall(KVUnitFactory.CloseUnit, v) end\n"
    "  end\n"
    "end\n"
    "collectgarbage('setpause', 1)\n"
    "collectgarbage('setstepmul', 30)\n"
    "Ctrl = {}\n"
    "function Ctrl.OnUpdate()\n"
    "  F = F + 1\n"
    "  step()\n"
    "end\n";

struct Row {
    const char* name;
    // Defines change(u), step() (run by Ctrl each frame) and Walker's script.
    const char* script;
    // What the engine may tell the script in this game (a unit closed under
    // its hands).
    std::vector<const char*> told = {};
};

const Row kRows[] = {
    // The registry's copy of the name is spoiled each frame, so the engine
    // pushes the name again for Walker's update.
    {"its name pushed for its update",
     "function change(u) cur = 'WalkerWithALongEnoughName' .. string.rep('x', n) u.Name = cur end\n"
     "function step() end\n"
     "Unit = {}\n"
     "function Unit.OnUpdate()\n"
     "  if self.Name == 'Ctrl' then return end\n"
     "  TestRecorder.Record('walked')\n"
     "  for i = 1, 5 do finalizer() end\n"
     "  local r = debug.getregistry()\n"
     "  for k, v in pairs(r) do if type(k) == 'number' and v == cur then r[k] = true end end\n"
     "end\n"},
    // Walker's global is dropped each frame and the unit asked for by name,
    // so the engine makes its table again under the name.
    {"its table made again when asked for",
     "function change(u) cur = 'WalkerWithALongEnoughName' .. string.rep('x', n) u.Name = cur end\n"
     "function step()\n"
     "  for i = 1, 5 do finalizer() end\n"
     "  _G[cur] = nil\n"
     "  -- A finalizer run during the call may rename the unit first.\n"
     "  local asked = cur\n"
     "  if KVUnitFactory.GetUnit(asked) or asked ~= cur then TestRecorder.Record('walked') end\n"
     "end\n"},
    // Walker's own table has no update; its alias is pushed to look for
    // one before the class's table answers.
    {"its alias pushed for its update",
     "function change(u) u.AliasName = 'AliasWithALongEnoughName' .. string.rep('x', n) end\n"
     "function step()\n"
     "  for i = 1, 5 do finalizer() end\n"
     "  if F == 1 then KVUnitFactory.GetUnit(cur).AliasName = 'AliasWithALongEnoughName' end\n"
     "end\n"
     "Unit = {}\n"
     "function Unit.OnUpdate() if self.Name ~= 'Ctrl' then TestRecorder.Record('walked') end end\n"},
    // The script reads Walker's alias each frame: the engine pushes the
    // text the unit holds.
    {"its alias read by the script",
     "function change(u) u.AliasName = 'AliasWithALongEnoughName' .. string.rep('x', n) end\n"
     "function step()\n"
     "  for i = 1, 5 do finalizer() end\n"
     "  local u = KVUnitFactory.GetUnit(cur)\n"
     "  for i = 1, 20 do\n"
     "    if type(u.AliasName) ~= 'string' then return end\n"
     "  end\n"
     "  TestRecorder.Record('walked')\n"
     "end\n"},
    // Walker's global is dropped by the script and by finalizers while the
    // script reads self: the engine makes the table again and self is it.
    {"its table made again for self while finalizers drop it",
     "function change(u) rawset(_G, cur, nil) end\n"
     "function step() end\n"
     "Unit = {}\n"
     "function Unit.OnUpdate()\n"
     "  local seen = true\n"
     "  for i = 1, 100 do\n"
     "    finalizer()\n"
     "    rawset(_G, cur, nil)\n"
     "    if self == nil then seen = false end\n"
     "  end\n"
     "  if seen then TestRecorder.Record('walked') end\n"
     "end\n"},
    // A unit made each frame is closed by finalizers while its own function
    // writes number keys on its table, renames it, writes a text attribute
    // with a number, reads self and hands a plain table stored under its
    // name to a library function: the engine holds it, or finds it again,
    // meanwhile.
    {"closed by a finalizer while the script works on it",
     "local function setk(t, k, v) t[k] = v end\n"
     "local function rename(t, name) t.Name = name end\n"
     "local function alias(t, v) t.AliasName = v end\n"
     "local function getself() return self.Name end\n"
     "Unit = {}\n"
     "function Unit.Poke()\n"
     "  local me = self\n"
     "  for i = 1, 30 do closer(me) end\n"
     "  for i = 1, 50 do\n"
     "    local name = 'Poked' .. F .. '_' .. i .. string.rep('p', 30)\n"
     "    pcall(setk, me, i + 0.5, i)\n"
     "    pcall(rename, me, name)\n"
     "    pcall(alias, me, i * 1000 + 0.25)\n"
     "    pcall(getself)\n"
     "    local t = {k = i}\n"
     "    rawset(_G, name, t)\n"
     "    pcall(KVUnitFactory.GetUnit, t)\n"
     "  end\n"
     "end\n"
     "function step()\n"
     "  local y = KVUnitFactory.CreateUnit('Unit')\n"
     "  y.Name = 'Victim' .. F .. string.rep('v', 30)\n"
     "  y.Poke()\n"
     "  TestRecorder.Record('walked')\n"
     "end\n",
     {"doesn't exist anymore"}},
    // A unit made each frame is closed by finalizers while its native
    // methods read their next argument, a number, as text (which allocates):
    // the natives go on with the unit's object, which outlives their call.
    {"closed by a finalizer while a native reads its next argument",
     "function step()\n"
     "  local y = KVUnitFactory.CreateUnit('Unit')\n"
     "  y.Name = 'Victim' .. F .. string.rep('v', 30)\n"
     "  local isClass, add, remove, copy =\n"
     "    y.IsClass, y.AddDelegateFunction, y.RemoveDelegateFunction, y.CopyAttributeToChildren\n"
     "  for i = 1, 30 do closer(y) end\n"
     "  for i = 1, 100 do\n"
     "    pcall(isClass, y, i + 0.5)\n"
     "    pcall(add, y, i + 0.5, Ctrl)\n"
     "    pcall(remove, y, i + 0.5)\n"
     "    pcall(copy, y, i + 0.5)\n"
     "  end\n"
     "  TestRecorder.Record('walked')\n"
     "end\n",
     {"doesn't exist anymore", "unknown class", "Unknown function delegate", "Invalid attribute name"}},
};

class KVLuaFinalizerGameTest : public ::testing::TestWithParam<Row> {};

TEST_P(KVLuaFinalizerGameTest, AUnitRenamedByAFinalizerWhileItsTextIsPushedKeepsPlaying) {
    const Row& row = GetParam();
    KVGameRig game;
    KVSceneUnitsWriter units;
    units.AddPlainUnit("Ctrl", 1);
    units.AddPlainUnit("WalkerWithALongEnoughName", 2);
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("game.lua", std::string(kShared) + row.script);
    ASSERT_TRUE(game.Start());
    constexpr int kFrames = 200;
    game.Step(kFrames);
    for (const std::string& error : game.ScriptErrors()) {
        bool told = false;
        for (const char* text : row.told) told = told || error.find(text) != std::string::npos;
        EXPECT_TRUE(told) << error;
    }
    // The finalizers ran, and Walker played every frame under its names.
    EXPECT_GT(std::stoi(game.Eval("n")), 20);
    EXPECT_EQ(game.Records(), std::vector<std::string>(size_t(kFrames), "walked"));
    EXPECT_EQ(game.Eval("KVUnitFactory.GetUnit(cur) ~= nil"), "true");
}

// A native run on a coroutine, left by a finalizer's error, has the binding
// back on the game's own stack: a native called later works on that stack,
// never on the coroutine's, which is collected.
TEST(KVLuaFinalizerErrorGameTest, ANativeLeftByAnErrorOnACoroutineLeavesTheBindingOnTheGamesStack) {
    KVGameRig game;
    KVSceneUnitsWriter units;
    units.AddPlainUnit("Ctrl", 1);
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("game.lua",
                     "F = 0\n"
                     "collectgarbage('setpause', 1)\n"
                     "collectgarbage('setstepmul', 100000)\n"
                     "Ctrl = {}\n"
                     "function Ctrl.OnUpdate()\n"
                     "  F = F + 1\n"
                     "  local f = coroutine.wrap(function()\n"
                     "    -- Made while the collector waits: they are finalized\n"
                     "    -- while the native makes its texts.\n"
                     "    collectgarbage('stop')\n"
                     "    for i = 1, 50 do\n"
                     "      local p = newproxy(true)\n"
                     "      getmetatable(p).__gc = function() error('finalizer error') end\n"
                     "    end\n"
                     "    collectgarbage('restart')\n"
                     "    for i = 1, 200 do KVUnitFactory.DoesUnitExist(i + 0.5) end\n"
                     "  end)\n"
                     "  TestRecorder.Record(tostring(pcall(f)))\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    KVLua* lua = KVLua::Instance();
    ASSERT_NE(lua, nullptr);
    lua_State* const own = lua->GetState();
    game.Step(20);
    EXPECT_EQ(lua->GetState(), own);
    // The finalizers' errors reached the coroutine's caller.
    EXPECT_EQ(game.Records(), std::vector<std::string>(20, "false"));
}

INSTANTIATE_TEST_SUITE_P(Table, KVLuaFinalizerGameTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

} // namespace

// Units whose names are those of globals Lua and the engine publish (a
// library, the unit metatable, "Application", "self", Lua's own functions
// and tables) or of a game's own value, in a level a game loads and
// unloads, and a unit renamed onto such a name at run time: each unit is
// reached and scripted through a table of its own, and neither its life
// nor its close takes the global from the game. Units stored in scene
// files, scripts as a game writes them, stepped by the core.
#include <gtest/gtest.h>

#include <string>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"

using namespace kvl;
using namespace kvtest;

namespace {

// Published by Lua and the engine before any script runs.
const char* const kNames[] = {"KVLog", "A0C4", "Application", "self", "print", "string"};

// What the game checks of its globals: each answer joined by spaces.
const char* const kScript =
    "level = 'scenes/level.kvl'\n"
    "score = 5\n"
    "Unit = Unit or {}\n"
    "-- (The unit named score finds the game's number as its table.)\n"
    "function Unit.OnUpdate() if type(self) == 'table' and self.Name == 'Tick' then ticks = (ticks or 0) + 1 end end\n"
    "function globals()\n"
    "  local out = {}\n"
    "  out[#out + 1] = type(KVLog) .. ':' .. type(KVLog.Log)\n"
    "  out[#out + 1] = type(print) .. ':' .. type(string) .. ':' .. string.format('%d', 7)\n"
    "  out[#out + 1] = tostring(score)\n"
    "  out[#out + 1] = tostring(Alfa.Name)\n"
    "  out[#out + 1] = tostring(KVUnitFactory.CreateUnit('Unit').Name ~= nil)\n"
    "  out[#out + 1] = tostring(rawget(_G, 'self'))\n"
    "  out[#out + 1] = type(Application)\n"
    "  return table.concat(out, ' ')\n"
    "end\n"
    "function names()\n"
    "  local out = {}\n"
    "  for _, n in ipairs({'KVLog', 'A0C4', 'Application', 'self', 'print', 'string'}) do\n"
    "    local u = unit(n)\n"
    "    out[#out + 1] = n .. '=' .. tostring(type(u) == 'table' and u.Name)\n"
    "  end\n"
    "  return table.concat(out, ' ')\n"
    "end\n";

const std::string kGlobals = "table:function function:table:7 5 Alfa true nil table";

TEST(KVReservedNamesGameTest, UnitsNamedLikePublishedGlobalsLeaveThemToTheGame) {
    KVSceneUnitsWriter main;
    main.AddPlainUnit("Tick", 0x7201);
    main.AddPlainUnit("Alfa", 0x7202);
    KVSceneUnitsWriter level;
    uint64_t uid = 0x7300;
    for (const char* name : kNames) level.AddPlainUnit(name, uid++);
    // And one named like a value of the game's own: the unit's name finds
    // that value, as every global named like a unit does, and the unit's
    // close leaves it.
    level.AddPlainUnit("score", uid++);
    KVGameRig game;
    game.AddScene("scenes/main.kvl", main.Scene(0x20004, KVGameRig::kProjectId));
    game.AddScene("scenes/level.kvl", level.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("game.lua", kScript);
    ASSERT_TRUE(game.Start());
    game.Step(3);
    // While the level lives, each unit is reached by its name through a
    // table of its own, and the globals stay as published.
    EXPECT_EQ(game.Eval("names()"),
              "KVLog=KVLog A0C4=A0C4 Application=Application self=self print=print string=string");
    EXPECT_EQ(game.Eval("globals()"), kGlobals);
    // A handler set on such a unit's table is its own, and runs.
    game.Run("unit('KVLog').OnUpdate = function() logTicks = (logTicks or 0) + 1 end");
    game.Step(2);
    EXPECT_NE(game.Eval("logTicks"), "nil");
    EXPECT_EQ(game.Eval("type(KVLog.OnUpdate)"), "nil");
    // "self" in the game's handlers is still the running unit.
    const int ticks = std::stoi(game.Eval("ticks or 0"));
    game.Step(2);
    EXPECT_GT(std::stoi(game.Eval("ticks or 0")), ticks);
    game.Run("KVFileManager.UnloadGroup(level)");
    game.Step(2);
    EXPECT_EQ(game.Eval("globals()"), kGlobals) << "after the level's units closed";
    const int after = std::stoi(game.Eval("ticks or 0"));
    game.Step(2);
    EXPECT_GT(std::stoi(game.Eval("ticks or 0")), after) << "the game's handlers stopped";
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A unit renamed onto such a name and back, then closed: its table goes
// with it, and the globals stay.
TEST(KVReservedNamesGameTest, AUnitRenamedOntoAPublishedNameAndBackKeepsItsTable) {
    KVSceneUnitsWriter main;
    main.AddPlainUnit("Alfa", 0x7401);
    KVGameRig game;
    game.AddScene("scenes/main.kvl", main.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("game.lua", kScript);
    ASSERT_TRUE(game.Start());
    game.Step(2);
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const std::string n = name;
        game.Run("u = KVUnitFactory.CreateUnit('Unit') u.Name = 'Mover' Mover.mark = 'kept'");
        game.Run("u.Name = '" + n + "'");
        EXPECT_EQ(game.Eval("unit('" + n + "').mark"), "kept");
        EXPECT_EQ(game.Eval("globals()"), kGlobals);
        game.Run("u.Name = 'Back'");
        EXPECT_EQ(game.Eval("Back.mark"), "kept");
        game.Run("u.Name = '" + n + "'");
        game.Run("KVUnitFactory.CloseUnit(u) u = nil");
        game.Step(2);
        EXPECT_EQ(game.Eval("globals()"), kGlobals);
        EXPECT_EQ(game.Eval("tostring(rawget(_G, 'Back'))"), "nil");
    }
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

} // namespace

// Units whose names are those of globals Lua and the engine publish (a
// library, the unit metatable, "Application", Lua's own functions and
// tables) or of a game's own value, in a level a game loads and unloads,
// and a unit renamed onto such a name and off it at run time: a unit may
// take such a table as its own while it lives, but neither its close nor
// its rename takes the global from the game. Units stored in scene files,
// scripts as a game writes them, stepped by the core.
#include <gtest/gtest.h>

#include <string>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"

using namespace kvl;
using namespace kvtest;

namespace {

const char* const kNames[] = {"KVLog", "A0C4", "Application", "print", "string", "log", "unit"};

// What the game checks of its globals: each answer joined by spaces.
const char* const kScript =
    "level = 'scenes/level.kvl'\n"
    "score = 5\n"
    "-- The unit KVLog takes the library's table: a handler written there runs.\n"
    "function KVLog.OnUpdate() logTicks = (logTicks or 0) + 1 end\n"
    "function globals()\n"
    "  local out = {}\n"
    "  out[#out + 1] = type(KVLog) .. ':' .. type(KVLog.Log)\n"
    "  out[#out + 1] = type(print) .. ':' .. type(string) .. ':' .. string.format('%d', 7)\n"
    "  out[#out + 1] = tostring(score)\n"
    "  out[#out + 1] = tostring(Alfa.Name)\n"
    "  out[#out + 1] = tostring(KVUnitFactory.CreateUnit('Unit').Name ~= nil)\n"
    "  out[#out + 1] = type(Application) .. ':' .. type(log) .. ':' .. type(unit)\n"
    "  return table.concat(out, ' ')\n"
    "end\n";

const std::string kGlobals = "table:function function:table:7 5 Alfa true table:function:function";

TEST(KVPublishedNamesGameTest, ALevelOfUnitsNamedLikePublishedGlobalsLeavesThemWhenItCloses) {
    KVSceneUnitsWriter main;
    main.AddPlainUnit("Alfa", 0x7202);
    KVSceneUnitsWriter level;
    uint64_t uid = 0x7300;
    for (const char* name : kNames) level.AddPlainUnit(name, uid++);
    // And one named like a value of the game's own.
    level.AddPlainUnit("score", uid++);
    KVGameRig game;
    game.AddScene("scenes/main.kvl", main.Scene(0x20004, KVGameRig::kProjectId));
    game.AddScene("scenes/level.kvl", level.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("game.lua", kScript);
    ASSERT_TRUE(game.Start());
    game.Step(3);
    EXPECT_EQ(game.Eval("globals()"), kGlobals);
    EXPECT_NE(game.Eval("logTicks"), "nil");
    // The unit string, which took Lua's string table, renamed onto another
    // published name and on: its values are its own, never the library's.
    game.Run("g = unit('string') g.Name = 'VideoPlayer' g = KVUnitFactory.GetUnit('VideoPlayer') g.v = 5");
    EXPECT_EQ(game.Eval("tostring(rawget(VideoPlayer, 'v')) .. ' ' .. g.v"), "nil 5");
    game.Run("g.Name = 'Boaty'");
    EXPECT_EQ(game.Eval("tostring(rawget(VideoPlayer, 'v')) .. ' ' .. Boaty.v"), "nil 5");
    EXPECT_EQ(game.Eval("globals()"), kGlobals);
    game.Run("KVFileManager.UnloadGroup(level)");
    game.Step(2);
    EXPECT_EQ(game.Eval("globals()"), kGlobals) << "after the level's units closed";
    // The library's table is the game's again: a missing key reads nil.
    EXPECT_EQ(game.Eval("tostring(KVLog.Missing)"), "nil");
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// Two units of one published name: when one is renamed away, or closes,
// the other answers under the name.
TEST(KVPublishedNamesGameTest, TheOtherUnitOfAPublishedNameAnswersWhenOneLeaves) {
    KVSceneUnitsWriter main;
    main.AddPlainUnit("Alfa", 0x7601);
    main.AddPlainUnit("table", 0x7602);
    main.AddPlainUnit("table", 0x7603);
    main.AddPlainUnit("string", 0x7604);
    KVSceneUnitsWriter level;
    level.AddPlainUnit("string", 0x7605);
    KVGameRig game;
    game.AddScene("scenes/main.kvl", main.Scene(0x20004, KVGameRig::kProjectId));
    game.AddScene("scenes/level.kvl", level.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("game.lua", kScript);
    ASSERT_TRUE(game.Start());
    game.Step(2);
    // One of two units named table renamed away: the other answers.
    game.Run("KVUnitFactory.GetUnit('table').Name = 'Boaty'");
    EXPECT_EQ(game.Eval("tostring(KVUnitFactory.GetUnit('table').Name) .. ' ' .. tostring(unit('table').Name)"),
              "table table");
    EXPECT_EQ(game.Eval("Boaty.Name"), "Boaty");
    // One of two units named string closes with its level: the other answers.
    game.Run("unit('string')");
    game.Run("KVFileManager.UnloadGroup(level)");
    game.Step(2);
    EXPECT_EQ(game.Eval("tostring(KVUnitFactory.GetUnit('string').Name) .. ' ' .. tostring(unit('string').Name)"),
              "string string");
    EXPECT_EQ(game.Eval("globals()"), kGlobals);
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A game of one stored unit, Alfa, and the game's script, two frames on.
bool StartWithAlfa(KVGameRig* game) {
    KVSceneUnitsWriter main;
    main.AddPlainUnit("Alfa", 0x7401);
    game->AddScene("scenes/main.kvl", main.Scene(0x20004, KVGameRig::kProjectId));
    game->WriteScript("game.lua", kScript);
    if (!game->Start()) return false;
    game->Step(2);
    return true;
}

TEST(KVPublishedNamesGameTest, AUnitRenamedOntoAPublishedNameAndOffLeavesTheGlobal) {
    KVGameRig game;
    ASSERT_TRUE(StartWithAlfa(&game));
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const std::string n = name;
        game.Run("u = KVUnitFactory.CreateUnit('Unit')");
        game.Run("u.Name = '" + n + "'");
        EXPECT_EQ(game.Eval("u.Name"), n);
        game.Run("u.Name = 'Back'");
        EXPECT_EQ(game.Eval("unit('Back').Name"), "Back");
        EXPECT_EQ(game.Eval("globals()"), kGlobals) << "renamed off";
        game.Run("u.Name = '" + n + "'");
        game.Run("KVUnitFactory.CloseUnit(u) u = nil");
        game.Step(2);
        EXPECT_EQ(game.Eval("globals()"), kGlobals) << "closed";
        EXPECT_EQ(game.Eval("tostring(rawget(_G, 'Back'))"), "nil");
    }
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A unit of the game's, with a handler and a value in its table, renamed
// through a published name and on to a name of its own: its table goes
// with it, its handler runs all along, and the global stays the game's.
TEST(KVPublishedNamesGameTest, AUnitRenamedThroughAPublishedNameKeepsItsTable) {
    KVGameRig game;
    ASSERT_TRUE(StartWithAlfa(&game));
    for (const char* name : {"print", "VideoPlayer", "string", "Application"}) {
        SCOPED_TRACE(name);
        const std::string n = name;
        game.Run("b = KVUnitFactory.CreateUnit('Unit') b.Name = 'Boat' b.Update = true ticks = 0\n"
                 "b.mark = 'kept' function b.OnUpdate() ticks = ticks + 1 end");
        game.Step(2);
        game.Run("b.Name = '" + n + "'");
        game.Step(2);
        EXPECT_EQ(game.Eval("b.mark .. ' ' .. tostring(rawequal(unit('" + n + "'), b))"), "kept true");
        const int before = std::stoi(game.Eval("ticks"));
        game.Step(2);
        EXPECT_GT(std::stoi(game.Eval("ticks")), before) << "under the published name";
        EXPECT_EQ(game.Eval("globals()"), kGlobals);
        game.Run("b.Name = 'Boat'");
        EXPECT_EQ(game.Eval("unit('Boat').mark .. ' ' .. tostring(rawequal(Boat, b))"), "kept true");
        const int back = std::stoi(game.Eval("ticks"));
        game.Step(2);
        EXPECT_GT(std::stoi(game.Eval("ticks")), back) << "back under a name of its own";
        game.Run("KVUnitFactory.CloseUnit(b) b = nil");
        game.Step(1);
        EXPECT_EQ(game.Eval("globals()"), kGlobals);
    }
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// Units named where no table of theirs can stand: a function of Lua's or
// the game's, an object the game made with a metatable, the globals table,
// and "self", which names the running unit. Each unit, stored or made and
// renamed at run time, gets a table of its own; its class handlers see it
// as self; the value stays the game's (an object's fields and handlers
// serve the unit as a table under its name does), and when the game clears
// the name the unit keeps its table.
TEST(KVPublishedNamesGameTest, AUnitNamedWhereNoTableCanStandGetsATableOfItsOwn) {
    const char* const names[] = {"print", "next", "_G", "self", "hello", "Vec"};
    KVSceneUnitsWriter main;
    uint64_t uid = 0x7700;
    main.AddPlainUnit("Alfa", uid++);
    for (const char* name : names) main.AddPlainUnit(name, uid++);
    const char* const script =
        "function hello() return 'hi' end\n"
        "Vec = setmetatable({}, {__index = function(t, k) return 'vec:' .. k end})\n"
        "seen = {}\n"
        "Unit = {}\n"
        "function Unit.OnUpdate() seen[self.Name] = (seen[self.Name] or 0) + 1 end\n"
        "-- What the game asks of a name: its unit's table, the unit's name\n"
        "-- through it, and whether its handler saw the unit as self.\n"
        "function check(n)\n"
        "  local u = unit(n)\n"
        "  return type(u) .. ':' .. tostring(type(u) == 'table' and u.Name) .. ':' .. tostring(seen[n] ~= nil)\n"
        "end\n"
        "function globals()\n"
        "  return type(print) .. ':' .. type(next) .. ':' .. tostring(_G._G == _G) .. ':' .. hello() ..\n"
        "    ':' .. tostring(rawget(_G, 'self')) .. ':' .. Vec.zz\n"
        "end\n";
    const std::string globals = "function:function:true:hi:nil:vec:zz";
    KVGameRig game;
    game.AddScene("scenes/main.kvl", main.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("game.lua", script);
    ASSERT_TRUE(game.Start());
    game.Step(3);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string n = name;
        EXPECT_EQ(game.Eval("check('" + n + "')"), "table:" + n + ":true");
        // Its table keeps what the game writes, and says which unit it is.
        game.Run("unit('" + n + "').mark = 'kept'");
        EXPECT_EQ(game.Eval("unit('" + n + "').mark .. ':' .. tostring(unit('" + n + "') == unit('" + n + "'))"),
                  "kept:true");
    }
    EXPECT_EQ(game.Eval("globals()"), globals);
    EXPECT_EQ(game.Eval("tostring(Alfa.Name) .. ':' .. tostring(seen.Alfa ~= nil)"), "Alfa:true");
    // A unit made at run time renamed onto each name, then off it and closed.
    for (const char* name : names) {
        SCOPED_TRACE(std::string("renamed onto ") + name);
        const std::string n = name;
        game.Run("b = KVUnitFactory.CreateUnit('Unit') b.Name = 'Boat' b.Update = true b.mark = 'boat'");
        game.Run("seen = {} b.Name = '" + n + "'");
        game.Step(2);
        EXPECT_EQ(game.Eval("b.Name .. ':' .. b.mark .. ':' .. tostring(seen['" + n + "'] ~= nil)"), n + ":boat:true");
        EXPECT_EQ(game.Eval("globals()"), globals);
        game.Run("b.Name = 'Boat'");
        EXPECT_EQ(game.Eval("tostring(rawequal(unit('Boat'), b)) .. ':' .. Boat.mark"), "true:boat");
        EXPECT_EQ(game.Eval("globals()"), globals);
        game.Run("b.Name = '" + n + "' KVUnitFactory.CloseUnit(b) b = nil");
        game.Step(1);
        EXPECT_EQ(game.Eval("globals()"), globals);
        EXPECT_EQ(game.Eval("check('" + n + "')"), "table:" + n + ":true") << "the stored unit still answers";
    }
    // What the game's object holds is read through the unit's table (raw,
    // never through the object's metatable), and written into it, as into
    // any table standing under a unit's name; its handlers run for the
    // unit as the handlers of a unit's own table do.
    EXPECT_EQ(game.Eval("rawget(Vec, 'mark') .. ':' .. tostring(rawget(unit('Vec'), 'mark'))"), "kept:nil");
    game.Run("function Vec.OnUpdate() objectRan = true end");
    game.Step(1);
    EXPECT_EQ(game.Eval("tostring(objectRan)"), "true");
    // The game clears the names and reads them: each unit answers with the
    // table it had.
    for (const char* name : {"hello", "print"}) {
        SCOPED_TRACE(std::string("cleared ") + name);
        const std::string n = name;
        game.Run(n + " = nil seen = {}");
        EXPECT_EQ(game.Eval("tostring(rawequal(" + n + ", unit('" + n + "'))) .. ':' .. " + n + ".mark"), "true:kept");
        game.Step(2);
        EXPECT_EQ(game.Eval("check('" + n + "')"), "table:" + n + ":true");
    }
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// Units of a class no script table is named after, whose only handlers
// are in their own tables kept aside (named self, or like a function of
// the game's): the handlers run, after the game clears the name and the
// flag is worked out again, and after a rename onto self.
TEST(KVPublishedNamesGameTest, AUnitWhoseOwnTableIsKeptAsideHearsItsOwnHandlers) {
    KVGameRig game;
    ASSERT_TRUE(StartWithAlfa(&game));
    game.Run("function hello() return 'hi' end\n"
             "ran = {}\n"
             "function made(name)\n"
             "  local u = KVUnitFactory.CreateUnit('Shape') u.Name = name u.Update = true\n"
             "  unit(name).OnUpdate = function() ran[name] = (ran[name] or 0) + 1 end\n"
             "  return u\n"
             "end\n"
             "made('self') greeter = made('hello') bee = made('bee')\n");
    auto heard = [&](const std::string& name) {
        game.Run("ran = {}");
        game.Step(2);
        return game.Eval("tostring(ran['" + name + "'])");
    };
    EXPECT_EQ(heard("self"), "2");
    EXPECT_EQ(heard("hello"), "2");
    // Cleared by the game, and the flag worked out again (a new alias).
    game.Run("hello = nil greeter.AliasName = 'Alfa' greeter.AliasName = ''");
    EXPECT_EQ(heard("hello"), "2");
    // Renamed onto self, its table goes aside with it.
    game.Run("bee.Name = 'self'");
    game.Run("ran = {}");
    game.Step(2);
    EXPECT_EQ(game.Eval("tostring(ran.bee)"), "2");
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

} // namespace

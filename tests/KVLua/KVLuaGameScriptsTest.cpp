// Scripts as games write them, played through the program's own frame:
// namespaces a game prepares before its scene, a plain table it stores
// under a unit's name or hands to a library function, "self" inside
// coroutines a unit's update starts, and colours taken apart and put
// together with the bit library. What the game sees comes back as its records and pixels.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "KVLua/KVLua.h"
#include "graphics/KVGraphic.h"
#include "support/KVGameRig.h"
#include "support/KVPakWriter.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVUnitRecordsWriter.h"
#include "units/KVUnit2D.h"
#include "units2d/KVUnitShape.h"
#include "units2d/KVUnitTimer.h"
#include "units3d/KVUnitCamera.h"

using namespace kvl;
using namespace kvtest;

namespace {

using Records = std::vector<std::string>;

// A game's scene: an active camera, then units of any class, given in
// order; uids from 1.
class Scene {
public:
    Scene() : m_records(&m_units) {
        Add({KVUnitCamera::kClassId, "Camera", "Camera", {KVStoredAttribute::Bool(KVUnitCamera::kActiveId, true)}});
    }
    void Add(KVUnitRecord record) {
        record.uid = ++m_uid;
        m_records.Add(record);
    }
    // A rectangle of class Shape in the column of 8 pixels at that place
    // across the 64 x 48 screen.
    void AddShape(const std::string& name, size_t column, uint32_t color) {
        Add({KVUnitShape::kClassId, "Shape", name,
             {KVStoredAttribute::Position(float(column * 8), 0.0f), KVStoredAttribute::Dimension(8, 48),
              KVStoredAttribute::Color(KVUnitShape::kColorId, color),
              KVStoredAttribute::Bool(KVUnitShape::kOnlyEditorId, false)}});
    }
    Bytes File() const { return m_units.Scene(0x20004, KVGameRig::kProjectId); }

private:
    KVSceneUnitsWriter m_units;
    KVUnitRecordsWriter m_records;
    uint64_t m_uid = 0;
};

// The game's one scene, its picture as large as the screen.
void Load(KVGameRig& game, const Scene& scene) {
    game.Properties().AddInteger(KVGraphic::kGameWidthId, game.Width());
    game.Properties().AddInteger(KVGraphic::kGameHeightId, game.Height());
    game.AddScene("scenes/main.kvl", scene.File());
}

// A scene of a unit "Director" and shapes in the columns 0, 1, ..., loaded
// as the game's one scene.
void LoadDirectorScene(KVGameRig& game, const std::vector<std::pair<std::string, uint32_t>>& shapes) {
    Scene scene;
    scene.Add({KVSceneUnitsWriter::kUnitClassId, "Unit", "Director", {}});
    for (size_t i = 0; i < shapes.size(); ++i) scene.AddShape(shapes[i].first, i, shapes[i].second);
    Load(game, scene);
}

// Pixels of that colour on the screen.
size_t CountColor(KVGameRig& game, uint32_t color) {
    const std::vector<uint32_t> screen = game.Screen();
    return size_t(std::count(screen.begin(), screen.end(), color));
}

// A game keeps its state in a fresh table named after a unit, and writes
// the unit's attributes through it. Each shape's table is replaced in the
// third frame, and each is met by the engine by name in its own way:
// its update, a lookup, the factory library's lookup, the table itself
// handed to a library function (a read through a kept table of the unit
// before that leaves it as it is), a script-made unit's first update, a
// timer's event. From then on
// what the script wrote reaches the unit (the shapes vanish), the
// table's own values stay, the unit's attributes read through it, and
// later writes reach the unit too (the shapes come back).
TEST(KVLuaGameScriptsTest, ATableAGameStoresUnderAUnitsNameWritesThroughToTheUnit) {
    Scene scene;
    scene.Add({KVSceneUnitsWriter::kUnitClassId, "Unit", "Director", {}});
    const char* shapes[] = {"Walker", "Looked", "Fetched", "Kept"};
    const uint32_t colors[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    for (size_t i = 0; i < 4; ++i) scene.AddShape(shapes[i], i, colors[i]);
    scene.Add({KVUnitTimer::kClassId, "Timer", "Clock",
               {KVStoredAttribute::Floats(KVUnitTimer::kTimeId, {0.1f}), KVStoredAttribute::Bool(KVUnitTimer::kLoopId, false),
                KVStoredAttribute::Bool(KVUnitTimer::kAutoplayId, true)}});

    KVGameRig game;
    Load(game, scene);
    game.WriteScript("game.lua",
                     "Walker = {}\n"
                     "function Walker.OnUpdate() end\n"
                     "Clock = {}\n"
                     "local kept\n"
                     "Director = {frame = 0}\n"
                     "function Director.OnUpdate(dt)\n"
                     "  Director.frame = Director.frame + 1\n"
                     "  local f = Director.frame\n"
                     "  if f == 1 then\n"
                     "    kept = Kept\n"
                     "  elseif f == 3 then\n"
                     "    for _, name in ipairs({'Walker', 'Looked', 'Fetched', 'Kept'}) do\n"
                     "      local t = {lives = 3}\n"
                     "      _G[name] = t\n"
                     "      t.Visible = false\n"
                     "      t.Rotation = 1.5\n"
                     "    end\n"
                     "    function Walker.OnUpdate() TestRecorder.Record('walker:' .. tostring(Walker.Name)) end\n"
                     "    Clock = {}\n"
                     "    function Clock.OnTimeOut() TestRecorder.Record('clock:' .. tostring(Clock.Name)) end\n"
                     "    local u = KVUnitFactory.CreateUnit('Unit')\n"
                     "    u.Name = 'Runner'\n"
                     "    Runner = {steps = 0}\n"
                     "    function Runner.OnUpdate() Runner.steps = Runner.steps + 1 end\n"
                     "  elseif f == 4 then\n"
                     "    local looked = unit('Looked')\n"
                     "    local fetched = KVUnitFactory.GetUnit('Fetched')\n"
                     "    local lives = kept.lives\n"
                     "    TestRecorder.Record('kept:' .. lives .. ':' .. tostring(rawget(Kept, 'Visible')) .. ':' ..\n"
                     "                        tostring(Kept.Name))\n"
                     "  elseif f == 5 then\n"
                     "    KVInput.RegisterListener(Kept, 'touch_down')\n"
                     "  elseif f == 8 then\n"
                     "    for _, name in ipairs({'Walker', 'Looked', 'Fetched', 'Kept'}) do\n"
                     "      local t = _G[name]\n"
                     "      TestRecorder.Record(name .. ':' .. tostring(t.Name) .. ':' .. t.lives .. ':' ..\n"
                     "                          tostring(rawget(t, 'Visible')) .. ':' .. tostring(rawget(t, 'Rotation')))\n"
                     "    end\n"
                     "    TestRecorder.Record('runner:' .. tostring(Runner.steps > 0) .. ':' .. Runner.Name)\n"
                     "  elseif f == 9 then\n"
                     "    for _, t in ipairs({Walker, Looked, Fetched, Kept}) do\n"
                     "      t.Visible = true\n"
                     "      t.Rotation = 0\n"
                     "    end\n"
                     "  end\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    // A shape of 8 x 48 pixels.
    const size_t whole = 8 * 48;
    for (uint32_t color : colors) EXPECT_EQ(CountColor(game, color), whole) << std::hex << color;
    game.Step(6);
    for (uint32_t color : colors) EXPECT_EQ(CountColor(game, color), 0u) << std::hex << color;
    for (const char* name : {"Walker", "Looked", "Fetched", "Kept"}) {
        SCOPED_TRACE(name);
        auto* shape = dynamic_cast<KVUnit2D*>(game.Find(name));
        ASSERT_NE(shape, nullptr);
        EXPECT_FALSE(shape->IsVisible());
        EXPECT_FLOAT_EQ(shape->GetRotation(), 1.5f);
    }
    const Records& records = game.Records();
    for (const char* expected : {"walker:Walker", "clock:Clock", "kept:3:false:nil", "Walker:Walker:3:nil:nil",
                                        "Looked:Looked:3:nil:nil", "Fetched:Fetched:3:nil:nil",
                                        "Kept:Kept:3:nil:nil", "runner:true:Runner"})
        EXPECT_NE(std::find(records.begin(), records.end(), expected), records.end()) << expected;
    game.Step(2);
    for (uint32_t color : colors) EXPECT_EQ(CountColor(game, color), whole) << std::hex << color;
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A game prepares unit namespaces in its scripts before the scene loads,
// with keys named like the units' attributes: "Hero" as a plain table,
// "Guard" made with KVLua.CreateNamespace, "Shape001" for the unit a script
// makes at run time. Each unit binds its namespace as it is: every key
// stays, no attribute is touched (nothing reaches loglua.txt), and the
// units are still updated and drawn. A table stored under the name of a
// unit that exists ("Late") is written through to it, its own keys kept.
TEST(KVLuaGameScriptsTest, ANamespaceAScriptPreparesBeforeItsUnitKeepsEveryKey) {
    Scene scene;
    scene.Add({KVSceneUnitsWriter::kUnitClassId, "Unit", "Director", {}});
    scene.AddShape("Hero", 0, 0xFFFF0000u);
    scene.AddShape("Guard", 1, 0xFF00FF00u);
    scene.AddShape("Late", 2, 0xFF0000FFu);

    KVGameRig game;
    game.Config("Script", "LogOnDisk=1");
    Load(game, scene);
    game.WriteScript("app.lua",
                     "Hero = {speed = 4}\n"
                     "function Hero.Update(dt) return \"helper\" end\n"
                     "Hero.Index = 7\n"
                     "Hero.Layer = \"front\"\n"
                     "Hero.Type = \"boss\"\n"
                     "Hero.Class = \"warrior\"\n"
                     "Hero.State = \"idle\"\n");
    game.WriteScript("namespaces.lua",
                     "KVLua.CreateNamespace('Guard')\n"
                     "Guard.speed = 5\n"
                     "function Guard.Update(dt) return 'guard' end\n"
                     "Guard.Index = 8\n"
                     "Guard.Type = 'boss'\n"
                     "Guard.Class = 'knight'\n"
                     "Shape001 = {speed = 6}\n"
                     "function Shape001.Update(dt) return 'made' end\n"
                     "Shape001.Index = 9\n"
                     "Shape001.Layer = 'front'\n"
                     "Shape001.Type = 'boss'\n");
    game.WriteScript("shapes.lua",
                     "updates = {}\n"
                     "Shape = {}\n"
                     "function Shape.OnUpdate(dt) updates[self.Name] = (updates[self.Name] or 0) + 1 end\n"
                     "Director = {frame = 0}\n"
                     "function Director.OnUpdate()\n"
                     "  Director.frame = Director.frame + 1\n"
                     "  if Director.frame == 1 then\n"
                     "    KVUnitFactory.CreateUnit('Shape')\n"
                     "    Late = {lives = 3}\n"
                     "    Late.Visible = false\n"
                     "  end\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(5);
    EXPECT_EQ(game.Eval("Hero.Update(0.1)"),
              "helper");
    EXPECT_EQ(game.Eval("table.concat({Hero.speed, Hero.Index, Hero.Layer, Hero.Type, Hero.Class, Hero.State}, ' ')"),
              "4 7 front boss warrior idle");
    EXPECT_EQ(game.Eval("table.concat({Guard.Update(), Guard.speed, Guard.Index, Guard.Type, Guard.Class}, ' ')"),
              "guard 5 8 boss knight");
    EXPECT_EQ(game.Eval("table.concat({Shape001.Update(), Shape001.speed, Shape001.Index, Shape001.Layer, "
                        "Shape001.Type}, ' ')"),
              "made 6 9 front boss");
    for (const char* name : {"Hero", "Guard", "Shape001"}) {
        SCOPED_TRACE(name);
        const std::string n = name;
        EXPECT_EQ(game.Eval(n + ".Name .. ' ' .. tostring(rawequal(unit('" + n + "'), " + n + "))"), n + " true");
        KVUnit* shape = game.Find(name);
        ASSERT_NE(shape, nullptr);
        EXPECT_NE(shape->GetFlags() & KVUNIT_UPDATE, 0u);
        EXPECT_EQ(game.Eval("updates." + n + " >= 3"), "true");
    }
    const size_t whole = 8 * 48;
    EXPECT_EQ(CountColor(game, 0xFFFF0000u), whole);
    EXPECT_EQ(CountColor(game, 0xFF00FF00u), whole);
    // Stored after its unit existed: written through when the unit is met.
    EXPECT_EQ(CountColor(game, 0xFF0000FFu), 0u);
    EXPECT_EQ(game.Eval("Late.lives .. ' ' .. Late.Name .. ' ' .. tostring(rawget(Late, 'Visible'))"), "3 Late nil");
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    EXPECT_EQ(game.ReadText("loglua.txt"), "");
}

// A spawner prepares the namespaces of units it will name: a plain table,
// or one made with KVLua.CreateNamespace, each with an update of its own
// and keys named like attributes. The unit named onto it takes it as it is,
// whether made at run time and then named, renamed from the scene, or
// copied and then named: its prepared keys and update are the unit's, what
// the unit's table held before joins them (the prepared value of a key
// wins), the name it had is free again, and the table the script kept of
// the unit reads and writes the namespace. The copied template keeps its
// own table.
TEST(KVLuaGameScriptsTest, ANamespaceASpawnerPreparesBecomesTheUnitItNames) {
    KVGameRig game;
    LoadDirectorScene(game, {{"Door", 0xFFFF0000u}, {"Tmpl", 0xFF00FF00u}});
    const char* names[] = {"Enmy", "Foe", "Cop", "Guard"};
    std::string prepared;
    for (const std::string n : names) {
        prepared += n == "Guard" ? "KVLua.CreateNamespace('Guard')\nGuard.hp = 10\nGuard.Layer = 'front'\n"
                                 : n + " = {hp = 10, Layer = 'front'}\n";
        prepared += "function " + n + ".OnUpdate(dt)\n  " + n + ".ran = (" + n + ".ran or 0) + 1\n  if " + n +
                    ".ran == 2 then " + n + ".Visible = false end\nend\n";
    }
    game.WriteScript("prepared.lua", prepared);
    game.WriteScript("spawner.lua",
                     "held, old = {}, {}\n"
                     "local function name(u, n) held[n] = u old[n] = u.Name u.speed = 2 u.hp = 1 u.Name = n end\n"
                     "Director = {frame = 0}\n"
                     "function Director.OnUpdate()\n"
                     "  Director.frame = Director.frame + 1\n"
                     "  if Director.frame ~= 1 then return end\n"
                     "  name(KVUnitFactory.CreateUnit('Shape'), 'Enmy')\n"
                     "  name(Door, 'Foe')\n"
                     "  Tmpl.mark = 'template'\n"
                     "  name(KVUnitFactory.CopyUnit(Tmpl), 'Cop')\n"
                     "  name(KVUnitFactory.CreateUnit('Shape'), 'Guard')\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(6);
    for (const std::string n : names) {
        SCOPED_TRACE(n);
        EXPECT_EQ(game.Eval("table.concat({tostring(" + n + ".hp), " + n + ".Layer, tostring(" + n + ".speed), " + n +
                            ".Name, tostring(" + n + ".ran >= 3), tostring(rawequal(unit('" + n + "'), " + n +
                            ")), tostring(rawget(_G, old." + n + "))}, ' ')"),
                  "10 front 2 " + n + " true true nil");
        game.Run("held." + n + ".extra = 5");
        EXPECT_EQ(game.Eval("table.concat({held." + n + ".hp, held." + n + ".speed, tostring(held." + n + " == " + n +
                            "), held." + n + ".Name, " + n + ".extra}, ' ')"),
                  "10 2 true " + n + " 5");
        auto* shape = dynamic_cast<KVUnit2D*>(game.Find(n));
        ASSERT_NE(shape, nullptr);
        EXPECT_FALSE(shape->IsVisible());
    }
    EXPECT_EQ(game.Eval("Tmpl.mark .. ' ' .. Tmpl.Name .. ' ' .. tostring(rawget(Tmpl, 'hp'))"), "template Tmpl nil");
    EXPECT_EQ(CountColor(game, 0xFFFF0000u), 0u);
    EXPECT_EQ(CountColor(game, 0xFF00FF00u), size_t(8 * 48));
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A unit updated for a while without an "OnUpdate" is not asked for one
// again while its table stays the same; a unit that takes a new table,
// frames after it was made, is asked again: a scene unit renamed onto a
// prepared namespace, a unit made and a copy made, each named onto one
// later, a unit whose table a script replaced (met when the script looks
// the unit up). Each prepared update hides its unit.
TEST(KVLuaGameScriptsTest, AUnitThatTakesANewTableLateIsAskedForItsUpdateAgain) {
    KVGameRig game;
    LoadDirectorScene(game, {{"Door", 0xFFFF0000u}, {"Tmpl", 0xFF00FF00u}, {"Swap", 0xFF0000FFu},
                             {"Kept", 0xFFFFFF00u}});
    std::string prepared = "Kept = {}\n";
    for (const std::string n : {"Prep", "Late", "Copd", "Swap"})
        prepared += "function prepare_" + n + "(t)\n  function t.OnUpdate()\n    " + n + ".ran = (" + n +
                    ".ran or 0) + 1\n    " + n + ".Visible = false\n  end\n  return t\nend\n";
    game.WriteScript("prepared.lua", prepared + "Prep = prepare_Prep({})\nLate = prepare_Late({})\n"
                                                "Copd = prepare_Copd({})\n");
    game.WriteScript("director.lua",
                     "Director = {frame = 0}\n"
                     "function Director.OnUpdate()\n"
                     "  Director.frame = Director.frame + 1\n"
                     "  if Director.frame == 1 then\n"
                     "    made = KVUnitFactory.CreateUnit('Shape')\n"
                     "    copy = KVUnitFactory.CopyUnit(Tmpl)\n"
                     "  elseif Director.frame == 4 then\n"
                     "    Door.Name = 'Prep'\n"
                     "    made.Name = 'Late'\n"
                     "    copy.Name = 'Copd'\n"
                     "    Swap = prepare_Swap({})\n"
                     "    KVUnitFactory.GetUnit('Swap')\n"
                     "    function Kept.OnUpdate() Kept.ran = true end\n"
                     "  end\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(10);
    for (const char* name : {"Prep", "Late", "Copd", "Swap"}) {
        SCOPED_TRACE(name);
        const std::string n = name;
        EXPECT_EQ(game.Eval("tostring(" + n + ".ran and " + n + ".ran >= 3) .. ' ' .. " + n + ".Name"), "true " + n);
        auto* shape = dynamic_cast<KVUnit2D*>(game.Find(name));
        ASSERT_NE(shape, nullptr);
        EXPECT_FALSE(shape->IsVisible());
    }
    EXPECT_EQ(game.Eval("tostring(Kept.ran)"), "nil");
    EXPECT_EQ(CountColor(game, 0xFFFF0000u), 0u);
    EXPECT_EQ(CountColor(game, 0xFF0000FFu), 0u);
    EXPECT_EQ(CountColor(game, 0xFFFFFF00u), size_t(8 * 48));
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A script stores a unit's table under a second name; a unit that takes
// that name later, loaded with a group or made and named, leaves the table
// to its unit and gets one of its own: the first unit keeps its name, the
// table a script holds of it still reaches it, and each name reaches its
// own unit.
TEST(KVLuaGameScriptsTest, ATableStoredUnderAnotherNameStaysItsUnitsWhenAUnitTakesThatName) {
    KVGameRig game;
    LoadDirectorScene(game, {{"Door", 0xFFFF0000u}});
    KVSceneUnitsWriter extra;
    KVUnitRecordsWriter records(&extra);
    KVUnitRecord ghost{KVUnitShape::kClassId, "Shape", "Ghst", {}};
    ghost.uid = 100;
    records.Add(ghost);
    game.AddScene("scenes/extra.kvl", extra.Scene(0x20004, KVGameRig::kProjectId), false);
    game.WriteScript("director.lua",
                     "Director = {frame = 0}\n"
                     "function Director.OnUpdate()\n"
                     "  Director.frame = Director.frame + 1\n"
                     "  if Director.frame ~= 1 then return end\n"
                     "  door = Door\n"
                     "  Ghst = Door\n"
                     "  Made = Door\n"
                     "  KVFileManager.LoadGroup('scenes/extra.kvl')\n"
                     "  KVUnitFactory.CreateUnit('Shape').Name = 'Made'\n"
                     "  door.Rotation = 0.5\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    EXPECT_EQ(game.Eval("table.concat({door.Name, Door.Name, Ghst.Name, Made.Name, "
                        "KVUnitFactory.GetUnit('Door').Name, KVUnitFactory.GetUnit('Ghst').Name}, ' ')"),
              "Door Door Ghst Made Door Ghst");
    EXPECT_EQ(game.Eval("tostring(rawequal(door, Door)) .. ' ' .. tostring(rawequal(door, Ghst)) .. ' ' .. "
                        "tostring(rawequal(door, Made))"),
              "true false false");
    ASSERT_NE(game.Find("Ghst"), nullptr);
    EXPECT_EQ(game.Eval("Door.Rotation .. ' ' .. Ghst.Rotation"), "0.5 0");
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A plain table stored under a unit's name, handed straight to a library
// function, is that unit: the input library's listener, the factory's
// lookup and its close all take it, as they take a namespace made with
// KVLua.CreateNamespace. A plain table that names no unit is still refused.
TEST(KVLuaGameScriptsTest, APlainTableHandedToALibraryFunctionIsItsUnit) {
    KVGameRig game;
    LoadDirectorScene(game, {{"Hero", 0xFFFF0000u}, {"Guard", 0xFF00FF00u}});
    game.WriteScript("director.lua",
                     "KVLua.CreateNamespace('Guard')\n"
                     "Director = {frame = 0}\n"
                     "function Director.OnUpdate()\n"
                     "  Director.frame = Director.frame + 1\n"
                     "  if Director.frame ~= 1 then return end\n"
                     "  Hero = {lives = 3}\n"
                     "  KVInput.RegisterListener(Hero, 'touch_down')\n"
                     "  local found = KVUnitFactory.GetUnit(Hero)\n"
                     "  TestRecorder.Record('hero ' .. tostring(rawequal(found, Hero)) .. ' ' .. Hero.lives .. ' ' ..\n"
                     "                      tostring(Hero.Name))\n"
                     "  TestRecorder.Record('guard ' .. tostring(rawequal(KVUnitFactory.GetUnit(Guard), Guard)))\n"
                     "  KVInput.RegisterListener(Guard, 'touch_down')\n"
                     "  local kite = KVUnitFactory.CreateUnit('Shape')\n"
                     "  kite.Name = 'Kite'\n"
                     "  Kite = {lives = 3}\n"
                     "  KVUnitFactory.CloseUnit(Kite)\n"
                     "  Stray = {lives = 3}\n"
                     "  KVInput.RegisterListener(Stray, 'touch_down')\n"
                     "  TestRecorder.Record('stray ' .. tostring(KVUnitFactory.GetUnit(Stray)))\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(3);
    EXPECT_EQ(game.Records(), (Records{"hero true 3 Hero", "guard true", "stray nil"}));
    EXPECT_EQ(game.Find("Kite"), nullptr);
    ASSERT_EQ(game.ScriptErrors().size(), 1u);
    EXPECT_NE(game.ScriptErrors()[0].find("Bad or missing argument (Arg #1)"), std::string::npos)
        << game.ScriptErrors()[0];
}

// Units of one class share a script whose update starts a coroutine; in it
// the unit calls another unit's function, then goes on with "self": once the
// call returns, and after each yield, "self" is the unit that started the
// coroutine again. One unit uses coroutine.create and resume, the other
// coroutine.wrap; each paints itself once its coroutine is done.
TEST(KVLuaGameScriptsTest, SelfInACoroutineAUnitsUpdateStartsIsThatUnitAfterEachCall) {
    Scene scene;
    scene.Add({KVSceneUnitsWriter::kUnitClassId, "Unit", "Target", {}});
    scene.AddShape("Red", 0, 0xFFFF0000u);
    scene.AddShape("Blue", 1, 0xFF0000FFu);

    KVGameRig game;
    Load(game, scene);
    game.WriteScript("units.lua",
                     "Unit = {}\n"
                     "function Unit.Hit(by) TestRecorder.Record(self.Name .. ' hit by ' .. by) end\n");
    game.WriteScript("shapes.lua",
                     "Shape = {}\n"
                     "function Shape.OnUpdate(dt)\n"
                     "  if not self.brain then\n"
                     "    local paint = self.Name == 'Red' and 0xFF00FF00 or 0xFFFFFF00\n"
                     "    local function body()\n"
                     "      Target.Hit(self.Name)\n"
                     "      TestRecorder.Record('back:' .. self.Name)\n"
                     "      coroutine.yield()\n"
                     "      TestRecorder.Record('resumed:' .. self.Name)\n"
                     "      Target.Hit(self.Name)\n"
                     "      self.Color = paint\n"
                     "      TestRecorder.Record('done:' .. self.Name)\n"
                     "    end\n"
                     "    if self.Name == 'Red' then\n"
                     "      local co = coroutine.create(body)\n"
                     "      self.brain = function() assert(coroutine.resume(co)) end\n"
                     "    else\n"
                     "      self.brain = coroutine.wrap(body)\n"
                     "    end\n"
                     "    self.steps = 0\n"
                     "  end\n"
                     "  self.steps = self.steps + 1\n"
                     "  if self.steps <= 2 then self.brain() end\n"
                     "  TestRecorder.Record('update:' .. self.Name)\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(4);
    // Each unit's own records, in order (the two units take turns).
    for (const char* name : {"Red", "Blue"}) {
        SCOPED_TRACE(name);
        const std::string n = name;
        Records own;
        for (const std::string& r : game.Records())
            if (r.size() >= n.size() && r.compare(r.size() - n.size(), n.size(), n) == 0) own.push_back(r);
        EXPECT_EQ(own, (Records{"Target hit by " + n, "back:" + n, "update:" + n, "resumed:" + n,
                                "Target hit by " + n, "done:" + n, "update:" + n, "update:" + n, "update:" + n}));
    }
    const size_t whole = 8 * 48;
    EXPECT_EQ(CountColor(game, 0xFF00FF00u), whole);
    EXPECT_EQ(CountColor(game, 0xFFFFFF00u), whole);
    EXPECT_EQ(game.Eval("rawget(Target, 'Color')"), "nil");
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A game takes colours apart and puts them together with the bit library:
// each shape's stored colour, read back as 0 to 2^32 - 1, is split into its
// channels and written again with red and blue swapped, and colours the
// script writes (some from 2^31 up, one as a negative number) read back
// channel by channel.
TEST(KVLuaGameScriptsTest, EveryChannelOfEveryColourComesThroughTheBitLibrary) {
    const uint32_t colors[] = {0xFFFF0000u, 0xFF123456u, 0xFFFFFFFFu, 0xFF80FF01u, 0xFF00007Fu};
    Scene scene;
    scene.Add({KVSceneUnitsWriter::kUnitClassId, "Unit", "Painter", {}});
    for (size_t i = 0; i < 5; ++i) scene.AddShape("S" + std::to_string(i), i, colors[i]);
    scene.AddShape("Spare", 5, 0xFF000000u);

    KVGameRig game;
    Load(game, scene);
    game.WriteScript("painter.lua",
                     "local A = KVArith\n"
                     "function Channels(c)\n"
                     "  return A.RShift(c, 24), A.And(A.RShift(c, 16), 0xFF), A.And(A.RShift(c, 8), 0xFF), A.And(c, 0xFF)\n"
                     "end\n"
                     "function Text(c)\n"
                     "  local a, r, g, b = Channels(c)\n"
                     "  return a .. ' ' .. r .. ' ' .. g .. ' ' .. b\n"
                     "end\n"
                     "Painter = {}\n"
                     "function Painter.OnUpdate()\n"
                     "  if Painter.done then return end\n"
                     "  Painter.done = true\n"
                     "  for i = 0, 4 do\n"
                     "    local shape = unit('S' .. i)\n"
                     "    local c = shape.Color.value\n"
                     "    TestRecorder.Record('S' .. i .. ' ' .. Text(c))\n"
                     "    local a, r, g, b = Channels(c)\n"
                     "    shape.Color = A.Or(A.Or(A.LShift(a, 24), A.LShift(b, 16)), A.Or(A.LShift(g, 8), r))\n"
                     "  end\n"
                     "  for _, c in ipairs({0x80FF00FF, 0x7FFFFFFF, 0x00000000, 0xFFFFFFFF, -16777216, 0x01020304}) do\n"
                     "    Spare.Color = c\n"
                     "    TestRecorder.Record('spare ' .. Text(Spare.Color.value))\n"
                     "  end\n"
                     "  Spare.Color = 0xFF000000\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    Records expected;
    for (size_t i = 0; i < 5; ++i) {
        const uint32_t c = colors[i];
        expected.push_back("S" + std::to_string(i) + " " + std::to_string(c >> 24) + " " +
                           std::to_string((c >> 16) & 0xFFu) + " " + std::to_string((c >> 8) & 0xFFu) + " " +
                           std::to_string(c & 0xFFu));
    }
    for (const char* spare : {"128 255 0 255", "127 255 255 255", "0 0 0 0", "255 255 255 255", "255 0 0 0",
                              "1 2 3 4"})
        expected.push_back(std::string("spare ") + spare);
    EXPECT_EQ(game.Records(), expected);
    // Each shape shows its colour with red and blue swapped.
    const size_t whole = 8 * 48;
    for (uint32_t c : colors) {
        const uint32_t swapped = (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
        EXPECT_EQ(CountColor(game, swapped), whole) << std::hex << swapped;
    }
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// Lua keeps only the tail of a long file name. A broken script the game
// includes from outside its project directory, whose kept tail starts as
// the project directory ends ("assets/", "ets/", "/"), is reported under
// its own name or its tail, never under a file of the project that is
// not there; one inside the project whose tail starts in the project's
// directory is reported under its whole name.
TEST(KVLuaGameScriptsTest, AnErrorInALongNamedScriptNamesTheFileThatHasIt) {
    KVGameRig game;
    LoadDirectorScene(game, {});
    std::vector<std::string> paths;
    std::string includes;
    for (size_t n = 1; n <= 90; ++n) {
        const std::string folder = std::string(n, 'y');
        paths.push_back(game.Directory() + "/elsewhere/assets/" + folder + "/x.lua");
        paths.push_back(game.Root() + folder + "/z.lua");
        game.WriteText(folder + "/z.lua", "local = 1\n");
        std::filesystem::create_directories(std::filesystem::path(paths[paths.size() - 2]).parent_path());
        std::ofstream(paths[paths.size() - 2]) << "local = 1\n";
        includes += "  KVLua.Include('" + paths[paths.size() - 2] + "')\n  KVLua.Include('" + paths.back() + "')\n";
    }
    game.WriteScript("game.lua", "Director = {}\nfunction Director.OnUpdate()\n  Director.OnUpdate = nil\n" +
                                     includes + "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    const std::vector<std::string>& errors = game.ScriptErrors();
    ASSERT_EQ(errors.size(), paths.size());
    const std::string near = ":1: '<name>' expected near '='";
    size_t restored = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Said where the game's script included it, unless whole.
        std::string text = errors[i];
        const std::string at = game.Root() + "script/game.lua:" + std::to_string(4 + i) + ":";
        if (text.compare(0, at.size(), at) == 0) text.erase(0, at.size());
        ASSERT_NE(text.find(near), std::string::npos) << errors[i];
        const std::string named = text.substr(0, text.find(near));
        const std::string& path = paths[i];
        const bool tail = named.compare(0, 3, "...") == 0 && path.size() >= named.size() - 3 &&
                          path.compare(path.size() - (named.size() - 3), std::string::npos, named, 3) == 0;
        EXPECT_TRUE(named == path || tail) << errors[i];
        if (i % 2 == 1 && named == path && text.size() == errors[i].size()) ++restored;
    }
    // Names Lua shortened whose tail starts in the project's directory.
    EXPECT_GT(restored, 10u);
}


// A game ships its scripts in a pak loaded with the project (stored and
// compressed) and includes one from outside the project whose name holds
// "app.lua:1:", the name of a script of the game and a line. Errors in
// each, long after the pak has been let go, name the file that has them,
// and reporting them opens no file.
TEST(KVLuaGameScriptsTest, AnErrorInAShippedOrStrangelyNamedScriptNamesItsOwnFile) {
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "stored");
        KVGameRig game;
        LoadDirectorScene(game, {});
        game.Config("Pak", "LogUnpackedFiles=1");
        // Long enough to be shortened, short enough that the tail Lua keeps
        // starts in the project's directory.
        const std::string shipped = "script/pakdir/some/long/folder/frompak.lua";
        KVPakWriter pak;
        pak.Add(shipped, "function Broken()\n  local z\n  z()\nend\n");
        pak.Add("script/app.lua", "Director = {frame = 0}\n"
                                  "function Director.OnUpdate()\n"
                                  "  Director.frame = Director.frame + 1\n"
                                  "  if Director.frame == 3 then pcall(Broken) Broken() end\n"
                                  "  if Director.frame == 4 then KVLua.Include(Outside) Strange() end\n"
                                  "end\n");
        game.AddPak("scripts", pak, compressed, true);
        const std::string outside = game.Directory() + "/elsewhere/assets/script/app.lua:1:/" +
                                    std::string(26, 'b') + ".lua";
        std::filesystem::create_directories(std::filesystem::path(outside).parent_path());
        std::ofstream(outside) << "function Strange()\n  error('strange')\nend\n";
        game.WriteScript("outside.lua", "Outside = '" + outside + "'\n");
        ASSERT_TRUE(game.Start());
        game.Step(2);
        // Opening a file is logged: the game's scripts, opened as it
        // loaded, are not opened again.
        const auto opened = [&] {
            return game.CountLog("Unpacked file: " + game.Root() + shipped) +
                   game.CountLog("Unpacked file: " + game.Root() + "script/app.lua");
        };
        const size_t before = opened();
        game.Step(3);
        const std::vector<std::string>& errors = game.ScriptErrors();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], game.Root() + shipped + ":3: attempt to call local 'z' (a nil value)");
        // Under its tail, never under the game's app.lua.
        const std::string& strange = errors[1];
        ASSERT_EQ(strange.compare(0, 3, "..."), 0) << strange;
        ASSERT_GT(strange.size(), 14u);
        EXPECT_EQ(strange.substr(strange.size() - 11), ":2: strange") << strange;
        const std::string named = strange.substr(3, strange.size() - 14);
        EXPECT_EQ(outside.compare(outside.size() - named.size(), std::string::npos, named), 0) << strange;
        EXPECT_EQ(opened(), before);
    }
}


// Two scripts the game ran whose names end alike, as far as Lua keeps
// them: the project's own and a copy of the same layout outside it, which
// the game includes, runs with dofile or loads with loadfile. An error in
// the copy names neither as the other: Lua's tail stays, as it does for a
// file outside the project that the project's directory cannot rebuild,
// though the project holds a file of that tail it never ran.
TEST(KVLuaGameScriptsTest, AnErrorInOneOfTwoScriptsNamedAlikeNamesNeitherAsTheOther) {
    for (const char* run : {"KVLua.Include('%s')", "dofile('%s')", "loadfile('%s')()"}) {
        SCOPED_TRACE(run);
        KVGameRig game;
        LoadDirectorScene(game, {});
        // Longer than the tail Lua keeps.
        const std::string folder = "a-folder-of-the-game-named-at-length-by-its-makers-who-like-long-names";
        const std::string inProject = "script/" + folder + "/inc.lua";
        game.WriteText(inProject, "Own = true\n");
        game.WriteText("data/" + folder + "/lone.lua", "Unused = true\n");
        const std::string copy = game.Directory() + "/copy/assets/" + inProject;
        const std::string lone = game.Directory() + "/copy/assets/data/" + folder + "/lone.lua";
        ASSERT_FALSE(kvl::KeptNameLengths().empty());
        for (size_t kept : kvl::KeptNameLengths()) ASSERT_GT(inProject.size(), kept);
        for (const std::string& file : {copy, lone})
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(copy) << "function FromCopy()\n  error('copy')\nend\n";
        std::ofstream(lone) << "function FromLone()\n  error('lone')\nend\n";
        const auto runs = [&](const std::string& file) {
            std::string line = run;
            return line.replace(line.find("%s"), 2, file);
        };
        game.WriteScript("z.lua", "Director = {frame = 0}\nfunction Director.OnUpdate()\n"
                                  "  Director.frame = Director.frame + 1\n"
                                  "  if Director.frame == 1 then\n    " +
                                      runs(copy) + "\n    " + runs(lone) +
                                      "\n    FromCopy()\n"
                                      "  elseif Director.frame == 2 then\n    FromLone()\n  end\nend\n");
        ASSERT_TRUE(game.Start());
        game.Step(3);
        const std::vector<std::string>& errors = game.ScriptErrors();
        ASSERT_EQ(errors.size(), 2u);
        ASSERT_EQ(errors[0].compare(0, 3, "..."), 0) << errors[0];
        EXPECT_NE(errors[0].find(":2: copy"), std::string::npos) << errors[0];
        ASSERT_EQ(errors[1].compare(0, 3, "..."), 0) << errors[1];
        EXPECT_NE(errors[1].find("/lone.lua:2: lone"), std::string::npos) << errors[1];
    }
}

} // namespace

// dofile and loadfile as a game's script calls them give what Lua's own
// give in a plain state: messages and their places, levels seen from the
// file, results, nesting as deep; and a file that fails to load leaves
// the names of the game's scripts as they were.
TEST(KVLuaGameScriptsTest, DofileAndLoadfileAnswerAsLuasOwn) {
    KVGameRig game;
    LoadDirectorScene(game, {});
    const std::string dir = game.Root() + "files/";
    game.WriteText("files/lv.lua", "error('m', 3)\n");
    game.WriteText("files/deep.lua", "Depth = Depth + 1\nif Depth < 120 then dofile(Dir .. 'deep.lua') end\n");
    game.WriteText("files/ret.lua", "return 1, nil, 3\n");
    game.WriteText("files/info.lua", "local i = debug.getinfo(3, 'Sl')\nreturn i.short_src .. ':' .. i.currentline\n");
    game.WriteText("files/bad.lua", "x = = 1\n");
    const std::string probe =
        "function Probe(add)\n"
        "  add(select(2, pcall(dofile, true)))\n"
        "  add(select(2, pcall(function() return dofile(true) end)))\n"
        "  add(select(2, pcall(function() return loadfile({}) end)))\n"
        "  add(select(2, pcall(function() dofile(Dir .. 'lv.lua') end)))\n"
        "  Depth = 0\n"
        "  add(tostring(pcall(dofile, Dir .. 'deep.lua')) .. ' ' .. Depth)\n"
        "  add(select('#', dofile(Dir .. 'ret.lua')))\n"
        "  add(dofile(Dir .. 'info.lua'))\n"
        "  add(select(2, loadfile(Dir .. 'missing.lua')))\n"
        "  add(select(2, loadfile(Dir .. 'bad.lua')))\n"
        "  add(select(2, pcall(dofile, Dir .. 'bad.lua')))\n"
        "  add(debug.traceback('t'))\n"
        "end\n";
    game.WriteScript("probe.lua", "Dir = '" + dir + "'\n" + probe);
    // A script of the game whose name Lua shortens to "assets/script/...",
    // and a file elsewhere, never there, whose name ends as its does.
    const size_t kept = *std::min_element(kvl::KeptNameLengths().begin(), kvl::KeptNameLengths().end());
    ASSERT_GT(kept, 30u);
    const std::string folder(kept - std::string("assets/script//inc.lua").size(), 'f');
    game.WriteScript(folder + "/inc.lua", "function Inc()\n  error('inc')\nend\n");
    const std::string missing = game.Directory() + "/elsewhere/assets/script/" + folder + "/inc.lua";
    game.WriteScript("z.lua", "Director = {}\n"
                              "function Director.OnUpdate()\n"
                              "  Director.OnUpdate = nil\n"
                              "  Probe(function(v) TestRecorder.Record(tostring(v)) end)\n"
                              "  pcall(dofile, '" + missing + "')\n"
                              "  loadfile('" + missing + "')\n"
                              "  Inc()\n"
                              "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);

    // The same file in a plain state, called from a function as the
    // unit's update calls it.
    std::vector<std::string> expected;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushstring(L, dir.c_str());
    lua_setglobal(L, "Dir");
    ASSERT_EQ(luaL_loadfile(L, (game.Root() + "script/probe.lua").c_str()), 0);
    lua_call(L, 0, 0);
    ASSERT_EQ(luaL_loadstring(L, "local t = {}\nProbe(function(v) t[#t + 1] = tostring(v) end)\nreturn t\n"), 0);
    lua_call(L, 0, 1);
    for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
        lua_rawgeti(L, -1, i);
        expected.push_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
    ASSERT_EQ(game.Records().size(), expected.size());
    for (size_t i = 0; i + 1 < expected.size(); ++i) EXPECT_EQ(game.Records()[i], expected[i]);
    // The traceback's lines up to the probe's caller, which differs.
    const std::string& trace = game.Records().back();
    EXPECT_EQ(trace.substr(0, trace.find("\n", trace.find("in function 'Probe'"))),
              expected.back().substr(0, expected.back().find("\n", expected.back().find("in function 'Probe'"))));
    ASSERT_EQ(game.ScriptErrors().size(), 1u);
    EXPECT_EQ(game.ScriptErrors()[0], game.Root() + "script/" + folder + "/inc.lua:2: inc");
}

namespace {

int AppendChunk(lua_State*, const void* bytes, size_t size, void* out) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
    return 0;
}

// The script compiled as a game compiles it: the bytes name the source.
std::string Compiled(const std::string& source, const std::string& sourceName) {
    lua_State* L = luaL_newstate();
    std::string bytes;
    if (luaL_loadbuffer(L, source.data(), source.size(), ("@" + sourceName).c_str()) == 0)
        lua_dump(L, AppendChunk, &bytes);
    lua_close(L);
    return bytes;
}

} // namespace

// A file of a mod that fails to compile, whose name ends as a script of
// the game does, run by dofile or loadfile: its error is not put on the
// game's script. A compiled file made on another machine is named by the
// source its bytes carry, never by a source beside it that is not there.
TEST(KVLuaGameScriptsTest, AFileThatFailsToCompileOrWasCompiledElsewhereIsNamedAsItself) {
    const std::string folder = "a-folder-of-the-game-named-at-length-by-its-makers-who-like-long-names";
    for (const char* run : {"dofile(F)", "error(select(2, loadfile(F)), 0)"}) {
        SCOPED_TRACE(run);
        KVGameRig game;
        LoadDirectorScene(game, {});
        game.WriteScript(folder + "/inc.lua", "Own = true\n");
        const std::string broken = game.Directory() + "/mods/script/" + folder + "/inc.lua";
        const std::string built = "/build/machine/" + folder + "/made.lua";
        const std::string compiled = game.Directory() + "/mods/script/" + folder + "/made.luac";
        std::filesystem::create_directories(std::filesystem::path(broken).parent_path());
        std::ofstream(broken) << "x = = 1\n";
        const std::string bytes = Compiled("function Made()\n  error('made')\nend\n", built);
        ASSERT_FALSE(bytes.empty());
        std::ofstream(compiled, std::ios::binary) << bytes;
        game.WriteScript("z.lua", "Director = {frame = 0}\nfunction Director.OnUpdate()\n"
                                  "  Director.frame = Director.frame + 1\n"
                                  "  if Director.frame == 1 then\n    F = '" + broken + "'\n    " + run +
                                      "\n  elseif Director.frame == 2 then\n    dofile('" + compiled +
                                      "')\n    Made()\n  end\nend\n");
        ASSERT_TRUE(game.Start());
        game.Step(3);
        const std::vector<std::string>& errors = game.ScriptErrors();
        ASSERT_EQ(errors.size(), 2u);
        // Lua's tail, never the game's script.
        EXPECT_EQ(errors[0].find(game.Root() + "script/" + folder), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("..."), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("/inc.lua:1: unexpected symbol near '='"), std::string::npos) << errors[0];
        ASSERT_EQ(errors[1].compare(0, 3, "..."), 0) << errors[1];
        EXPECT_NE(errors[1].find("/made.lua:2: made"), std::string::npos) << errors[1];
    }
}

// A game that ships its scripts compiled into one file by luac, the
// sources left behind: the file names no source of its own, and a
// shortened name is rebuilt from the project's directory as the scripts
// named it.
TEST(KVLuaGameScriptsTest, AnErrorInAGameShippedAsOneCompiledFileIsNamedWhole) {
    KVGameRig game;
    LoadDirectorScene(game, {});
    const size_t kept = *std::min_element(kvl::KeptNameLengths().begin(), kvl::KeptNameLengths().end());
    ASSERT_GT(kept, 30u);
    const std::string folder(kept - std::string("assets/script//inc.lua").size(), 'f');
    const std::string source = game.Root() + "script/" + folder + "/inc.lua";
    const std::string other = game.Root() + "script/app.lua";
    game.WriteScript(folder + "/inc.lua", "function Own()\n  error('own')\nend\n");
    game.WriteScript("app.lua", "Director = {}\nfunction Director.OnUpdate()\n  Director.OnUpdate = nil\n  Own()\nend\n");
    const std::string bundle = game.Root() + "script/all.luac";
    ASSERT_EQ(std::system(("luac5.1 -o '" + bundle + "' '" + source + "' '" + other + "'").c_str()), 0)
        << "luac5.1 compiles the game";
    std::filesystem::remove(source);
    std::filesystem::remove(other);
    ASSERT_TRUE(game.Start());
    game.Step(2);
    ASSERT_EQ(game.ScriptErrors().size(), 1u);
    EXPECT_EQ(game.ScriptErrors()[0], source + ":2: own");
}

// A game's loading screen ships compiled, the source it names left
// behind: an error in it names the source whole, as the game's own script.
TEST(KVLuaGameScriptsTest, AnErrorInACompiledLoadingScreenNamesItsSourceWhole) {
    KVGameRig game;
    LoadDirectorScene(game, {});
    // Shortened by Lua to a tail that starts in the project's directory.
    const std::string source = "loading/the-screen-of-the-game/anim.lua";
    game.Properties().AddString(0x003471247D5E3310ull, source);
    const std::string bytes = Compiled("n = 0\nfunction OnAnimatorInit() end\n"
                                       "function OnAnimatorUpdate(dt)\n  n = n + 1\n"
                                       "  if n == 2 then local t t.x = 1 end\n"
                                       "  if n == 3 then KVLoadAnimator.Exit() end\nend\n",
                                       game.Root() + source);
    ASSERT_FALSE(bytes.empty());
    game.WriteFile(source + "c", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(game.Start());
    game.Step(2);
    ASSERT_EQ(game.ScriptErrors().size(), 1u);
    EXPECT_EQ(game.ScriptErrors()[0], game.Root() + source + ":5: attempt to index local 't' (a nil value)");
}

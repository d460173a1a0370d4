// Units as games spawn and drop them: copies made while their scene loads
// and while an enable walk has not reached their source, levels unloaded
// from their own events and loaded again, levels restarted from one of
// their own units, a held unit that closed itself, a game that makes and
// closes units every frame, handlers kept only in an alias namespace, two
// units of one name, and a class record whose count cannot be read. Units
// stored in scene files, scripts as a game writes them, stepped by the
// core.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/KVClassRecorderScript.h"
#include "support/KVEventGame.h"
#include "support/KVSceneUnitsWriter.h"
#include "KVLua/KVLua.h"
#include "units/KVUnit.h"
#include "units/KVUnit2D.h"
#include "units/KVUnitFactory.h"

using namespace kvl;
using namespace kvtest;

namespace {

const std::string kMain = "scenes/main.kvl";
const std::string kSecond = "scenes/second.kvl";

// ---------------------------------------------------------------------------
// Copies made while their source's scene loads.

struct Copying {
    const char* name;
    // The event (unit:event) that copies, and the unit it copies.
    const char* event;
    const char* source;
    // The scene loads at start, or from an update of a unit of the start
    // scene.
    bool later;
    // The copy's events once running ("OnUpdate" passed by).
    const char* events;
    // The copy is made while a script switches the level on again (not
    // while it loads).
    bool atRunTime = false;
};

class KVCopyDuringLoadTest : public ::testing::TestWithParam<Copying> {};

// Sib and Spwn (child Kid) in the loaded scene; the copy runs like its
// source: on, under its source's parent, updated once a frame.
TEST_P(KVCopyDuringLoadTest, TheCopyGoesOnWithItsLoadAndIsUpdatedEveryFrame) {
    const Copying c = GetParam();
    KVSceneUnitsWriter level;
    level.AddPlainUnit("Sib", 1);
    level.AddPlainUnit("Spwn", 2, {KVStored::Local(2)});
    level.AddPlainUnit("Kid", 3);
    KVSceneUnitsWriter start;
    start.AddPlainUnit("Loader", 4);
    KVEventGame game;
    game.AddScene(kMain, c.later ? start : level, true);
    game.AddScene(kSecond, level, false);
    std::string script = std::string(kUnitClassRecorder) +
                         "on['" + c.event + "'] = function()\n"
                         "  copy = KVUnitFactory.CopyUnit(KVUnitFactory.GetUnit('" + c.source + "'))\n"
                         "  copyName = copy.Name\n"
                         "end\n";
    if (c.later) script += "on['Loader:OnUpdate'] = function() KVFileManager.LoadGroup('" + kSecond + "') end\n";
    game.WriteScript(script);
    ASSERT_TRUE(game.Start());
    game.Step(4);

    const std::string name = game.Eval("copyName");
    ASSERT_NE(name, "nil");
    KVUnit* copy = game.Find(name);
    KVUnit* source = game.Find(c.source);
    ASSERT_TRUE(copy && source);
    EXPECT_TRUE(copy->IsEnabled());
    EXPECT_TRUE(copy->GetParentEnabled());
    EXPECT_EQ(copy->GetParentIndex(), source->GetParentIndex());
    EXPECT_EQ(game.Of(name), c.events);
    for (const char* unit : {"Sib", "Spwn", "Kid"}) EXPECT_EQ(game.Of(unit), "OnCreate OnPreEnable OnEnable") << unit;
    game.Run("events = {}");
    game.Step(2);
    EXPECT_EQ(game.Of(name, ""), "OnUpdate OnUpdate");
    EXPECT_EQ(game.Of(c.source, ""), "OnUpdate OnUpdate");
}

// A copy made before its source went on goes on with its load, after its
// "OnCreate", as the source does. A copy of a running unit goes on as it is
// made, before its "OnCreate", and its script is bound only during its
// enable pass: it sees no "OnPreEnable".
INSTANTIATE_TEST_SUITE_P(
    Table, KVCopyDuringLoadTest,
    ::testing::Values(
        Copying{"SelfInCreate", "Spwn:OnCreate", "Spwn", false, "OnCreate OnPreEnable OnEnable"},
        Copying{"InPreEnableOfASiblingNotYetOn", "Sib:OnPreEnable", "Spwn", false, "OnCreate OnPreEnable OnEnable"},
        Copying{"ChildInCreate", "Spwn:OnCreate", "Kid", false, "OnCreate OnPreEnable OnEnable"},
        Copying{"ChildInPreEnableOfASibling", "Sib:OnPreEnable", "Kid", false, "OnCreate OnPreEnable OnEnable"},
        Copying{"SelfInPreEnable", "Spwn:OnPreEnable", "Spwn", false, "OnCreate OnEnable"},
        Copying{"SelfInEnable", "Spwn:OnEnable", "Spwn", false, "OnEnable OnCreate"},
        Copying{"SelfInUpdate", "Spwn:OnUpdate", "Spwn", false, "OnEnable OnCreate"},
        Copying{"LaterSelfInCreate", "Spwn:OnCreate", "Spwn", true, "OnCreate OnPreEnable OnEnable"},
        Copying{"LaterInPreEnableOfASiblingNotYetOn", "Sib:OnPreEnable", "Spwn", true,
                "OnCreate OnPreEnable OnEnable"},
        Copying{"LaterChildInCreate", "Spwn:OnCreate", "Kid", true, "OnCreate OnPreEnable OnEnable"},
        Copying{"LaterSelfInPreEnable", "Spwn:OnPreEnable", "Spwn", true, "OnCreate OnEnable"},
        Copying{"LaterSelfInEnable", "Spwn:OnEnable", "Spwn", true, "OnEnable OnCreate"}),
    [](const ::testing::TestParamInfo<Copying>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Copies made while a parent's enable walk runs, of a unit it has not
// reached yet: Pppp -> [Aaaa -> [Aone], Bbbb -> [Bone]], loaded at start or
// later, or switched off and on again by a script.

class KVCopyBesideEnableWalkTest : public ::testing::TestWithParam<Copying> {};

// The copy runs like its source: on under its source's parent, its events
// once each (never "OnDisable"), updated every frame, and off with its
// parent.
TEST_P(KVCopyBesideEnableWalkTest, TheCopyRunsLikeItsSource) {
    const Copying c = GetParam();
    KVSceneUnitsWriter tree;
    tree.AddPlainUnit("Pppp", 0x3001, {0x3002, 0x3004});
    tree.AddPlainUnit("Aaaa", 0x3002, {0x3003});
    tree.AddPlainUnit("Aone", 0x3003);
    tree.AddPlainUnit("Bbbb", 0x3004, {0x3005});
    tree.AddPlainUnit("Bone", 0x3005);
    KVSceneUnitsWriter loader;
    loader.AddPlainUnit("Loader", 0x3006);
    KVEventGame game;
    game.AddScene(kMain, c.later ? loader : tree, true);
    game.AddScene(kSecond, tree, false);
    const std::string copies = std::string("on['") + c.event + "'] = function()\n" +
                               "  copy = KVUnitFactory.CopyUnit(KVUnitFactory.GetUnit('" + c.source + "'))\n" +
                               "  copyName = copy.Name\n" + "end\n";
    game.WriteScript(std::string(kUnitClassRecorder) + (c.atRunTime ? "" : copies) +
                     (c.later ? "on['Loader:OnUpdate'] = function() KVFileManager.LoadGroup('" + kSecond + "') end\n"
                              : ""));
    ASSERT_TRUE(game.Start());
    game.Step(3);
    if (c.atRunTime) {
        game.Run("Pppp.Enabled = false");
        game.Run("events = {}\n" + copies);
        game.Run("Pppp.Enabled = true");
        game.Step();
    }
    const std::string made = game.Eval("copyName");
    ASSERT_NE(made, "nil");
    KVUnit* copy = game.Find(made);
    ASSERT_TRUE(copy && game.Find(c.source));
    EXPECT_TRUE(copy->IsEnabled() && copy->GetParentEnabled());
    EXPECT_EQ(copy->GetParentIndex(), game.Find(c.source)->GetParentIndex());
    EXPECT_EQ(game.Of(made), c.events);
    for (const char* unit : {"Pppp", "Aaaa", "Aone", "Bbbb", "Bone"}) EXPECT_TRUE(game.Find(unit)->IsEnabled()) << unit;
    game.Run("events = {}");
    game.Step(2);
    EXPECT_EQ(game.Of(made, ""), "OnUpdate OnUpdate");
    game.Run("events = {} copy.Parent.Enabled = false");
    EXPECT_EQ(game.Of(made), "OnDisable");
    EXPECT_FALSE(game.Find(made)->IsEnabled());
}

// A copy of a unit the walk has not reached, under a parent already on (a
// sibling of the copier, or its uncle when a nephew copies), goes on as it
// is made, like a copy of a running unit ("OnEnable" waits for the load's
// flush when a load's enable pass runs); a copy of the copier's nephew,
// under a parent the walk has not reached, goes on with that parent.
INSTANTIATE_TEST_SUITE_P(
    Table, KVCopyBesideEnableWalkTest,
    ::testing::Values(
        Copying{"SiblingAtStart", "Aaaa:OnPreEnable", "Bbbb", false, "OnCreate OnEnable"},
        Copying{"ByANephewAtStart", "Aone:OnPreEnable", "Bbbb", false, "OnCreate OnEnable"},
        Copying{"ANephewAtStart", "Aaaa:OnPreEnable", "Bone", false, "OnCreate OnPreEnable OnEnable"},
        Copying{"SiblingInALaterLoad", "Aaaa:OnPreEnable", "Bbbb", true, "OnCreate OnEnable"},
        Copying{"ByANephewInALaterLoad", "Aone:OnPreEnable", "Bbbb", true, "OnCreate OnEnable"},
        Copying{"ANephewInALaterLoad", "Aaaa:OnPreEnable", "Bone", true, "OnCreate OnPreEnable OnEnable"},
        Copying{"SiblingAtRunTime", "Aaaa:OnPreEnable", "Bbbb", false, "OnEnable OnCreate", true},
        Copying{"ByANephewAtRunTime", "Aone:OnPreEnable", "Bbbb", false, "OnEnable OnCreate", true},
        Copying{"ANephewAtRunTime", "Aaaa:OnPreEnable", "Bone", false, "OnCreate OnPreEnable OnEnable", true}),
    [](const ::testing::TestParamInfo<Copying>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A level unloaded from its own events, then loaded and unloaded again.

struct Unloading {
    const char* name;
    // The event of Eeee that unloads Eeee's group (once), and whether the
    // group is the start group.
    const char* event;
    bool start;
};

class KVUnloadFromEventTest : public ::testing::TestWithParam<Unloading> {};

// Eeee and Ffff make the level; Stay is in another group loaded at start.
TEST_P(KVUnloadFromEventTest, TheLevelUnloadsAndLoadsAgainOnceEachTime) {
    const Unloading c = GetParam();
    const std::string group = c.start ? kMain : kSecond;
    KVSceneUnitsWriter level;
    level.AddPlainUnit("Eeee", 1);
    level.AddPlainUnit("Ffff", 2);
    KVSceneUnitsWriter other;
    other.AddPlainUnit("Stay", 3);
    KVEventGame game;
    game.AddScene(kMain, c.start ? level : other, true);
    game.AddScene(kSecond, c.start ? other : level, c.start);
    game.WriteScript(std::string(kUnitClassRecorder) + "on['Eeee:" + c.event + "'] = function()\n"
                     "  KVFileManager.UnloadGroup('" + group + "')\n"
                     "end\n"
                     "function running(name) return count(name) .. ' ' .. tostring(KVUnitFactory.DoesUnitExist(name)) end\n");
    const bool unloadsAsItLoads = std::string(c.event) != "OnDisable";
    ASSERT_TRUE(game.Start());
    if (!c.start) game.Run("KVFileManager.LoadGroup('" + group + "')");
    game.Step(2);
    const std::string gone = "0 false";
    if (unloadsAsItLoads) {
        // Nothing of the level is left two frames after its own load's event.
        EXPECT_EQ(game.Eval("running('Eeee')"), gone);
        EXPECT_EQ(game.Eval("running('Ffff')"), gone);
    } else {
        EXPECT_EQ(game.Eval("running('Eeee')"), "1 true");
        // The unload's own "OnDisable" unloads the group again: nothing more
        // is taken back.
        game.Run("KVFileManager.UnloadGroup('" + group + "')");
        game.Step();
        EXPECT_EQ(game.Eval("running('Eeee')"), gone);
    }
    EXPECT_EQ(game.Eval("running('Stay')"), "1 true");

    // Loaded again, the level is there once and runs; unloaded again, it
    // goes; loaded again, it is there once again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        game.Run("events = {}");
        game.Run("KVFileManager.LoadGroup('" + group + "')");
        game.Step(2);
        for (const char* unit : {"Eeee", "Ffff"}) {
            EXPECT_EQ(game.Eval(std::string("running('") + unit + "')"), "1 true") << unit;
            EXPECT_EQ(game.Of(unit), "OnCreate OnPreEnable OnEnable") << unit;
            ASSERT_NE(game.Find(unit), nullptr);
            EXPECT_TRUE(game.Find(unit)->IsEnabled()) << unit;
        }
        game.Run("KVFileManager.UnloadGroup('" + group + "')");
        game.Step();
        EXPECT_EQ(game.Eval("running('Eeee')"), gone);
        EXPECT_EQ(game.Eval("running('Ffff')"), gone);
        EXPECT_EQ(game.Eval("running('Stay')"), "1 true");
        // Unloading what holds nothing any more changes nothing.
        game.Run("KVFileManager.UnloadGroup('" + group + "')");
        if (!unloadsAsItLoads) game.Run("on['Eeee:OnDisable'] = function() KVFileManager.UnloadGroup('" + group + "') end");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KVUnloadFromEventTest,
                         ::testing::Values(Unloading{"FromDisable", "OnDisable", false},
                                           Unloading{"StartGroupFromDisable", "OnDisable", true},
                                           Unloading{"FromCreate", "OnCreate", false},
                                           Unloading{"StartGroupFromCreate", "OnCreate", true},
                                           Unloading{"FromPreEnable", "OnPreEnable", false},
                                           Unloading{"StartGroupFromPreEnable", "OnPreEnable", true},
                                           Unloading{"FromEnable", "OnEnable", false},
                                           Unloading{"StartGroupFromEnable", "OnEnable", true}),
                         [](const ::testing::TestParamInfo<Unloading>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A level restarted from one of its own units: Eeee -> Ffff -> Gggg, children
// stored by uid, in a group of its own beside the start group. Eeee also
// lists Stay, a unit of the start group's file, as its child.

struct Restarting {
    const char* name;
    // Lua that arms the restart once the level runs: an event of a level
    // unit that unloads and loads the level, or that only loads it again
    // when the level's own unload raises it.
    const char* arm;
    // Lua that sets it off ("" for the next frame), or a click.
    const char* trigger;
    bool click;
    // What the lookups find between the unload and the load: nothing, or,
    // from an "OnDisable" of the unload, the old units whose own close has
    // not begun yet.
    const char* between = "false false false";
};

class KVLevelRestartTest : public ::testing::TestWithParam<Restarting> {};

// The level comes back with the tree it was saved with, every time: one of
// each unit, each under its stored parent, running and updated, switched
// off with its top. Between the unload and the load nothing finds the old
// units, by uid or by name; after it the uid finds the new one.
TEST_P(KVLevelRestartTest, TheLevelComesBackWithItsStoredTree) {
    const Restarting c = GetParam();
    KVSceneUnitsWriter level;
    // AcceptAllInput, Update, Visible.
    level.AddPlainUnit("Eeee", 0x1001, {0x1002, 0x2001}, 0x1A);
    level.AddPlainUnit("Ffff", 0x1002, {0x1003}, 0x1A);
    level.AddPlainUnit("Gggg", 0x1003, {}, 0x1A);
    KVSceneUnitsWriter other;
    other.AddPlainUnit("Stay", 0x2001);
    KVEventGame game;
    game.AddScene(kMain, other, true);
    game.AddScene(kSecond, level, true);
    game.WriteScript(std::string(kUnitClassRecorder) +
                     "level = '" + kSecond + "'\n"
                     "function tally(name)\n"
                     "  local n = {}\n"
                     "  for _, e in ipairs(events) do\n"
                     "    local at = e:find(':', 1, true)\n"
                     "    if at and e:sub(1, at - 1) == name then n[e:sub(at + 1)] = (n[e:sub(at + 1)] or 0) + 1 end\n"
                     "  end\n"
                     "  return (n.OnCreate or 0) .. (n.OnPreEnable or 0) .. (n.OnEnable or 0) .. (n.OnDisable or 0)\n"
                     "end\n"
                     "function lookups(tag)\n"
                     "  record('lookup:' .. tag .. ' ' .. tostring(KVUnitFactory.GetUnitFromUID(ffffUid) ~= nil) ..\n"
                     "         ' ' .. tostring(KVUnitFactory.DoesUnitExist('Ffff')) ..\n"
                     "         ' ' .. tostring(KVUnitFactory.GetUnit('Ffff') ~= nil))\n"
                     "end\n"
                     "function restart()\n"
                     "  KVFileManager.UnloadGroup(level)\n"
                     "  reload()\n"
                     "end\n"
                     "function reload()\n"
                     "  lookups('between')\n"
                     "  KVFileManager.LoadGroup(level)\n"
                     "  lookups('after')\n"
                     "  record('lookup:' .. tostring(KVUnitFactory.GetUnit('Ffff') ~= oldFfff))\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        game.Run(std::string("events = {} ffffUid = Ffff.Uid oldFfff = KVUnitFactory.GetUnit('Ffff')\n") + c.arm);
        if (c.click) {
            game.Rig().Click(10, 10);
        } else {
            if (*c.trigger) game.Run(c.trigger);
            game.Step(2);
        }
        game.Step();
        EXPECT_EQ(game.Eval("of('lookup')"), std::string("between ") + c.between + " after true true true true");
        // Nothing more reaches the units the restart took.
        EXPECT_EQ(game.Eval("of('stale')"), "");
        // The old units went with their "OnDisable", the new ones came with
        // their creation and enable events, once each.
        for (const char* unit : {"Eeee", "Ffff", "Gggg"}) {
            EXPECT_EQ(game.Eval(std::string("count('") + unit + "')"), "1") << unit;
            EXPECT_EQ(game.Eval(std::string("tally('") + unit + "')"), "1111") << unit;
        }
        KVUnit* e = game.Find("Eeee");
        KVUnit* f = game.Find("Ffff");
        KVUnit* g = game.Find("Gggg");
        ASSERT_TRUE(e && f && g);
        EXPECT_EQ(e->GetParentIndex(), -1);
        EXPECT_EQ(f->GetParentIndex(), e->GetIndex());
        EXPECT_EQ(g->GetParentIndex(), f->GetIndex());
        EXPECT_EQ(e->GetChildren()->Size(), 2u);
        EXPECT_EQ(f->GetChildren()->Size(), 1u);
        // The unit of the other file is back under the new top, whether the
        // old one had let it go before the load or was still unloading.
        KVUnit* stay = game.Find("Stay");
        ASSERT_TRUE(stay);
        EXPECT_EQ(stay->GetParentIndex(), e->GetIndex());
        EXPECT_EQ(stay->GetRootSlot(), -1);
        EXPECT_TRUE(stay->IsEnabled() && stay->GetParentEnabled());
        EXPECT_EQ(f->GetRootSlot(), -1);
        EXPECT_EQ(g->GetRootSlot(), -1);
        for (KVUnit* unit : {e, f, g}) EXPECT_TRUE(unit->IsEnabled() && unit->GetParentEnabled()) << unit->GetName();
        // Every unit runs, and goes off with the top.
        game.Run("events = {}");
        game.Step(2);
        for (const char* unit : {"Eeee", "Ffff", "Gggg"}) EXPECT_EQ(game.Of(unit, ""), "OnUpdate OnUpdate") << unit;
        game.Run("Eeee.Enabled = false");
        EXPECT_FALSE(game.Find("Ffff")->IsEnabled());
        EXPECT_FALSE(game.Find("Stay")->IsEnabled());
        EXPECT_FALSE(game.Find("Gggg")->IsEnabled());
        game.Run("Eeee.Enabled = true");
        EXPECT_TRUE(game.Find("Gggg")->IsEnabled());
        EXPECT_TRUE(game.Find("Stay")->IsEnabled());
    }
    EXPECT_EQ(game.Rig().CountLog("corrupted"), 0u);
    EXPECT_EQ(game.Rig().CountLog("more than one parent"), 0u);
    EXPECT_EQ(game.Rig().CountLog("Unknown unit"), 0u);
    EXPECT_EQ(game.Eval("count('Stay')"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Table, KVLevelRestartTest,
    ::testing::Values(
        Restarting{"FromUpdateOfTheTop", "on['Eeee:OnUpdate'] = restart", "", false},
        Restarting{"FromUpdateOfTheMiddle", "on['Ffff:OnUpdate'] = restart", "", false},
        Restarting{"FromUpdateOfTheDeepest", "on['Gggg:OnUpdate'] = restart", "", false},
        Restarting{"FromDisableOfTheTopInItsUnload", "on['Eeee:OnDisable'] = reload",
                   "KVFileManager.UnloadGroup(level)", false, "true true true"},
        Restarting{"FromDisableOfTheMiddleInItsUnload", "on['Ffff:OnDisable'] = reload",
                   "KVFileManager.UnloadGroup(level)", false, "true true true"},
        Restarting{"FromDisableOfTheDeepestInItsUnload", "on['Gggg:OnDisable'] = reload",
                   "KVFileManager.UnloadGroup(level)", false, "true true true"},
        // A Restart button: the input walk holds the units it walks, and
        // goes on to the top after the press restarted the level.
        Restarting{"FromAPressOnTheDeepest",
                   "function Gggg.OnMouseLDown() restart() end function Eeee.OnMouseLDown() record('stale:press') end "
                   "KVInput.RegisterListener(Eeee, {'mouse_ldown'})",
                   "", true},
        Restarting{"FromAPressOnTheMiddle",
                   "function Ffff.OnMouseLDown() restart() end function Eeee.OnMouseLDown() record('stale:press') end "
                   "KVInput.RegisterListener(Eeee, {'mouse_ldown'})",
                   "", true}),
    [](const ::testing::TestParamInfo<Restarting>& info) { return info.param.name; });

// A level loaded again from the "OnDisable" of a unit of another file that
// it lists as a child (or from one below that unit), raised by the level's
// own unload: that unit's tree finishes its switch first, every unit of it
// comes back on with an "OnEnable" for each "OnDisable" it got, and the new
// level takes the unit as its child at the next frame, without a word of
// corruption.

class KVLevelRestartFromForeignDisableTest : public ::testing::TestWithParam<const char*> {};

TEST_P(KVLevelRestartFromForeignDisableTest, EveryUnitOfTheForeignTreeIsOnAgainWithBalancedEvents) {
    KVSceneUnitsWriter level;
    level.AddPlainUnit("Eeee", 0x1001, {0x2001, 0x1002});
    level.AddPlainUnit("Ffff", 0x1002);
    KVSceneUnitsWriter other;
    other.AddPlainUnit("Stay", 0x2001, {0x2002});
    other.AddPlainUnit("Subb", 0x2002, {0x2003});
    other.AddPlainUnit("Subc", 0x2003);
    KVEventGame game;
    game.AddScene(kMain, other, true);
    game.AddScene(kSecond, level, true);
    game.WriteScript(std::string(kUnitClassRecorder) +
                     "function balance(name)\n"
                     "  local n = 0\n"
                     "  for _, e in ipairs(events) do\n"
                     "    if e == name .. ':OnEnable' then n = n + 1 elseif e == name .. ':OnDisable' then n = n - 1 end\n"
                     "  end\n"
                     "  return n\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    ASSERT_EQ(game.Find("Stay")->GetParentIndex(), game.Find("Eeee")->GetIndex());
    game.Run(std::string("events = {} on['") + GetParam() +
             ":OnDisable'] = function() KVFileManager.LoadGroup('" + kSecond + "') end\n"
             "KVFileManager.UnloadGroup('" + kSecond + "')");
    game.Step(2);
    for (const char* unit : {"Stay", "Subb", "Subc"}) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(game.Eval(std::string("balance('") + unit + "')"), "0");
        EXPECT_TRUE(game.Find(unit)->IsEnabled());
    }
    EXPECT_EQ(game.Eval("count('Eeee')"), "1");
    KVUnit* stay = game.Find("Stay");
    KVUnit* eeee = game.Find("Eeee");
    ASSERT_TRUE(stay && eeee);
    EXPECT_EQ(stay->GetParentIndex(), eeee->GetIndex());
    EXPECT_EQ(stay->GetRootSlot(), -1);
    // In the order the scene file lists them.
    ASSERT_EQ(eeee->GetChildren()->Size(), 2u);
    EXPECT_EQ(eeee->GetChildren()->At(0)->GetIndex(), stay->GetIndex());
    EXPECT_EQ(eeee->GetChildren()->At(1)->GetIndex(), game.Find("Ffff")->GetIndex());
    EXPECT_EQ(game.Rig().CountLog("corrupted"), 0u);
    game.Run("events = {}");
    game.Step(2);
    for (const char* unit : {"Stay", "Subb", "Subc", "Eeee", "Ffff"})
        EXPECT_EQ(game.Of(unit, ""), "OnUpdate OnUpdate") << unit;
    // The new top switches the taken tree.
    game.Run("events = {} Eeee.Enabled = false");
    EXPECT_EQ(game.Of("Subc", ""), "OnDisable");
    game.Run("Eeee.Enabled = true");
    EXPECT_EQ(game.Of("Subc", ""), "OnDisable OnPreEnable OnEnable");
    EXPECT_TRUE(game.Rig().ScriptErrors().empty()) << game.Rig().ScriptErrors().front();
}

INSTANTIATE_TEST_SUITE_P(Table, KVLevelRestartFromForeignDisableTest, ::testing::Values("Stay", "Subc"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Two such units side by side, both inside their "OnDisable" when the level
// loads again (the first switches the second off, the second reloads):
// both are taken at the next frame, each at its listed place. A list that
// names one of them twice (kept as stored while the project does not check
// its units) keeps both listings.
TEST(KVLevelRestartTwoForeignUnitsTest, TwoUnitsTakenAtOneFrameKeepTheirListedOrder) {
    const std::vector<std::vector<const char*>> listings = {{"Stay", "Sta2", "Ffff"},
                                                            {"Stay", "Stay", "Sta2", "Ffff"}};
    const std::map<std::string, uint64_t> uids = {{"Stay", 0x2001}, {"Sta2", 0x2002}, {"Ffff", 0x1002}};
    for (const std::vector<const char*>& listing : listings) {
        std::vector<uint64_t> children;
        std::string listed;
        for (const char* name : listing) {
            children.push_back(uids.at(name));
            listed += std::string(name) + " ";
        }
        SCOPED_TRACE(listed);
        KVSceneUnitsWriter level;
        level.AddPlainUnit("Eeee", 0x1001, children);
        level.AddPlainUnit("Ffff", 0x1002);
        KVSceneUnitsWriter other;
        other.AddPlainUnit("Stay", 0x2001);
        other.AddPlainUnit("Sta2", 0x2002);
        KVEventGame game;
        game.AddScene(kMain, other, true);
        game.AddScene(kSecond, level, true);
        game.WriteScript(kUnitClassRecorder);
        ASSERT_TRUE(game.Start());
        game.Step(2);
        game.Run("on['Stay:OnDisable'] = function() Sta2.Enabled = false end\n"
                 "on['Sta2:OnDisable'] = function() KVFileManager.LoadGroup('" + kSecond + "') end\n"
                 "KVFileManager.UnloadGroup('" + kSecond + "')");
        game.Step(2);
        KVUnit* eeee = game.Find("Eeee");
        ASSERT_TRUE(eeee);
        std::string order;
        for (size_t i = 0; i < eeee->GetChildren()->Size(); ++i)
            for (const auto& [name, uid] : uids)
                if (KVUnit* unit = game.Find(name); unit && unit->GetIndex() == eeee->GetChildren()->At(i)->GetIndex())
                    order += name + " ";
        EXPECT_EQ(order, listed);
        EXPECT_EQ(game.Find("Stay")->GetParentIndex(), eeee->GetIndex());
        EXPECT_EQ(game.Find("Sta2")->GetParentIndex(), eeee->GetIndex());
        EXPECT_EQ(game.Rig().CountLog("corrupted"), 0u);
    }
}

// ---------------------------------------------------------------------------
// A unit that closed itself while its update holds it.

struct Reviving {
    const char* name;
    // The unit, the Lua that makes it (none for a scene unit) and how it
    // closes itself in its update before it asks to be on.
    const char* target;
    const char* make;
    const char* close;
};

class KVHeldSelfCloseReviveTest : public ::testing::TestWithParam<Reviving> {};

TEST_P(KVHeldSelfCloseReviveTest, AUnitThatClosedItselfStaysOffWhateverItsUpdateAsks) {
    const Reviving c = GetParam();
    KVSceneUnitsWriter main;
    main.AddPlainUnit("Mortal", 1, {}, 0x13);
    KVEventGame game;
    game.AddScene(kMain, main, true);
    game.WriteScript(std::string(kUnitClassRecorder) +
                     "function revive(u)\n"
                     "  " + c.close + "\n"
                     "  u.Enabled = true\n"
                     "  record(u.Name .. ':exists ' .. tostring(KVUnitFactory.DoesUnitExist(u.Name)))\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step();
    game.Run(std::string(c.make) + "\nevents = {} on['" + c.target + ":OnUpdate'] = revive");
    game.Step(2);
    EXPECT_EQ(game.Of(c.target), "OnDisable exists false");
    EXPECT_EQ(game.Find(c.target), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KVHeldSelfCloseReviveTest,
    ::testing::Values(Reviving{"CloseOnDisable", "Mortal", "", "u.Enabled = false"},
                      Reviving{"CloseUnitThenOff", "Mortal2", "KVUnitFactory.CreateUnit('Unit').Name = 'Mortal2'",
                               "KVUnitFactory.CloseUnit(u) u.Enabled = false"}),
    [](const ::testing::TestParamInfo<Reviving>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A game that makes and closes units every frame.

class KVUnitChurnTest : public ::testing::TestWithParam<bool> {};

// Gun makes 50 units (or copies of Bullet) every frame and closes them in
// the same frame: the unit table keeps the size of what lives at once.
TEST_P(KVUnitChurnTest, TheUnitTableStaysNearTheLiveCount) {
    const bool copies = GetParam();
    KVSceneUnitsWriter main;
    main.AddPlainUnit("Gun", 1);
    main.AddPlainUnit("Bullet", 2, {}, 0x2);
    KVEventGame game;
    game.AddScene(kMain, main, true);
    game.WriteScript(std::string("Gun = {}\n"
                                 "function Gun.OnUpdate()\n"
                                 "  local made = {}\n"
                                 "  for i = 1, 50 do\n"
                                 "    made[i] = ") +
                     (copies ? "KVUnitFactory.CopyUnit(KVUnitFactory.GetUnit('Bullet'))" : "KVUnitFactory.CreateUnit('Unit')") +
                     "\n"
                     "  end\n"
                     "  for i = 1, 50 do KVUnitFactory.CloseUnit(made[i]) end\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    KVUnitFactory* factory = KVUnitFactory::Instance();
    ASSERT_NE(factory, nullptr);
    const int32_t scene = factory->GetUnitCount();
    game.Step(100);
    const int32_t settled = factory->GetSlotCount();
    game.Step(900);
    EXPECT_EQ(factory->GetUnitCount(), scene);
    // Twice the most units alive at once, at most.
    EXPECT_LE(factory->GetSlotCount(), 2 * (scene + 50));
    EXPECT_EQ(factory->GetSlotCount(), settled);
}

INSTANTIATE_TEST_SUITE_P(Table, KVUnitChurnTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Copies" : "NewUnits");
                         });

// Every unit Gun makes is handed to its script (and so gets a namespace),
// and closed again in the same frame: only the namespaces still there wait
// for their "OnInitNamespace", which a script file loaded later runs once
// for each of them.
TEST(KVUnitChurnNamespacesTest, OnlyTheNamespacesLeftWaitForTheirInitialisation) {
    KVSceneUnitsWriter main;
    main.AddPlainUnit("Gun", 1);
    KVEventGame game;
    game.AddScene(kMain, main, true);
    game.WriteScript("Gun = {}\n"
                     "function Gun.OnUpdate()\n"
                     "  local made = {}\n"
                     "  for i = 1, 50 do made[i] = KVUnitFactory.CreateUnit('Timer') end\n"
                     "  for i = 1, 50 do KVUnitFactory.CloseUnit(made[i]) end\n"
                     "end\n");
    game.Rig().WriteText("extra/later.lua", "loaded = true\n");
    ASSERT_TRUE(game.Start());
    KVLua* lua = KVLua::Instance();
    ASSERT_NE(lua, nullptr);
    game.Step(20);
    const size_t waiting = lua->GetWaitingNamespaceCount();
    game.Step(100);
    EXPECT_EQ(lua->GetWaitingNamespaceCount(), waiting);
    EXPECT_LE(waiting, 1u);
    // Two namespaces made now, one of them made again after the script
    // dropped it, and one whose unit closes: a file loaded later
    // initialises each one left, once, in the order they came.
    game.Run("local function make(n)\n"
             "  KVLua.CreateNamespace(n)\n"
             "  _G[n].OnInitNamespace = function() record(n .. ':init') end\n"
             "end\n"
             "make('Keep') make('Also') Keep = nil make('Keep')\n"
             "local gone = KVUnitFactory.CreateUnit('Timer')\n"
             "gone.OnInitNamespace = function() record('Gone:init') end\n"
             "KVUnitFactory.CloseUnit(gone)\n"
             "events = {}");
    EXPECT_EQ(lua->GetWaitingNamespaceCount(), waiting + 2);
    game.Run("KVLua.Include('extra/later.lua')");
    EXPECT_EQ(game.Eval("loaded"), "true");
    EXPECT_EQ(game.Eval("table.concat(events, ' ')"), "Keep:init Also:init");
    EXPECT_EQ(lua->GetWaitingNamespaceCount(), 0u);
}

// A level of a room and 300 tiles of one name, restarted within one frame
// again and again: no index freed in a frame is handed out in it, and the
// unit table settles at the two levels' worth the first restart needs.
TEST(KVLevelRestartInOneFrameTest, TheTableSettlesAndNoIndexComesBackInItsFrame) {
    KVSceneUnitsWriter level;
    std::vector<uint64_t> tiles;
    for (uint64_t i = 0; i < 300; ++i) tiles.push_back(0x6002 + i);
    level.AddPlainUnit("Room", 0x6001, tiles);
    for (uint64_t uid : tiles) level.AddPlainUnit("Tile", uid);
    KVSceneUnitsWriter start;
    start.AddPlainUnit("Loader", 0x7001);
    KVEventGame game;
    game.AddScene(kMain, start, true);
    game.AddScene(kSecond, level, true);
    game.WriteScript("Loader = {}\n"
                     "function Loader.OnUpdate()\n"
                     "  if not restarting then return end\n"
                     "  KVFileManager.UnloadGroup('" + kSecond + "')\n"
                     "  KVFileManager.LoadGroup('" + kSecond + "')\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    KVUnitFactory* factory = KVUnitFactory::Instance();
    auto levelUnits = [&] {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < factory->GetSlotCount(); ++i)
            if (KVUnit* unit = factory->UnitObject(i))
                if (unit->GetName() == "Tile" || unit->GetName() == "Room") out.push_back(i);
        return out;
    };
    const int32_t live = factory->GetUnitCount();
    game.Run("restarting = true");
    int32_t settled = 0;
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<int32_t> before = levelUnits();
        game.Step();
        const std::vector<int32_t> after = levelUnits();
        ASSERT_EQ(after.size(), 301u);
        for (int32_t index : after) EXPECT_EQ(std::count(before.begin(), before.end(), index), 0) << index;
        if (frame == 0) settled = factory->GetSlotCount();
        EXPECT_EQ(factory->GetSlotCount(), settled);
        EXPECT_EQ(factory->GetUnitCount(), live);
    }
    EXPECT_LE(settled, 2 * live);
    game.Run("restarting = false");
    KVUnit* room = game.Find("Room");
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(room->GetChildren()->Size(), 300u);
    for (size_t i = 0; i < 300; ++i) {
        KVUnit* tile = factory->UnitObject(room->GetChildren()->At(i)->GetIndex());
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->GetParentIndex(), room->GetIndex());
        EXPECT_EQ(tile->GetUid(), 0x6002 + i);
    }
}

// A hovered child restarts its level twice from its own press; its class's
// handlers make no namespace at creation, so the level loaded last has none
// when the pressed unit, held by the input walk, finally closes and gets its
// "OnMouseOff". That last event of a unit whose table already went must
// leave no table behind: the new unit of the name is found, bound to it.
TEST(KVLevelRestartHoveredTest, TheLastEventOfTheOldUnitLeavesTheNameToTheNewOne) {
    KVSceneUnitsWriter level;
    const std::vector<KVStoredValue> place = {
        {{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({0.0f, 0.0f})},
        {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({20, 20})}};
    KVSceneClassSpec box;
    box.classId = KVUnit2D::kClassId;
    box.name = "Unit2D";
    box.baseEntry = level.UnitEntry();
    for (const KVStoredValue& value : place) box.attributes.push_back(value.record);
    const int32_t entry = level.AddClass(box);
    for (const auto& [name, uid, children] :
         {std::tuple<const char*, uint64_t, std::vector<uint64_t>>{"Side", 0x8001, {0x8002}},
          std::tuple<const char*, uint64_t, std::vector<uint64_t>>{"Kidx", 0x8002, {}}}) {
        // AcceptAllInput, Update, Visible.
        std::vector<Bytes> values = KVSceneUnitsWriter::UnitValues(name, uid, children, 0x1A);
        for (const KVStoredValue& value : place) values.push_back(value.value);
        level.AddUnit(entry, values);
    }
    KVSceneUnitsWriter start;
    start.AddPlainUnit("Stay", 0x8101);
    KVEventGame game;
    game.AddScene(kMain, start, true);
    game.AddScene(kSecond, level, true);
    game.WriteScript("level = '" + kSecond + "'\n"
                     "function count(name)\n"
                     "  local n, u, cursor = 0, KVUnitFactory.GetFirstUnit()\n"
                     "  while u do\n"
                     "    if u.Name == name then n = n + 1 end\n"
                     "    u = KVUnitFactory.GetNextUnit(cursor)\n"
                     "  end\n"
                     "  return n\n"
                     "end\n"
                     "Unit2D = {}\n"
                     "function Unit2D.OnMouseOn() record(self.Name .. ':on') end\n"
                     "function Unit2D.OnMouseOff()\n"
                     "  record(self.Name .. ':off')\n"
                     "  if self.Name == 'Kidx' then offSelf = self end\n"
                     "end\n"
                     "function Unit2D.OnMouseLDown()\n"
                     "  if self.Name ~= 'Kidx' or restarted then return end\n"
                     "  restarted = true\n"
                     "  for i = 1, 2 do\n"
                     "    KVFileManager.UnloadGroup(level)\n"
                     "    KVFileManager.LoadGroup(level)\n"
                     "  end\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    game.Run("KVInput.RegisterListener(Side, {'mouse_ldown'})");
    // The device measures a move from the point it reported last.
    game.Rig().PointerMove(50, 50);
    game.Step(2);
    game.Rig().PointerMove(10, 10);
    game.Step(10);
    ASSERT_EQ(game.Of("Kidx"), "on");
    const int32_t pressed = game.Find("Kidx")->GetIndex();
    game.Rig().Click(10, 10);
    game.Step(10);
    EXPECT_EQ(game.Eval("tostring(restarted)"), "true");
    // The old unit's last event still reads it.
    EXPECT_EQ(game.Of("Kidx"), "on off on");
    EXPECT_EQ(game.Eval("count('Kidx')"), "1");
    // The new unit, by its name, as a global and from its parent.
    for (const auto& [read, name] : {std::pair<const char*, const char*>{"KVUnitFactory.GetUnit('Kidx').Name", "Kidx"},
                                     {"Kidx.Name", "Kidx"},
                                     {"Kidx.Parent.Name", "Side"},
                                     {"tostring(Kidx.Parent == Side)", "true"}})
        EXPECT_EQ(game.Eval(read), name) << read;
    EXPECT_EQ(game.Eval("tostring(Kidx == KVUnitFactory.GetUnit('Kidx'))"), "true");
    EXPECT_TRUE(game.Rig().ScriptErrors().empty()) << game.Rig().ScriptErrors().front();
    // The table the old unit's last event got goes with that unit: a unit
    // made since at its index is not reached through it. Units are made and
    // closed one a frame until one takes that index (freed indices come
    // back first freed, first taken).
    KVUnitFactory* factory = KVUnitFactory::Instance();
    for (int i = 0; i < 40 && !factory->UnitObject(pressed); ++i) {
        game.Run("if taker then KVUnitFactory.CloseUnit(taker) end taker = KVUnitFactory.CreateUnit('Unit2D')");
        game.Step();
    }
    ASSERT_NE(factory->UnitObject(pressed), nullptr) << "no unit took the index";
    EXPECT_EQ(game.Eval("tostring(offSelf.Name)"), "nil");
    ASSERT_EQ(game.Rig().ScriptErrors().size(), 1u);
    EXPECT_NE(game.Rig().ScriptErrors().front().find("Unit doesn't exist anymore"), std::string::npos);
    EXPECT_EQ(game.Eval("tostring(taker == offSelf)"), "false");
    game.Run("offSelf.Name = 'Hijacked'");
    EXPECT_EQ(game.Eval("count('Hijacked')"), "0");
}

// ---------------------------------------------------------------------------
// Handlers kept only in the namespace the AliasName attribute names.

enum class AliasUnit { AtStart, InALaterLoad, CopiedAtRunTime };

class KVAliasHandlersTest : public ::testing::TestWithParam<AliasUnit> {};

// Hero (AliasName "Brave") has no table of its own and its class none: every
// event reaches the alias's handlers, from its creation on.
TEST_P(KVAliasHandlersTest, TheAliasNamespaceGetsEveryEvent) {
    const AliasUnit when = GetParam();
    KVSceneUnitsWriter level;
    level.AddClassUnit(KVSceneUnitsWriter::kUnitClassId, "Unit", "Hero", 0x4001,
                       {{{KVUnit::kAliasNameId, KVATTR_STRING, 1}, KVStored::String("Brave")}});
    KVSceneUnitsWriter start;
    start.AddPlainUnit("Loader", 0x4002);
    KVEventGame game;
    game.AddScene(kMain, when == AliasUnit::InALaterLoad ? start : level, true);
    game.AddScene(kSecond, level, false);
    game.WriteScript("Brave = {}\n"
                     "for _, e in ipairs({'OnCreate', 'OnPreEnable', 'OnEnable', 'OnUpdate', 'OnDisable'}) do\n"
                     "  Brave[e] = function() record(self.Name .. ':' .. e) end\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    std::string name = "Hero";
    if (when == AliasUnit::InALaterLoad) game.Run("KVFileManager.LoadGroup('" + kSecond + "')");
    if (when == AliasUnit::CopiedAtRunTime) {
        game.Step();
        game.Run("events = {} copyName = KVUnitFactory.CopyUnit(KVUnitFactory.GetUnit('Hero')).Name");
        name = game.Eval("copyName");
    }
    game.Step(2);
    EXPECT_EQ(game.Of(name), when == AliasUnit::CopiedAtRunTime ? "OnEnable OnCreate" : "OnCreate OnPreEnable OnEnable");
    ASSERT_NE(game.Find(name), nullptr);
    EXPECT_TRUE(game.Find(name)->GetFlags() & KVUNIT_SCRIPTED);
    game.Run("events = {}");
    game.Step(2);
    game.Run("unit('" + name + "').Enabled = false");
    EXPECT_EQ(game.Of(name, ""), "OnUpdate OnUpdate OnDisable");
}

std::string AliasUnitName(const ::testing::TestParamInfo<AliasUnit>& info) {
    switch (info.param) {
    case AliasUnit::AtStart:
        return "AtStart";
    case AliasUnit::InALaterLoad:
        return "InALaterLoad";
    default:
        return "CopiedAtRunTime";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KVAliasHandlersTest,
                         ::testing::Values(AliasUnit::AtStart, AliasUnit::InALaterLoad, AliasUnit::CopiedAtRunTime),
                         AliasUnitName);

// ---------------------------------------------------------------------------
// Two units of one name: one scene file loaded under two paths.

// Closing one Coin leaves the other its namespace, with what the script
// keeps there; closing the one the namespace is bound to takes it.
TEST(KVTwoUnitsOfOneNameTest, ClosingOneKeepsTheOthersNamespace) {
    KVSceneUnitsWriter coins;
    coins.AddPlainUnit("Coin", 0x5001);
    KVEventGame game;
    game.AddScene("scenes/coins.kvl", coins, true);
    game.AddScene("scenes/again/coins.kvl", coins, true);
    game.WriteScript("Coin = {}\n"
                     "function Coin.OnUpdate() Coin.seen = (Coin.seen or 0) + 1 end\n"
                     "function count()\n"
                     "  local n, u, cursor = 0, KVUnitFactory.GetFirstUnit('Unit')\n"
                     "  while u do\n"
                     "    if u.Name == 'Coin' then n = n + 1 end\n"
                     "    u = KVUnitFactory.GetNextUnit(cursor)\n"
                     "  end\n"
                     "  return n\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    ASSERT_EQ(game.Eval("count()"), "2");
    // The Coin the namespace is bound to stays; the other one closes.
    const std::string bound = game.Eval("Coin.Index");
    const bool boundToAgain = game.Eval("Coin.KVLPath").find("again") != std::string::npos;
    const std::string other = boundToAgain ? "scenes/coins.kvl" : "scenes/again/coins.kvl";
    game.Run("KVFileManager.UnloadGroup('" + other + "')");
    game.Step(2);
    ASSERT_EQ(game.Eval("count()"), "1");
    EXPECT_EQ(game.Eval("type(rawget(_G, 'Coin'))"), "table");
    EXPECT_EQ(game.Eval("Coin.Index"), bound);
    EXPECT_EQ(game.Eval("type(Coin.OnUpdate)"), "function");
    const std::string seen = game.Eval("Coin.seen");
    game.Step(2);
    EXPECT_EQ(game.Eval("Coin.seen - " + seen), "2");
    game.Run(std::string("KVFileManager.UnloadGroup('") + (boundToAgain ? "scenes/again/coins.kvl" : "scenes/coins.kvl") +
             "')");
    EXPECT_EQ(game.Eval("count()"), "0");
    EXPECT_EQ(game.Eval("rawget(_G, 'Coin')"), "nil");
}

// ---------------------------------------------------------------------------
// A class record whose values cannot be measured.

TEST(KVSceneUnmeasuredRecordTest, TheMessageNamesTheCountOrTheTypeItRefused) {
    struct Row {
        uint32_t type;
        uint32_t count;
        const char* says;
    };
    for (const Row& row : {Row{0, 0x7FFFFFFF, "has 2147483647 elements; the values after it are not read"},
                           Row{99, 1, "has type 99; the values after it are not read"}}) {
        SCOPED_TRACE(row.says);
        KVSceneUnitsWriter main;
        KVSceneClassSpec odd;
        odd.classId = KVSceneUnitsWriter::kUnitClassId;
        odd.name = "Unit";
        odd.baseEntry = main.UnitEntry();
        odd.attributes.push_back({0x0077000000000001ull, row.type, row.count});
        std::vector<Bytes> values = KVSceneUnitsWriter::UnitValues("Odd", 1);
        values.push_back(KVStored::U32(7));
        main.AddUnit(main.AddClass(odd), values);
        KVEventGame game;
        game.AddScene(kMain, main, true);
        game.WriteScript("");
        ASSERT_TRUE(game.Start());
        EXPECT_EQ(game.Rig().CountLog(row.says), 1u);
        EXPECT_EQ(game.Rig().CountLog("has type 0;"), 0u);
        ASSERT_NE(game.Find("Odd"), nullptr);
    }
}

} // namespace

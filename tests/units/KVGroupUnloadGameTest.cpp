// A level's units as its group unloads: what their own "OnDisable" still
// finds of themselves and of their siblings, copies made from there, and
// the namespaces a restarted level leaves behind. Units stored in scene
// files, scripts as a game writes them, stepped by the core.
#include <gtest/gtest.h>

#include <string>

#include "support/KVClassRecorderScript.h"
#include "support/KVEventGame.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVUnit.h"
#include "units/KVUnitFactory.h"

using namespace kvl;
using namespace kvtest;

namespace {

const std::string kMain = "scenes/main.kvl";
const std::string kLevel = "scenes/level.kvl";

// The level: Eeee -> Ffff (children stored by uid), and Hhhh beside them;
// Stay in the start group.
void AddLevel(KVEventGame* game) {
    KVSceneUnitsWriter level;
    level.AddPlainUnit("Eeee", 0x5001, {0x5002});
    level.AddPlainUnit("Ffff", 0x5002);
    level.AddPlainUnit("Hhhh", 0x5003);
    KVSceneUnitsWriter start;
    start.AddPlainUnit("Stay", 0x5101);
    game->AddScene(kMain, start, true);
    game->AddScene(kLevel, level, true);
}

// ---------------------------------------------------------------------------
// What a unit's own "OnDisable" finds while its group unloads.

struct Unloader {
    const char* name;
    // Lua that unloads the level: run by the test ("" for a frame), or
    // armed in an update.
    const char* run;
    const char* arm;
};

class KVUnloadingUnitsAreFoundTest : public ::testing::TestWithParam<Unloader> {};

// Eeee and Ffff save their state in their "OnDisable": each finds itself by
// name, by uid and by a cursor, reads its attributes and finds Hhhh; no
// script is refused and nothing is reported.
TEST_P(KVUnloadingUnitsAreFoundTest, TheirOwnDisableFindsThemAndTheirSiblings) {
    const Unloader c = GetParam();
    KVEventGame game;
    AddLevel(&game);
    game.WriteScript(std::string(kUnitClassRecorder) +
                     "level = '" + kLevel + "'\n"
                     "saved = {}\n"
                     "function save(u)\n"
                     "  local by = KVUnitFactory.GetUnit(u.Name)\n"
                     "  local uid = KVUnitFactory.GetUnitFromUID(u.Uid)\n"
                     "  local sibling = KVUnitFactory.GetUnit('Hhhh')\n"
                     "  saved[#saved + 1] = u.Name .. ' ' .. tostring(by == u) .. ' ' .. tostring(uid == u) ..\n"
                     "    ' ' .. tostring(KVUnitFactory.DoesUnitExist(u.Name)) .. ' ' .. count(u.Name) ..\n"
                     "    ' ' .. tostring(self.Attributes[1].Value) .. ' ' .. tostring(sibling and sibling.Name) ..\n"
                     "    ' ' .. tostring(sibling and sibling.Attributes[1].Value)\n"
                     "end\n"
                     "function unload() KVFileManager.UnloadGroup(level) end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    game.Run(std::string("on['Eeee:OnDisable'] = save on['Ffff:OnDisable'] = save\n") + c.arm);
    if (*c.run) {
        game.Run(c.run);
    } else {
        game.Step(2);
    }
    game.Step();
    EXPECT_EQ(game.Eval("table.concat(saved, ', ')"),
              "Eeee true true true 1 Eeee Hhhh Hhhh, Ffff true true true 1 Ffff Hhhh Hhhh");
    EXPECT_EQ(game.Rig().CountLog("doesn't exist"), 0u);
    for (const char* unit : {"Eeee", "Ffff", "Hhhh"}) EXPECT_EQ(game.Find(unit), nullptr) << unit;
    EXPECT_EQ(game.Eval("count('Stay')"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Table, KVUnloadingUnitsAreFoundTest,
    ::testing::Values(Unloader{"ByTheGame", "unload()", ""},
                      Unloader{"FromAnotherGroupsUpdate", "", "on['Stay:OnUpdate'] = unload"},
                      Unloader{"FromASiblingsUpdate", "", "on['Hhhh:OnUpdate'] = unload"}),
    [](const ::testing::TestParamInfo<Unloader>& info) { return info.param.name; });

// A unit a script closed is refused from then on, in its own "OnDisable"
// too; the unit beside it, whose close has not begun, is found.
TEST(KVClosedUnitIsRefusedTest, AScriptsCloseIsRefusedWhereAnUnloadIsNot) {
    KVEventGame game;
    AddLevel(&game);
    game.WriteScript(std::string(kUnitClassRecorder) +
                     "function probe(u)\n"
                     "  record(u.Name .. ':found ' .. tostring(KVUnitFactory.GetUnit(u.Name) ~= nil) .. ' ' ..\n"
                     "         tostring(KVUnitFactory.GetUnit('Hhhh') ~= nil))\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step();
    game.Run("made = KVUnitFactory.CreateUnit('Unit') made.Name = 'Made'\n"
             "on['Made:OnDisable'] = probe\n"
             "on['Made:OnUpdate'] = function(u) KVUnitFactory.CloseUnit(u) end\n"
             "events = {}");
    game.Step(2);
    EXPECT_EQ(game.Of("Made", "OnUpdate"), "OnDisable found false true");
    EXPECT_EQ(game.Eval("KVUnitFactory.GetUnit('Made')"), "nil");
}

// ---------------------------------------------------------------------------
// Copies made from an "OnDisable" the level's unload raises.

struct UnloadCopy {
    const char* name;
    // The event that copies, and the unit it copies.
    const char* event;
    const char* source;
    // The copy's parent: "Eeee", or "" at the root.
    const char* parent;
};

class KVCopyInUnloadTest : public ::testing::TestWithParam<UnloadCopy> {};

// The copy is made (the script gets it, under its source's parent) and goes
// with the level before the unload ends, whether under a parent of the
// level or at the root; its own "OnDisable" cannot copy it again. The level
// loaded again holds no copy.
TEST_P(KVCopyInUnloadTest, TheCopyGoesWithTheLevel) {
    const UnloadCopy c = GetParam();
    KVEventGame game;
    AddLevel(&game);
    game.WriteScript(std::string(kUnitClassRecorder) +
                     "level = '" + kLevel + "'\n"
                     "on['" + c.event + "'] = function()\n"
                     "  local copy = KVUnitFactory.CopyUnit(KVUnitFactory.GetUnit('" + c.source + "'))\n"
                     "  copyName = copy.Name\n"
                     "  copyParent = copy.Parent and copy.Parent.Name or ''\n"
                     "  on[copyName .. ':OnDisable'] = function(u) again = KVUnitFactory.CopyUnit(u) end\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    KVUnitFactory* factory = KVUnitFactory::Instance();
    ASSERT_NE(factory, nullptr);
    const int32_t units = factory->GetUnitCount();
    game.Run("KVFileManager.UnloadGroup(level)");
    const std::string name = game.Eval("copyName");
    ASSERT_NE(name, "nil");
    EXPECT_EQ(game.Eval("copyParent"), c.parent);
    EXPECT_EQ(game.Find(name), nullptr);
    EXPECT_EQ(game.Eval("count('" + name + "')"), "0");
    EXPECT_EQ(game.Eval("KVUnitFactory.DoesUnitExist('" + name + "')"), "false");
    EXPECT_EQ(game.Eval("again"), "nil");
    // Its events as a copy's, then "OnDisable" once, last.
    const std::string events = game.Of(name);
    EXPECT_NE(events.find("OnCreate"), std::string::npos) << events;
    EXPECT_EQ(events.find("OnDisable"), events.size() - 9) << events;
    for (const std::string& error : game.Rig().ScriptErrors())
        EXPECT_NE(error.find("is closing and doesn't exist anymore"), std::string::npos) << error;
    EXPECT_EQ(factory->GetUnitCount(), units - 3);
    game.Step(2);
    EXPECT_EQ(game.Find(name), nullptr);

    game.Run("on = {} KVFileManager.LoadGroup(level)");
    game.Step(2);
    EXPECT_EQ(factory->GetUnitCount(), units);
    for (const char* unit : {"Eeee", "Ffff", "Hhhh"}) EXPECT_EQ(game.Eval(std::string("count('") + unit + "')"), "1");
    EXPECT_EQ(game.Find(name), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KVCopyInUnloadTest,
    ::testing::Values(UnloadCopy{"OfAChildInItsOwnDisable", "Ffff:OnDisable", "Ffff", "Eeee"},
                      UnloadCopy{"OfAChildInItsParentsDisable", "Eeee:OnDisable", "Ffff", "Eeee"},
                      UnloadCopy{"OfARootInItsOwnDisable", "Hhhh:OnDisable", "Hhhh", ""},
                      UnloadCopy{"OfALaterRootInAnEarliersDisable", "Eeee:OnDisable", "Hhhh", ""},
                      UnloadCopy{"OfTheTopInItsChildsDisable", "Ffff:OnDisable", "Eeee", ""}),
    [](const ::testing::TestParamInfo<UnloadCopy>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The namespace of a unit of a level restarted: made with its unit, gone
// with it, wherever the restart is called from.

struct NamespaceRestart {
    const char* name;
    // Lua that arms the restart, and Lua that sets it off ("" for frames).
    const char* arm;
    const char* trigger;
};

class KVRestartNamespaceTest : public ::testing::TestWithParam<NamespaceRestart> {};

// What the script kept in Ffff's namespace is gone with the old Ffff; the
// global of the name is the new Ffff's own table, and the old table, still
// held, answers as a closed unit's.
TEST_P(KVRestartNamespaceTest, TheOldTableGoesWithItsUnit) {
    const NamespaceRestart c = GetParam();
    KVEventGame game;
    AddLevel(&game);
    game.WriteScript(std::string(kUnitClassRecorder) +
                     "level = '" + kLevel + "'\n"
                     "function restart() KVFileManager.UnloadGroup(level) KVFileManager.LoadGroup(level) end\n"
                     "function reload() KVFileManager.LoadGroup(level) end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        game.Run(std::string("Ffff.saved = 'old' kept = Ffff\n") + c.arm);
        if (*c.trigger) game.Run(c.trigger);
        game.Step(3);
        EXPECT_EQ(game.Eval("count('Ffff')"), "1");
        EXPECT_EQ(game.Eval("tostring(Ffff.saved)"), "nil");
        EXPECT_EQ(game.Eval("tostring(KVUnitFactory.GetUnit('Ffff').saved)"), "nil");
        EXPECT_EQ(game.Eval("rawequal(Ffff, kept)"), "false");
        EXPECT_EQ(game.Eval("rawequal(Ffff, KVUnitFactory.GetUnit('Ffff'))"), "true");
        EXPECT_EQ(game.Eval("Ffff.Parent.Name"), "Eeee");
        ASSERT_NE(game.Find("Ffff"), nullptr);
        const size_t reports = game.Rig().ScriptErrors().size();
        game.Run("local name = kept.Name");
        ASSERT_EQ(game.Rig().ScriptErrors().size(), reports + 1);
        EXPECT_NE(game.Rig().ScriptErrors().back().find("doesn't exist anymore"), std::string::npos);
        game.Run("on = {}");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KVRestartNamespaceTest,
    ::testing::Values(NamespaceRestart{"FromItsOwnUpdate", "on['Ffff:OnUpdate'] = restart", ""},
                      NamespaceRestart{"FromAnotherGroupsUnit", "on['Stay:OnUpdate'] = restart", ""},
                      NamespaceRestart{"FromTheUnloadsDisable", "on['Eeee:OnDisable'] = reload",
                                       "KVFileManager.UnloadGroup(level)"},
                      NamespaceRestart{"FromItsOwnDisable", "on['Ffff:OnDisable'] = reload",
                                       "KVFileManager.UnloadGroup(level)"},
                      NamespaceRestart{"WithinOneCall", "", "restart()"}),
    [](const ::testing::TestParamInfo<NamespaceRestart>& info) { return info.param.name; });

} // namespace

// A unit's "OnUpdate" as a game changes it between frames, played through
// the program's own frame: the unit's update finds what the script holds
// at that frame, whatever the script did to the function, the unit's name
// or its table, and each write of an attribute reaches the unit.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "graphics/KVGraphic.h"
#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVUnitRecordsWriter.h"
#include "units/KVUnit2D.h"
#include "units2d/KVUnitShape.h"
#include "units3d/KVUnitCamera.h"

using namespace kvl;
using namespace kvtest;

namespace {

using Records = std::vector<std::string>;

constexpr int kFrames = 5;

// A camera, a unit "Director" and a shape "S" after it, so that in every
// frame the director's update runs before the shape's. The director counts
// the frames in F and, at the start of the third, runs the row's change.
void LoadScene(KVGameRig& game) {
    KVSceneUnitsWriter units;
    KVUnitRecordsWriter records(&units);
    const KVUnitRecord all[] = {
        {KVUnitCamera::kClassId, "Camera", "Camera", {KVStoredAttribute::Bool(KVUnitCamera::kActiveId, true)}},
        {KVSceneUnitsWriter::kUnitClassId, "Unit", "Director", {}},
        {KVUnitShape::kClassId,
         "Shape",
         "S",
         {KVStoredAttribute::Position(0.0f, 0.0f), KVStoredAttribute::Dimension(8, 8),
          KVStoredAttribute::Color(KVUnitShape::kColorId, 0xFFFF0000u),
          KVStoredAttribute::Bool(KVUnitShape::kOnlyEditorId, false)}}};
    uint64_t uid = 0;
    for (KVUnitRecord record : all) {
        record.uid = ++uid;
        records.Add(record);
    }
    game.Properties().AddInteger(KVGraphic::kGameWidthId, game.Width());
    game.Properties().AddInteger(KVGraphic::kGameHeightId, game.Height());
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
}

struct Row {
    const char* name;
    // Run by the director at the start of the third frame.
    const char* change;
    // The shape's records over five frames.
    Records records;
    // The shape's name and x position after them.
    const char* finalName;
    float finalX;
};

// Each update writes the shape's x (through the table it was defined in)
// and records the frame; the row's change
// redefines, removes or moves the function, renames the unit or replaces
// its table.
const Row kRows[] = {
    {"redefined", "function S.OnUpdate() TestRecorder.Record('new ' .. F) S.Position_X = 10 * F end",
     {"old 1", "old 2", "new 3", "new 4", "new 5"}, "S", 50.0f},
    {"redefined through self's table",
     "local t = S\n"
     "t.OnUpdate = function() TestRecorder.Record('other ' .. F) t.Position_X = F end",
     {"old 1", "old 2", "other 3", "other 4", "other 5"}, "S", 5.0f},
    // A unit whose script lacks the function is asked once: one defined
    // again later is not called.
    {"removed",
     "S.OnUpdate = nil\n"
     "Director.later = function() function S.OnUpdate() TestRecorder.Record('back') end end",
     {"old 1", "old 2"}, "S", 2.0f},
    {"renamed", "S.Name = 'T'", {"old 1", "old 2", "old 3", "old 4", "old 5"}, "T", 5.0f},
    // A plain table stored under the unit's name becomes its table at the
    // update: what it holds under attribute names reaches the unit.
    {"table replaced",
     "S = {Position_X = 40, OnUpdate = function() TestRecorder.Record('plain ' .. F) end}",
     {"old 1", "old 2", "plain 3", "plain 4", "plain 5"}, "S", 40.0f},
    {"table replaced, then renamed",
     "local t\n"
     "t = {OnUpdate = function() TestRecorder.Record('plain ' .. F) t.Position_X = 7 end}\n"
     "S = t\n"
     "Director.later = function() KVUnitFactory.GetUnit('S').Name = 'T' end",
     {"old 1", "old 2", "plain 3", "plain 4", "plain 5"}, "T", 7.0f},
};

class KVLuaUpdateGameTest : public ::testing::TestWithParam<Row> {};

TEST_P(KVLuaUpdateGameTest, EachFrameCallsTheFunctionTheScriptHoldsThen) {
    const Row& row = GetParam();
    KVGameRig game;
    LoadScene(game);
    game.WriteScript("game.lua",
                     std::string("F = 0\n"
                                 "Director = {}\n"
                                 "function Director.OnUpdate()\n"
                                 "  F = F + 1\n"
                                 "  if F == 3 then\n") +
                         row.change +
                         "\n  elseif F == 4 and Director.later then Director.later() end\n"
                         "end\n"
                         "S = {}\n"
                         "local s = S\n"
                         "function S.OnUpdate() TestRecorder.Record('old ' .. F) s.Position_X = F end\n");
    ASSERT_TRUE(game.Start());
    game.Step(kFrames);
    EXPECT_EQ(game.Records(), row.records);
    auto* shape = dynamic_cast<KVUnit2D*>(game.Find(row.finalName));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetPosition()->x, row.finalX);
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

INSTANTIATE_TEST_SUITE_P(Table, KVLuaUpdateGameTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// An update that fails is reported once for each call, and called again
// in the next frame; the units after it still run.
TEST(KVLuaUpdateGameErrorsTest, AFailingUpdateIsReportedOncePerFrameAndCalledEachFrame) {
    KVGameRig game;
    LoadScene(game);
    game.WriteScript("game.lua",
                     "F = 0\n"
                     "Director = {}\n"
                     "function Director.OnUpdate() F = F + 1 end\n"
                     "S = {}\n"
                     "function S.OnUpdate() S.Position_X = F error('bad ' .. F) end\n");
    ASSERT_TRUE(game.Start());
    game.Step(kFrames);
    ASSERT_EQ(game.ScriptErrors().size(), size_t(kFrames));
    for (int f = 1; f <= kFrames; ++f) {
        SCOPED_TRACE(f);
        EXPECT_NE(game.ScriptErrors()[size_t(f - 1)].find("bad " + std::to_string(f)), std::string::npos)
            << game.ScriptErrors()[size_t(f - 1)];
    }
    auto* shape = dynamic_cast<KVUnit2D*>(game.Find("S"));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetPosition()->x, float(kFrames));
    EXPECT_EQ(game.Eval("F"), std::to_string(kFrames));
}

} // namespace

// Units a game flattens (Scale 0) while its scripts move them every frame:
// while flat they cover no point, neither where they stand nor where they
// stood when last asked, and once given a size again they answer where they
// stand. A plain 2D unit and an Area (which tests its outline), stored in a
// scene and made at run time, stepped by the core; points are asked through
// the script's own point test, and clicked through a letterbox and through
// each half of a split screen. A flat round obstacle of a collision group
// holds no one, in either kind of test.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVViewCamera.h"
#include "units/KVAttributeDesc.h"
#include "units/KVUnit2D.h"
#include "units2d/KVUnitArea.h"
#include "units2d/KVUnitCollisionGroup.h"
#include "units2d/KVUnitShape.h"

using namespace kvl;
using namespace kvtest;

namespace {

std::vector<KVStoredValue> Placement(int32_t w, int32_t h) {
    return {{{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({0.0f, 0.0f})},
            {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({w, h})}};
}

// Every unit walks 10 pixels right a frame; frames 3 and 4 it is flat.
const char* const kScript =
    "frame = 0\n"
    "local function walker(name)\n"
    "  return {OnUpdate = function()\n"
    "    local u = KVUnitFactory.GetUnit(name)\n"
    "    u.Position_X = u.Position_X + 10\n"
    "    local flat = frame == 3 or frame == 4\n"
    "    u.Scale_X = flat and 0 or 1\n"
    "  end}\n"
    "end\n"
    "for _, name in ipairs({'Box', 'Zone', 'BoxMade', 'ZoneMade'}) do _G[name] = walker(name) end\n"
    "function made(name, class)\n"
    "  local u = KVUnitFactory.CreateUnit(class)\n"
    "  u.Name, u.Dimension_Width, u.Dimension_Height = name, 80, 60\n"
    "  return u\n"
    "end\n"
    "function inside(name, x, y) return KVUnitFactory.GetUnit(name):IsPointInside(x, y) end\n";

TEST(KVFlatUnitGameTest, AFlatUnitCoversNoPointWhileItWalksAndAnswersOnceItHasASizeAgain) {
    KVSceneUnitsWriter units;
    units.AddClassUnit(KVUnit2D::kClassId, "Unit2D", "Box", 1, Placement(80, 60));
    units.AddClassUnit(KVUnitArea::kClassId, "Area", "Zone", 2, Placement(80, 60));
    KVGameRig game;
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("walkers.lua", kScript);
    ASSERT_TRUE(game.Start());
    game.Run("made('BoxMade', 'Unit2D')\nmade('ZoneMade', 'Area')\n");
    const auto at = [](int x) { return std::to_string(x); };
    std::map<std::string, int> askedAt;  // the place of each, read at frame 2
    for (int frame = 1; frame <= 6; ++frame) {
        game.Run("frame = " + at(frame) + "\n");
        game.Step(1);
        const bool flat = frame == 3 || frame == 4;
        for (const std::string name : {"Box", "Zone", "BoxMade", "ZoneMade"}) {
            SCOPED_TRACE("frame " + at(frame) + ", " + name);
            const int x = std::stoi(game.Eval("KVUnitFactory.GetUnit('" + name + "').Position_X"));
            ASSERT_GT(x, 0) << "the walkers never ran";
            EXPECT_EQ(game.Eval("inside('" + name + "', " + at(x + 5) + ", 5)"), flat ? "false" : "true");
            EXPECT_EQ(game.Eval("inside('" + name + "', " + at(x + 85) + ", 5)"), "false");
            // Where it stood when it was last asked before it went flat.
            if (flat) {
                EXPECT_EQ(game.Eval("inside('" + name + "', " + at(askedAt.at(name) + 5) + ", 5)"), "false");
            }
            if (frame == 2) askedAt[name] = x;
        }
    }
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// Two round shapes of 100 that overlap, the obstacle 30 to the right, in a
// group of each kind (full and point); the obstacles are flat on frames 3
// and 4 and the movers write down what they hear.
const char* const kCollisionScript =
    "frame, heard = 0, {}\n"
    "for _, kind in ipairs({'Full', 'Point'}) do\n"
    "  local function hear(event) return function(other) heard[#heard + 1] = frame .. ' ' .. kind .. ' ' .. event end end\n"
    "  _G['Mover' .. kind] = {OnCollisionEnter = hear('enter'), OnCollision = hear('touch'),\n"
    "                         OnCollisionLeave = hear('leave')}\n"
    "  _G['Rock' .. kind] = {OnUpdate = function()\n"
    "    KVUnitFactory.GetUnit('Rock' .. kind).Scale_X = (frame == 3 or frame == 4) and 0 or 1\n"
    "  end}\n"
    "end\n";

std::vector<KVStoredValue> Round(float x) {
    return {{{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({x, 0.0f})},
            {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({100, 100})},
            {{KVUnitShape::kTypeId, KVATTR_ENUM, 1}, KVStored::U32(1)}};
}

TEST(KVFlatUnitGameTest, AFlatRoundObstacleHoldsNoOneInEitherKindOfCollision) {
    KVSceneUnitsWriter units;
    uint64_t uid = 1;
    for (const std::string kind : {"Full", "Point"}) {
        const uint32_t mover = units.AddClassUnit(KVUnitShape::kClassId, "Shape", "Mover" + kind, uid++, Round(0));
        const uint32_t rock = units.AddClassUnit(KVUnitShape::kClassId, "Shape", "Rock" + kind, uid++, Round(30));
        units.AddClassUnit(KVUnitCollisionGroup::kClassId, "CollisionGroup", "Group" + kind, uid++,
                           {{{KVUnitCollisionGroup::kCollisionersId, KVATTR_ARRAY_UNIT, 1},
                             KVStored::Links({KVStored::Local(mover)})},
                            {{KVUnitCollisionGroup::kCollisionablesId, KVATTR_ARRAY_UNIT, 1},
                             KVStored::Links({KVStored::Local(rock)})},
                            {{KVUnitCollisionGroup::kTypeId, KVATTR_ENUM, 1}, KVStored::U32(kind == "Full" ? 0 : 1)}});
    }
    KVGameRig game;
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("collisions.lua", kCollisionScript);
    ASSERT_TRUE(game.Start());
    for (int frame = 1; frame <= 6; ++frame) {
        game.Run("frame = " + std::to_string(frame) + "\n");
        game.Step(1);
    }
    // What each mover heard, frame by frame; a frame may hear the obstacle's
    // flattening on that frame or the next, as the group and the obstacle's
    // update take their turns.
    const std::string heard = game.Eval("table.concat(heard, ', ')");
    for (const std::string kind : {"Full", "Point"}) {
        SCOPED_TRACE(kind + ": " + heard);
        const auto has = [&](int frame, const char* event) {
            return heard.find(std::to_string(frame) + " " + kind + " " + event) != std::string::npos;
        };
        EXPECT_TRUE(has(1, "enter") || has(2, "enter"));
        EXPECT_TRUE(has(2, "touch"));
        EXPECT_FALSE(has(4, "touch"));
        EXPECT_TRUE(has(3, "leave") || has(4, "leave"));
        EXPECT_TRUE(has(5, "enter") || has(6, "enter"));
        EXPECT_TRUE(has(6, "touch"));
    }
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// An Area over game (600, 400) to (920, 640) (its 80 x 60 outline scaled
// by 4) and its copy made at run time, both registered for presses; the
// script flattens and restores them.
const char* const kClickScript =
    "for _, n in ipairs({'Zone', 'ZoneCopy'}) do\n"
    "  local u = {}\n"
    "  _G[n] = u\n"
    "  function u.OnMouseLDown(x, y) TestRecorder.Record(n) end\n"
    "end\n"
    "function Zone.OnCreate()\n"
    "  KVInput.RegisterListener(Zone, 'mouse_ldown')\n"
    "  local copy = KVUnitFactory.CopyUnit(Zone)\n"
    "  copy.Name = 'ZoneCopy'\n"
    "  KVInput.RegisterListener(copy, 'mouse_ldown')\n"
    "end\n"
    "function flat(on)\n"
    "  for _, n in ipairs({'Zone', 'ZoneCopy'}) do KVUnitFactory.GetUnit(n).Scale_X = on and 0 or 4 end\n"
    "end\n";

TEST(KVFlatUnitGameTest, AFlatAreaTakesNoClickThroughALetterboxOrEitherHalfOfASplitScreen) {
    // Device pixels of the game point (760, 520) in each layout: a
    // letterbox maps 768 game rows to 576, each half of the split screen
    // the whole game area to 512 columns.
    const struct {
        const char* name;
        std::vector<KVViewport> viewports;
        std::vector<std::pair<int32_t, int32_t>> clicks;
    } layouts[] = {{"letterbox", {{0, 96, 1024, 672}}, {{760, 486}}},
                   {"split screen", {{0, 0, 512, 768}, {512, 0, 1024, 768}}, {{380, 520}, {892, 520}}}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        KVSceneUnitsWriter units;
        uint64_t uid = 1;
        for (const KVViewport& v : layout.viewports) {
            AddViewCamera(&units, "Eye" + std::to_string(uid), uid, v);
            ++uid;
        }
        units.AddClassUnit(KVUnitArea::kClassId, "Area", "Zone", uid++,
                           {{{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({600.0f, 400.0f})},
                            {{KVUnit2D::kScaleId, KVATTR_F32, 2}, KVStored::F32s({4.0f, 4.0f})}});
        KVGameRig::Options options;
        options.width = 1024;
        options.height = 768;
        KVGameRig game(options);
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("clicks.lua", kClickScript);
        ASSERT_TRUE(game.Start());
        game.Step(2);
        const auto clicked = [&](int32_t x, int32_t y) { return game.ClickedBy(x, y, ", "); };
        for (const auto& [x, y] : layout.clicks) {
            const std::string at = std::to_string(x) + ", " + std::to_string(y);
            EXPECT_EQ(clicked(x, y), "Zone, ZoneCopy") << at;
            game.Run("flat(true)\n");
            game.Step(1);
            EXPECT_EQ(clicked(x, y), "") << at << ", flat";
            game.Run("flat(false)\n");
            game.Step(1);
            EXPECT_EQ(clicked(x, y), "Zone, ZoneCopy") << at << ", restored";
        }
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

} // namespace

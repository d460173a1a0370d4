// Units a game flattens (Scale 0) while its scripts move them every frame:
// while flat they cover no point, neither where they stand nor where they
// stood when last asked, and once given a size again they answer where they
// stand. A plain 2D unit and an Area (which tests its outline), stored in a
// scene and made at run time, stepped by the core; points are asked through
// the script's own point test.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVAttributeDesc.h"
#include "units/KVUnit2D.h"
#include "units2d/KVUnitArea.h"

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

} // namespace

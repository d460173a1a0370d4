// Units stored under a layer in the scene tree, as a game lays them out:
// each one a layer's subtree holds is drawn with that layer (or with the
// layer it names itself), on the screen and under a script's
// KVScene.UnitsAt, at any depth and through a layer inside the layer;
// the subtree of a layer that is not visible is neither drawn nor found.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVAttributeDesc.h"
#include "units/KVUnit2D.h"
#include "units2d/KVUnitLayer.h"
#include "units2d/KVUnitShape.h"

using namespace kvl;
using namespace kvtest;

namespace {

enum Uid : uint64_t {
    kSide = 1, kFront, kBack, kShy, kInner, kMid,
    kKid = 10, kNamed, kGrand, kToSide, kToBack, kNested, kShyKid, kPlain, kRefers
};

// An 8 x 8 box at (x, y), naming a layer or none (0).
std::vector<KVStoredValue> Box(float x, float y, uint32_t colour, uint64_t layer = 0) {
    std::vector<KVStoredValue> values = {
        {{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({x, y})},
        {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({8, 8})},
        {{KVUnitShape::kColorId, KVATTR_COLOR, 1}, KVStored::U32(colour)},
        {{KVUnitShape::kOnlyEditorId, KVATTR_BOOLEAN, 1}, KVStored::Bool(false)}};
    if (layer != 0) values.push_back({{KVSceneUnitsWriter::kLayerId, KVATTR_UNIT, 1}, KVStored::Link(layer)});
    return values;
}

const char* const kScript =
    "function at(x, y)\n"
    "  local names = {}\n"
    "  for _, u in ipairs(KVScene.UnitsAt(x, y)) do names[#names + 1] = u.Name end\n"
    "  table.sort(names)\n"
    "  return table.concat(names, ' ')\n"
    "end\n";

TEST(KVLayerSubtreeGameTest, UnitsUnderALayerAreDrawnAndFoundWithIt) {
    const struct Row {
        const char* what;
        const char* name;
        uint64_t uid;
        uint64_t layer;  // what its Layer names
        float x, y;
        uint32_t colour;
        bool shown;
    } rows[] = {
        {"a child of a layer", "Kid", kKid, 0, 2, 2, 0xFFFF0000u, true},
        {"a child that names its layer too", "Named", kNamed, kFront, 12, 2, 0xFF00FF00u, true},
        {"a grandchild, under a plain unit", "Grand", kGrand, 0, 22, 2, 0xFF0000FFu, true},
        {"a child naming a layer stored before", "ToSide", kToSide, kSide, 32, 2, 0xFFFFFF00u, true},
        {"a child naming a layer stored after", "ToBack", kToBack, kBack, 42, 2, 0xFFFF00FFu, true},
        {"a child of a layer inside the layer", "Nested", kNested, 0, 52, 2, 0xFF00FFFFu, true},
        {"a child of a layer that is not visible", "ShyKid", kShyKid, 0, 2, 20, 0xFFFFFFFFu, false},
        {"a unit outside any layer", "Plain", kPlain, 0, 12, 20, 0xFF808000u, true},
        {"a unit elsewhere naming a layer", "Refers", kRefers, kFront, 22, 20, 0xFF008080u, true},
    };
    KVSceneUnitsWriter units;
    const auto layer = [&](const char* name, uint64_t uid, std::vector<uint64_t> children) {
        units.AddClassUnit(KVUnitLayer::kClassId, "Layer", name, uid, {}, true, children);
    };
    layer("Side", kSide, {});
    layer("Front", kFront, {kKid, kNamed, kMid, kToSide, kToBack, kInner});
    units.AddPlainUnit("Mid", kMid, {kGrand});
    layer("Inner", kInner, {kNested});
    layer("Back", kBack, {});
    layer("Shy", kShy, {kShyKid});
    for (const Row& r : rows)
        units.AddClassUnit(KVUnitShape::kClassId, "Shape", r.name, r.uid, Box(r.x, r.y, r.colour, r.layer));
    KVGameRig game;
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("at.lua", kScript);
    ASSERT_TRUE(game.Start());
    game.Run("KVUnitFactory.GetUnit('Shy').Visible = false\n");
    // Frame after frame: nothing collected is left over or lost.
    for (int frame = 1; frame <= 3; ++frame) {
        game.Step(1);
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + ", frame " + std::to_string(frame));
            const int32_t x = int32_t(r.x) + 4, y = int32_t(r.y) + 4;
            // The corner below right is bare ground.
            EXPECT_EQ(game.Pixel(x, y), r.shown ? r.colour : game.Pixel(game.Width() - 1, game.Height() - 1));
            EXPECT_EQ(game.Eval("at(" + std::to_string(x) + ", " + std::to_string(y) + ")"),
                      r.shown ? r.name : "");
        }
    }
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

} // namespace

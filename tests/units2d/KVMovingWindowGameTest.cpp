// Clip windows of units a game moves every frame from "OnUpdate", as a
// script writes Position: a window counted from the unit's own position
// follows it, a child's window counted from its moving parent's place
// follows the parent, and a fixed window stays where it was put. Units
// stored in a scene and made at run time alike, stepped by the core; the
// clip is read back through the script's own point test.
#include <gtest/gtest.h>

#include <string>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVAttributeDesc.h"
#include "units/KVUnit2D.h"

using namespace kvl;
using namespace kvtest;

namespace {

std::vector<KVStoredValue> Placement(int32_t w, int32_t h, std::initializer_list<int32_t> window, bool relative) {
    return {{{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({0.0f, 0.0f})},
            {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({w, h})},
            {{KVUnit2D::kWindowId, KVATTR_S32, 4}, KVStored::I32s(window)},
            {{KVUnit2D::kWindowRelativeId, KVATTR_BOOLEAN, 1}, KVStored::Bool(relative)}};
}

// Each mover walks 10 pixels right a frame, from a table prepared under
// its name before it exists; Cut rides on Pane.
const char* const kScript =
    "local function mover(name)\n"
    "  return {OnUpdate = function()\n"
    "    local u = KVUnitFactory.GetUnit(name)\n"
    "    u.Position_X = u.Position_X + 10\n"
    "  end}\n"
    "end\n"
    "for _, name in ipairs({'Rel', 'Pane', 'Fixed', 'RelMade', 'PaneMade'}) do _G[name] = mover(name) end\n"
    "function made(name, w, h, l, t, r, b, relative)\n"
    "  local u = KVUnitFactory.CreateUnit('Unit2D')\n"
    "  u.Name, u.Dimension_Width, u.Dimension_Height = name, w, h\n"
    "  u.Window_Left, u.Window_Top, u.Window_Right, u.Window_Bottom = l, t, r, b\n"
    "  u.WindowRelative = relative\n"
    "  return u\n"
    "end\n"
    "function inside(name, x, y) return KVUnitFactory.GetUnit(name):IsPointInside(x, y) end\n";

TEST(KVMovingWindowGameTest, WindowsThatCountFromAPlaceFollowItFrameByFrame) {
    KVSceneUnitsWriter units;
    units.AddClassUnit(KVUnit2D::kClassId, "Unit2D", "Rel", 1, Placement(200, 200, {0, 0, 50, 50}, true));
    units.AddClassUnit(KVUnit2D::kClassId, "Unit2D", "Pane", 2, Placement(10, 10, {0, 0, 0, 0}, false));
    units.AddClassUnit(KVUnit2D::kClassId, "Unit2D", "Cut", 3, Placement(200, 200, {0, 0, 60, 60}, false));
    units.AddClassUnit(KVUnit2D::kClassId, "Unit2D", "Fixed", 4, Placement(300, 200, {100, 0, 150, 50}, false));
    KVGameRig game;
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("movers.lua", kScript);
    ASSERT_TRUE(game.Start());
    game.Run("KVUnitFactory.GetUnit('Cut').Parent = KVUnitFactory.GetUnit('Pane')\n"
             "made('RelMade', 200, 200, 0, 0, 50, 50, true)\n"
             "local pane = made('PaneMade', 10, 10, 0, 0, 0, 0, false)\n"
             "made('CutMade', 200, 200, 0, 0, 60, 60, false)\n"
             "KVUnitFactory.GetUnit('CutMade').Parent = pane\n");
    for (int frame = 1; frame <= 4; ++frame) {
        game.Step(1);
        const int moved = std::stoi(game.Eval("KVUnitFactory.GetUnit('Rel').Position_X"));
        ASSERT_GT(moved, 0) << "the movers never ran";
        const auto at = [&](int x) { return std::to_string(x); };
        for (const std::string suffix : {"", "Made"}) {
            SCOPED_TRACE("frame " + at(frame) + ", " + (suffix.empty() ? "stored" : "made"));
            const int x = std::stoi(game.Eval("KVUnitFactory.GetUnit('Rel" + suffix + "').Position_X"));
            // Its own window, 50 wide from where it stands now.
            EXPECT_EQ(game.Eval("inside('Rel" + suffix + "', " + at(x + 45) + ", 10)"), "true");
            EXPECT_EQ(game.Eval("inside('Rel" + suffix + "', " + at(x + 55) + ", 10)"), "false");
            // The child's window, 60 wide from its parent's place.
            const int p = std::stoi(game.Eval("KVUnitFactory.GetUnit('Pane" + suffix + "').Position_X"));
            EXPECT_EQ(game.Eval("inside('Cut" + suffix + "', " + at(p + 55) + ", 10)"), "true");
            EXPECT_EQ(game.Eval("inside('Cut" + suffix + "', " + at(p + 65) + ", 10)"), "false");
        }
        // A window of its own that counts from nothing stays put however
        // far the unit walks (it is 300 wide, so it covers the window).
        const int f = std::stoi(game.Eval("KVUnitFactory.GetUnit('Fixed').Position_X"));
        ASSERT_LE(f, 100);
        EXPECT_EQ(game.Eval("inside('Fixed', 120, 10)"), "true");
        EXPECT_EQ(game.Eval("inside('Fixed', 160, 10)"), "false");
    }
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

} // namespace

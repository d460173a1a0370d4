// An L-shaped Area stored in a scene and its copies, made while the level
// loads and at run time: each copy holds the stored outline, not the
// default rectangle of a new area, asked by script and clicked as SDL
// delivers presses, full screen, letterboxed and on a split screen.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVViewCamera.h"
#include "units/KVAttributeDesc.h"
#include "units/KVUnit2D.h"
#include "units2d/KVUnitArea.h"

using namespace kvl;
using namespace kvtest;

namespace {

// The L: a 100 x 100 square less its upper right 60 x 60 corner.
const char* const kScript =
    "local function listen(u, name)\n"
    "  u.OnMouseLDown = function() TestRecorder.Record(name) end\n"
    "  KVInput.RegisterListener(u, 'mouse_ldown')\n"
    "end\n"
    "local function copy(name)\n"
    "  local c = KVUnitFactory.CopyUnit(Ell) c.Name = name\n"
    "  listen(KVUnitFactory.GetUnit(name), name)\n"
    "end\n"
    "Ell = {}\n"
    "function Ell.OnCreate()\n"
    "  listen(Ell, 'Ell')\n"
    "  copy('LoadCopy')\n"
    "end\n"
    "function makeCopy() copy('RunCopy') end\n"
    "function holds(name, x, y)\n"
    "  local u = KVUnitFactory.GetUnit(name)\n"
    "  local c = u:GetCenter()\n"
    "  return tostring(u:IsPointInside(x, y)) .. ' ' .. string.format('%.2f %.2f', c.x, c.y)\n"
    "end\n";

// Full screen, letterboxed (768 game rows on 576 device rows) and split
// (each half shows the whole game area in 512 columns): the device pixels
// of the foot of the L, game (20, 90), and of its notch, game (70, 50).
TEST(KVAreaCopyGameTest, ACopyOfAnAreaHoldsItsOutline) {
    const struct {
        const char* name;
        std::vector<KVViewport> viewports;
        std::vector<std::pair<int32_t, int32_t>> foot, notch;
    } layouts[] = {
        {"full screen", {}, {{20, 90}}, {{70, 50}}},
        {"letterbox", {{0, 96, 1024, 672}}, {{15, 163}}, {{52, 133}}},
        {"split screen", {{0, 0, 512, 768}, {512, 0, 1024, 768}}, {{10, 90}, {522, 90}}, {{35, 50}, {547, 50}}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        KVSceneUnitsWriter units;
        uint64_t uid = 1;
        for (const KVViewport& v : layout.viewports) {
            AddViewCamera(&units, "Eye" + std::to_string(uid), uid, v);
            ++uid;
        }
        units.AddClassUnit(KVUnitArea::kClassId, "Area", "Ell", uid,
                           {{{KVUnit2D::kOutlineId, KVATTR_ARRAY_KVPOS2D, 1},
                             KVStored::I32s({6, 0, 0, 100, 0, 100, 40, 40, 40, 40, 100, 0, 100})}});
        KVGameRig::Options options;
        options.width = 1024;
        options.height = 768;
        KVGameRig game(options);
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("areas.lua", kScript);
        ASSERT_TRUE(game.Start());
        game.Step(2);
        game.Run("makeCopy()");
        game.Step(1);
        // The notch (70, 50) lies in a new area's 80 x 60 rectangle; the
        // foot of the L (20, 90) does not.
        for (const char* name : {"Ell", "LoadCopy", "RunCopy"}) {
            SCOPED_TRACE(name);
            const std::string area = std::string("'") + name + "'";
            EXPECT_EQ(game.Eval("holds(" + area + ", 70, 50)"), "false 46.67 46.67");
            EXPECT_EQ(game.Eval("holds(" + area + ", 20, 90)"), "true 46.67 46.67");
        }
        for (const auto& [x, y] : layout.foot) EXPECT_EQ(game.ClickedBy(x, y, " "), "Ell LoadCopy RunCopy") << x;
        for (const auto& [x, y] : layout.notch) EXPECT_EQ(game.ClickedBy(x, y, " "), "") << x;
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

} // namespace

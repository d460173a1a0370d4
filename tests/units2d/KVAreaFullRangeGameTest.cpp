// An area stored in a scene whose outline spans the whole 32-bit range (the
// half-plane y >= x, as a triangle of the extreme corners): a script asks
// it which points it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVAttributeDesc.h"
#include "units/KVUnit2D.h"
#include "units2d/KVUnitArea.h"

using namespace kvl;
using namespace kvtest;

TEST(KVAreaFullRangeGameTest, AScriptAsksAnAreaOfTheWholeRangeWhichPointsItHolds) {
    KVGameRig game;
    KVSceneUnitsWriter units;
    units.AddClassUnit(KVUnitArea::kClassId, "Area", "Tri", 1,
                       {{{KVUnit2D::kOutlineId, KVATTR_ARRAY_KVPOS2D, 1},
                         KVStored::I32s({3, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX})}});
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    ASSERT_TRUE(game.Start());
    const struct {
        const char* point;
        const char* inside;
    } points[] = {{"0, 1000", "true"}, {"-5, 5", "true"}, {"1000, 0", "false"}, {"5, -5", "false"}};
    for (const auto& p : points) {
        SCOPED_TRACE(p.point);
        EXPECT_EQ(game.Eval(std::string("tostring(Tri:IsPointInside(") + p.point + "))"), p.inside);
    }
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// Collision groups as a game makes them: a group made by its script at run
// time over units of the stored scene, stepped by the program's frame,
// with the collision events recorded by the scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVAttributeDesc.h"
#include "units/KVUnit2D.h"
#include "units2d/KVUnitShape.h"

using namespace kvl;
using namespace kvtest;

namespace {

using Records = std::vector<std::string>;

// A scene of "Director", a small shape "Movr" and three large shapes Z1,
// Z2 and Z3 lying over its centre.
std::vector<uint8_t> OverlappingShapes() {
    KVSceneUnitsWriter scene;
    scene.AddPlainUnit("Director", 0x8001);
    const char* names[] = {"Movr", "Z1", "Z2", "Z3"};
    for (int i = 0; i < 4; ++i) {
        const int32_t size = i == 0 ? 20 : 100;
        scene.AddClassUnit(KVUnitShape::kClassId, "Shape", names[i], uint64_t(0x8002 + i),
                           {{{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({i == 0 ? 40.0f : 0.0f, 40.0f})},
                            {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({size, size})}});
    }
    return scene.Scene(0x20004, KVGameRig::kProjectId);
}

// Each row makes the group in the first frame (`setUp`, with G the group),
// runs `onEnter` in Movr's OnCollisionEnter, and expects the records of
// the next three frames.
struct GroupCase {
    const char* name;
    const char* setUp;
    const char* onEnter;
    Records records;
};

TEST(KVUnitCollisionGroupGameTest, AGroupStopsWhenItGoesAndNeverPairsAUnitWithItself) {
    const GroupCase cases[] = {
        {"the group as it is", "", "",
         {"enter Z1", "touch Z1", "touch Z2", "touch Z3", "touch Z1", "touch Z2", "touch Z3", "touch Z1", "touch Z2",
          "touch Z3"}},
        // Closed by its first event: nothing more comes from it.
        {"closed in its own event", "", "KVUnitFactory.CloseUnit(G)", {"enter Z1"}},
        // Listed twice as a collisioner, tested against collisioners: each
        // entry meets the shapes, and the unit never meets itself.
        {"a collisioner listed twice", "G.TestCollisioners = true\nG:AddUnit(Movr, false, true)", "",
         {"enter Z1", "touch Z1", "touch Z2", "touch Z3", "touch Z1", "touch Z2", "touch Z3", "touch Z1", "touch Z2",
          "touch Z3", "touch Z1", "touch Z2", "touch Z3", "touch Z1", "touch Z2", "touch Z3", "touch Z1", "touch Z2",
          "touch Z3"}},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        KVGameRig game;
        game.AddScene("scenes/main.kvl", OverlappingShapes());
        game.WriteScript("game.lua", std::string("Director = {frame = 0}\n"
                                                 "function Director.OnUpdate()\n"
                                                 "  Director.frame = Director.frame + 1\n"
                                                 "  if Director.frame ~= 1 then return end\n"
                                                 "  G = KVUnitFactory.CreateUnit('CollisionGroup')\n"
                                                 "  G.Type = 1\n"
                                                 "  G:AddUnit(Movr, false, true)\n"
                                                 "  for _, z in ipairs({Z1, Z2, Z3}) do G:AddUnit(z, true, false) end\n") +
                                         c.setUp +
                                         "\nend\n"
                                         "Movr = {}\n"
                                         "function Movr.OnCollisionEnter(o)\n"
                                         "  TestRecorder.Record('enter ' .. o.Name)\n  " +
                                         c.onEnter +
                                         "\nend\n"
                                         "function Movr.OnCollision(o) TestRecorder.Record('touch ' .. o.Name) end\n");
        ASSERT_TRUE(game.Start());
        // The group made in the first frame meets the shapes in the second.
        game.Step(1);
        game.Records().clear();
        game.Step(3);
        EXPECT_EQ(game.Records(), c.records);
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

} // namespace

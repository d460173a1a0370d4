// A project whose scene files are not all there or not all its own: a scene
// of the start groups that is missing or refused is left out quietly (its
// reader's own complaint aside) and the rest of the start loads; the same
// scene in a group a script loads later is said not to be loaded, once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVUnitRecordsWriter.h"
#include "units2d/KVUnitShape.h"

using namespace kvtest;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes SceneWith(const std::string& unit, uint64_t uid, uint64_t projectId) {
    KVSceneUnitsWriter scene;
    KVUnitRecordsWriter records(&scene);
    KVUnitRecord shape{kvl::KVUnitShape::kClassId, "Shape", unit, {}};
    shape.uid = uid;
    records.Add(shape);
    return scene.Scene(0x20004, projectId);
}

TEST(KVSerializeRefusedScenesGameTest, AStartSceneLeftOutSaysNothingALaterOneSaysItOnce) {
    enum class Defect { NotAScene, AnotherProject, Gone };
    struct Case {
        const char* name;
        Defect defect;
        // The reader's own line for the file (empty when it never opens),
        // and the later load's line.
        const char* readerSays;
        const char* loadSays;
    };
    const Case cases[] = {
        {"not a scene", Defect::NotAScene, "file is not a valid kvl", "scenes/late.kvl: scene not loaded (error 0x1)"},
        {"another project's", Defect::AnotherProject, "invalid signature",
         "scenes/late.kvl: scene not loaded (error 0x1)"},
        {"gone", Defect::Gone, "",
         "scenes/late.kvl: scene not loaded: the file is in no loaded pak and not on disk (error 0xc0000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVGameRig game;
        game.AddScene("scenes/main.kvl", SceneWith("Kept", 1, KVGameRig::kProjectId));
        const auto defective = [&](const std::string& path, bool atStart) {
            Bytes bytes = SceneWith("Lost", 2, c.defect == Defect::AnotherProject ? KVGameRig::kProjectId + 1
                                                                                  : KVGameRig::kProjectId);
            if (c.defect == Defect::NotAScene) bytes[0] ^= 0x55;
            game.AddScene(path, bytes, atStart);
            if (c.defect == Defect::Gone) std::remove((game.Root() + path).c_str());
        };
        defective("scenes/early.kvl", true);
        defective("scenes/late.kvl", false);
        game.WriteScript("app.lua", "function Application.OnProjectLoaded()\n"
                                    "  TestRecorder.Record('start ' .. tostring(KVUnitFactory.DoesUnitExist('Kept')))\n"
                                    "  KVFileManager.LoadGroup('scenes/late.kvl')\n"
                                    "  TestRecorder.Record('late ' .. tostring(KVUnitFactory.DoesUnitExist('Lost')))\n"
                                    "end\n");
        ASSERT_TRUE(game.Start());
        const size_t saidAtStart = game.CountLog("scene not loaded");
        game.Step(2);
        EXPECT_EQ(game.Records(), (std::vector<std::string>{"start true", "late false"}));
        EXPECT_EQ(saidAtStart, 0u);
        EXPECT_EQ(game.CountLog("scene not loaded"), 1u);
        EXPECT_EQ(game.CountLog(c.loadSays), 1u);
        if (*c.readerSays) {
            EXPECT_EQ(game.CountLog(std::string("early.kvl: ") + c.readerSays), 1u);
            EXPECT_EQ(game.CountLog(std::string("late.kvl: ") + c.readerSays), 1u);
        }
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

} // namespace

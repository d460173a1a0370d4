// A game whose project pak (loaded with the project) also holds the scene
// of a group it loads later. A script that keeps the pak with
// KVPak.LoadPak at its top level, while the project loads, still reads from
// it once the project has loaded, and the later group's units come out of
// it; without that, or asking for the pak only for the time of the load,
// the pak goes with the load and the group's scene is said to be missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVPakWriter.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVUnitRecordsWriter.h"
#include "units2d/KVUnitShape.h"

using namespace kvtest;

namespace {

using Records = std::vector<std::string>;

TEST(KVPakKeptGameTest, APakAScriptKeepsWhileTheProjectLoadsServesLaterGroups) {
    struct Case {
        const char* name;
        const char* keep;  // the script's top level
        bool kept;
    };
    const Case cases[] = {
        {"kept", "KVPak.LoadPak('game')\n", true},
        {"kept, said so", "KVPak.LoadPak('game', false)\n", true},
        {"asked for the load only", "KVPak.LoadPak('game', true)\n", false},
        {"not asked for", "", false},
    };
    for (bool compressed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (compressed ? ", compressed" : ", stored"));
            KVSceneUnitsWriter extra;
            KVUnitRecordsWriter records(&extra);
            KVUnitRecord shape{kvl::KVUnitShape::kClassId, "Shape", "Extra", {}};
            shape.uid = 1;
            records.Add(shape);
            KVPakWriter pak;
            const std::vector<uint8_t> scene = extra.Scene(0x20004, KVGameRig::kProjectId);
            pak.Add("scenes/xtra.kvl", std::string(scene.begin(), scene.end()));
            pak.Add("data/level.txt", "level 2\n");

            KVGameRig game;
            game.AddScene("scenes/main.kvl", KVSceneUnitsWriter().Scene(0x20004, KVGameRig::kProjectId));
            // The later group's scene is in the pak only.
            game.Project().AddKvl("scenes/xtra.kvl").AddGroup("xtra", {1}, false);
            game.AddPak("game", pak, compressed, true);
            game.WriteScript("app.lua", std::string(c.keep) +
                                            "function Application.OnProjectLoaded()\n"
                                            "  KVFileManager.LoadGroup('xtra')\n"
                                            "  local f = KVFileManager.Open('data/level.txt', 'r')\n"
                                            "  TestRecorder.Record('level ' .. tostring(f and f:ReadLine()))\n"
                                            "  TestRecorder.Record('extra ' .. tostring(KVUnitFactory.DoesUnitExist("
                                            "'Extra')))\n"
                                            "end\n");
            ASSERT_TRUE(game.Start());
            game.Step(2);
            EXPECT_EQ(game.Records(), c.kept ? (Records{"level level 2", "extra true"})
                                             : (Records{"level nil", "extra false"}));
            const std::string missing = "scenes/xtra.kvl: scene not loaded: the file is in no loaded pak and not "
                                        "on disk (error 0xc0000)";
            EXPECT_EQ(game.CountLog(missing), c.kept ? 0u : 1u);
            EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
        }
    }
}

} // namespace

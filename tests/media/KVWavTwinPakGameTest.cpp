// A converted game as it ships: its scenes name sounds "*.WAV" as its
// sources did, and only the ".ogg" twins (made by sox and oggenc) are
// packed, in the project's pak or in one the script loads, stored or
// compressed. Each sound unit, loaded whole or streamed, plays to its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/KVUnitSound.h"
#include "support/KVGameRig.h"
#include "support/KVPakWriter.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVToolFiles.h"

using namespace kvl;
using namespace kvtest;

namespace {

constexpr const char* kSoundScene = "scenes/sounds.kvl";

// Two sound units, "Whole" (uid 1) and "Streamed" (uid 2), both naming the given sound, not
// looping and playing on load, so each plays once to its end.
std::vector<uint8_t> SoundScene(const std::string& name) {
    KVSceneUnitsWriter units;
    uint64_t uid = 1;
    for (bool streamed : {false, true})
        units.AddClassUnit(KVUnitSound::kClassId, "Sound", streamed ? "Streamed" : "Whole", uid++,
                           {{{KVUnitSound::kStreamedId, 7, 1}, KVStored::Bool(streamed)},
                            {{KVUnitSound::kSoundId, 3, 1}, KVStored::String(name, true)},
                            {{KVUnitSound::kLoopId, 7, 1}, KVStored::Bool(false)},
                            {{KVUnitSound::kAutoplayId, 7, 1}, KVStored::Bool(true)}});
    return units.Scene(0x20004, KVGameRig::kProjectId);
}

// Script tables named after the sound units record each unit's start and end of play.
const char* const kListener = "Whole = {}\n"
                              "function Whole.OnPlaySound() TestRecorder.Record('whole play') end\n"
                              "function Whole.OnEndSound() TestRecorder.Record('whole end') end\n"
                              "Streamed = {}\n"
                              "function Streamed.OnPlaySound() TestRecorder.Record('streamed play') end\n"
                              "function Streamed.OnEndSound() TestRecorder.Record('streamed end') end\n";

// Exact match against each record.
bool Has(const std::vector<std::string>& records, const std::string& what) {
    for (const std::string& r : records)
        if (r == what) return true;
    return false;
}

} // namespace

TEST(KVWavTwinPakGameTest, WavNamesPlayTheirOggTwinsFromPaks) {
    const std::vector<uint8_t> twin = OggencNoise(0.4, 44100, 2, 77);
    ASSERT_FALSE(twin.empty()) << "sox and oggenc make this sound";
    enum class Where { Disk, ProjectPak, ScriptPak };
    struct Case {
        const char* name;
        Where where;
        bool compressed;
    };
    const Case cases[] = {
        {"on disk", Where::Disk, false},
        {"in the project's pak, stored", Where::ProjectPak, false},
        {"in the project's pak, compressed", Where::ProjectPak, true},
        {"in a pak the script loads, stored", Where::ScriptPak, false},
        {"in a pak the script loads, compressed", Where::ScriptPak, true},
    };
    for (const Case& c : cases) {
        // Both spellings must find the one lower-case snd/beep.ogg twin.
        for (const char* name : {"snd/Beep.WAV", "snd/beep.wav"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            KVGameRig game;
            const std::string packed(twin.begin(), twin.end());
            if (c.where == Where::Disk) {
                game.WriteFile("snd/beep.ogg", twin);
            } else {
                KVPakWriter pak;
                pak.Add("snd/beep.ogg", packed);
                // The pak is compressed or stored per case, and is the project's own only in the
                // ProjectPak cases.
                game.AddPak("main", pak, c.compressed, c.where == Where::ProjectPak);
            }
            KVSceneUnitsWriter boot;
            boot.AddPlainUnit("Boot", 90);
            game.AddScene("scenes/main.kvl", boot.Scene(0x20004, KVGameRig::kProjectId));
            // The sound scene is left out of the start for ScriptPak, since its sound exists only
            // once the script has loaded the pak and then the scene's group.
            game.AddScene(kSoundScene, SoundScene(name), c.where != Where::ScriptPak);
            game.WriteScript("sounds.lua", kListener);
            ASSERT_TRUE(game.Start());
            if (c.where == Where::ScriptPak)
                game.Run("KVPak.LoadPak('main') KVFileManager.LoadGroup('" + std::string(kSoundScene) + "')");
            // At the pace of the sound device; the bound only ends a sound that never ends.
            game.StepUntilPaced([&] { return Has(game.Records(), "whole end") && Has(game.Records(), "streamed end"); },
                                600);
            // A sound that failed to load would log one of these lines; the test requires neither.
            EXPECT_EQ(game.CountLog("Unable to load"), 0u);
            EXPECT_EQ(game.CountLog("Error loading sound file"), 0u);
            for (const char* what : {"whole play", "whole end", "streamed play", "streamed end"})
                EXPECT_TRUE(Has(game.Records(), what)) << what;
        }
    }
}

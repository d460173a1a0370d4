// A sound cut from a longer stream, as tools leave one: oggenc's file with
// its granule positions moved past 2^31. A sound unit stored in the scene
// plays it whole and unbroken, loaded whole or streamed, from a file and
// from a compressed pak, as SDL's disk driver records it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/KVApplication.h"
#include "media/KVUnitSound.h"
#include "support/KVAudioHarness.h"
#include "support/KVGameRig.h"
#include "support/KVHeardTrack.h"
#include "support/KVOggPages.h"
#include "support/KVPakWriter.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVToolFiles.h"

using namespace kvl;
using namespace kvtest;

TEST(KVCutSoundGameTest, ASoundCutFromALongerStreamPlaysWhole) {
    const std::vector<uint8_t> original = OggencNoise(0.6, 44100, 2, 31);
    ASSERT_FALSE(original.empty()) << "sox and oggenc make this sound";
    // oggdec's decoding of the unshifted file is the reference that each of the four recordings
    // below is matched against.
    const std::vector<int16_t> track = OggdecSamples(original);
    ASSERT_FALSE(track.empty()) << "oggdec decodes this sound";
    // The shift puts every granule position past 2^31, beyond the range of a signed 32-bit value,
    // so the sound looks as if it were cut from later in a longer stream.
    const std::vector<uint8_t> cut = ShiftOggGranules(original, (uint64_t(1) << 31) + 5000);
    ASSERT_FALSE(cut.empty());
    // Both loops together run four games: file or compressed pak, each loaded whole and streamed.
    for (bool inPak : {false, true}) {
        for (bool streamed : {false, true}) {
            SCOPED_TRACE(testing::Message() << (inPak ? "in a compressed pak" : "on disk")
                                            << (streamed ? ", streamed" : ", loaded whole"));
            std::vector<int16_t> recording;
            {
                KVGameRig::Options options;
                options.audioDriver = "disk";
                KVGameRig game(options);
                const std::string output = game.Directory() + "/heard.raw";
                // Both SDL variables are set before game.Start(): the disk driver writes its
                // output to heard.raw in the rig's directory and waits 23 ms per buffer, which
                // keeps mixing close to real time.
                ScopedEnv file("SDL_DISKAUDIOFILE", output);
                ScopedEnv delay("SDL_DISKAUDIODELAY", "23");
                if (inPak) {
                    KVPakWriter pak;
                    pak.Add("snd/cut.ogg", std::string(cut.begin(), cut.end()));
                    game.AddPak("main", pak, true, true);
                } else {
                    game.WriteFile("snd/cut.ogg", cut);
                }
                KVSceneUnitsWriter units;
                units.AddClassUnit(KVUnitSound::kClassId, "Sound", "Cut", 1,
                                   {{{KVUnitSound::kStreamedId, 7, 1}, KVStored::Bool(streamed)},
                                    {{KVUnitSound::kSoundId, 3, 1}, KVStored::String("snd/cut.ogg", true)},
                                    {{KVUnitSound::kLoopId, 7, 1}, KVStored::Bool(false)},
                                    {{KVUnitSound::kAutoplayId, 7, 1}, KVStored::Bool(true)},
                                    {{KVUnitSound::kVolumeId, 1, 1}, KVStored::F32(1.0f)}});
                game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
                // The table is named after the unit "Cut", so OnEndSound runs when that unit's
                // sound ends and records exactly one "end".
                game.WriteScript("cut.lua", "Cut = {}\n"
                                            "function Cut.OnEndSound() TestRecorder.Record('end') end\n");
                ASSERT_TRUE(game.Start());
                // The bound only ends a sound that never ends.
                game.StepUntilPaced([&] { return !game.Records().empty(); }, 1500);
                // Exactly one "end" must be recorded: a second one, or none before the bound,
                // fails here before any samples are read.
                ASSERT_EQ(game.Records(), std::vector<std::string>{"end"});
                game.StepUntilPaced([] { return false; }, 10);
                // The recording is read after shutdown but still inside this block, while the rig
                // and the path it gave are in scope.
                kvl::ShutdownApplication();
                recording = ReadRawSamples(output);
            }
            const KVHeardTrack heard = FindHeardTrack(recording, track);
            // Describe() is printed only on failure and tells how the heard track differs from the
            // reference.
            EXPECT_TRUE(heard.Whole()) << heard.Describe();
        }
    }
}

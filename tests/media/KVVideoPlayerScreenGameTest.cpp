// The game's screen around a full-screen movie: a game split by two
// cameras with bars and a gap between them, its background colour set by a
// script, plays an intro through "VideoPlayer" and skips it. The frames
// after the movie look as the frames before it, the bars and the gap in
// the game's background colour.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVToolFiles.h"
#include "support/KVViewCamera.h"
#include "units/KVAttributeDesc.h"
#include "units/KVSceneManager.h"
#include "units/KVUnit2D.h"
#include "units/KVUnit3D.h"
#include "units2d/KVUnitShape.h"
#include "units2d/KVUnitSprite.h"
#include "support/KVPngWriter.h"
#include "units3d/KVUnitCamera.h"

using namespace kvl;
using namespace kvtest;

// Skipped at once, or after the movie has had time to show its frames: the
// movie's blank leaves the game's clear colour and colour mask as they were.
TEST(KVVideoPlayerScreenGameTest, AfterAMovieTheGameClearsToItsOwnBackgroundAgain) {
    constexpr int32_t kWidth = 256, kHeight = 192;
    constexpr uint32_t kBackground = 0xFF183050u, kGround = 0xFFE0C040u;
    const std::vector<uint8_t> movie = FfmpegMovie("color=c=0xC83232:s=64x48:r=15:d=2", "-q:v 8");
    ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora makes this movie";
    for (int32_t waitMs : {0, 300}) {
        SCOPED_TRACE("skipped after " + std::to_string(waitMs) + " ms");
        KVGameRig::Options options;
        options.width = kWidth;
        options.height = kHeight;
        KVGameRig game(options);
        game.WriteFile("movies/intro.ogg", movie);
        KVSceneUnitsWriter units;
        AddViewCamera(&units, "Left", 1, {0, 16, 120, 176});
        AddViewCamera(&units, "Rght", 2, {136, 16, 256, 176});
        units.AddClassUnit(KVUnitShape::kClassId, "Shape", "Ground", 3,
                           {{{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({0.0f, 0.0f})},
                            {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({kWidth, kHeight})},
                            {{KVUnitShape::kColorId, KVATTR_COLOR, 1}, KVStored::U32(kGround)},
                            {{KVUnitShape::kOnlyEditorId, KVATTR_BOOLEAN, 1}, KVStored::Bool(false)}});
        units.AddPlainUnit("U", 4);
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("game.lua", "U = {}\n"
                                     "function U.OnVideoEnd() TestRecorder.Record('end') end\n"
                                     "function Application.OnProjectLoaded() KVGraphic.SetBackgroundColor(" +
                                         std::to_string(kBackground) + ") end\n");
        ASSERT_TRUE(game.Start());
        ASSERT_EQ(KVSceneManager::Instance()->GetCameraCount(), 2u);
        game.Step(2);
        const std::vector<uint32_t> before = game.Screen();
        // The bars above and below, the gap between the viewports, and the
        // ground in each.
        ASSERT_EQ(before[size_t(5) * kWidth + 40], kBackground);
        ASSERT_EQ(before[size_t(100) * kWidth + 128], kBackground);
        ASSERT_EQ(before[size_t(186) * kWidth + 200], kBackground);
        ASSERT_EQ(before[size_t(100) * kWidth + 60], kGround);
        ASSERT_EQ(before[size_t(100) * kWidth + 200], kGround);

        game.Run("TestRecorder.Record(tostring(VideoPlayer.Play('movies/intro.ogg', 'U')))");
        ASSERT_EQ(game.Records(), std::vector<std::string>{"U"});
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        game.Run("VideoPlayer.Stop()");
        EXPECT_EQ(game.Records(), (std::vector<std::string>{"U", "end"}));
        for (int frames : {1, 2}) {
            game.Step(frames);
            const std::vector<uint32_t> after = game.Screen();
            ASSERT_EQ(after.size(), before.size());
            for (size_t i = 0; i < after.size(); ++i)
                if (after[i] != before[i]) {
                    ADD_FAILURE() << "pixel " << i % kWidth << ", " << i / kWidth << ": " << std::hex << after[i]
                                  << ", before the movie " << before[i];
                    break;
                }
        }
        EXPECT_TRUE(game.ScriptErrors().empty());
    }
}

// A level loaded while an intro plays full screen (the game loads behind
// the movie): its sprite's picture is made as at any other time, and shows
// once the movie has ended or been skipped.
TEST(KVVideoPlayerScreenGameTest, ALevelLoadedDuringAMovieShowsItsPicturesAfterIt) {
    constexpr int32_t kWidth = 128, kHeight = 96;
    constexpr uint32_t kRed = 0xFFFF0000u;
    const std::vector<uint8_t> movie = FfmpegMovie("color=c=0x3232C8:s=64x48:r=15:d=1", "-q:v 8");
    ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora makes this movie";
    for (bool skipped : {false, true}) {
        SCOPED_TRACE(skipped ? "skipped" : "played to its end");
        KVGameRig::Options options;
        options.width = kWidth;
        options.height = kHeight;
        KVGameRig game(options);
        game.WriteFile("movies/intro.ogg", movie);
        game.WriteText("img/red.png", WritePngArgb(8, 8, std::vector<uint32_t>(64, kRed)));
        KVSceneUnitsWriter menu;
        menu.AddPlainUnit("U", 1);
        game.AddScene("scenes/menu.kvl", menu.Scene(0x20004, KVGameRig::kProjectId));
        KVSceneUnitsWriter level;
        level.AddClassUnit(KVUnitSprite::kClassId, "Sprite", "Hero", 2,
                           {{{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({40.0f, 30.0f})},
                            {{KVUnitSprite::kImageId, 10, 1}, KVStored::String("img/red.png", true)}});
        game.AddScene("scenes/level.kvl", level.Scene(0x20004, KVGameRig::kProjectId), false);
        game.WriteScript("game.lua", "U = {}\n"
                                     "function U.OnVideoEnd() TestRecorder.Record('end') end\n");
        ASSERT_TRUE(game.Start());
        game.Step(2);
        game.Run("VideoPlayer.Play('movies/intro.ogg', 'U') KVFileManager.LoadGroup('scenes/level.kvl')");
        game.Step(2);
        if (skipped) {
            game.Run("VideoPlayer.Stop()");
        } else {
            const auto start = std::chrono::steady_clock::now();
            // Stepped a few times a second, as the program's loop does
            // while a movie plays.
            while (game.Records().empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
                game.Step();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                game.DispatchEvents();
            }
        }
        ASSERT_EQ(game.Records(), std::vector<std::string>{"end"});
        game.Step(2);
        EXPECT_EQ(game.Pixel(44, 34), kRed);
        EXPECT_EQ(game.CountLog("Unable to load"), 0u);
        EXPECT_TRUE(game.ScriptErrors().empty());
    }
}


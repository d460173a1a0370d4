// A sprite's clip window as a game stores it (a list scrolling under a
// frame): it cuts that sprite alone. Shapes drawn after it in the frame,
// and before it in the next frame, are whole; on a split screen and a
// letterboxed one every view cuts the same part of the picture, where that
// view shows it. The sprite is stored in the scene or made by a script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVPngWriter.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVAttributeDesc.h"
#include "units/KVSceneManager.h"
#include "units/KVUnit2D.h"
#include "units2d/KVUnitShape.h"
#include "units2d/KVUnitSprite.h"
#include "units3d/KVUnitCamera.h"

using namespace kvl;
using namespace kvtest;

namespace {

constexpr int32_t kW = 256, kH = 192;
constexpr uint32_t kGreen = 0xFF00FF00u, kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

// Colours compared without alpha: the cleared screen's alpha is the device's.
uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFFu; }

struct Rect {
    int32_t left, top, right, bottom;
};

KVStoredValue Place(float x, float y) { return {{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({x, y})}; }

void AddShape(KVSceneUnitsWriter* units, const std::string& name, uint64_t uid, float x, float y, uint32_t color) {
    units->AddClassUnit(KVUnitShape::kClassId, "Shape", name, uid,
                        {Place(x, y), {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({48, 48})},
                         {{KVUnitShape::kOnlyEditorId, KVATTR_BOOLEAN, 1}, KVStored::Bool(false)},
                         {{KVUnitShape::kColorId, KVATTR_COLOR, 1}, KVStored::U32(color)}});
}

TEST(KVClipWindowGameTest, AClipWindowCutsItsOwnSpriteAloneInEveryView) {
    const struct {
        const char* name;
        std::vector<Rect> views;  // the cameras' viewports; none: the screen
    } layouts[] = {
        {"no camera", {}},
        {"split", {{0, 0, 128, 192}, {128, 0, 256, 192}}},
        {"letterboxed", {{0, 24, 256, 168}}},
    };
    for (const auto& layout : layouts) {
        for (const bool made : {false, true}) {
            SCOPED_TRACE(std::string(layout.name) + (made ? ", sprite made by a script" : ", sprite stored"));
            KVSceneUnitsWriter units;
            uint64_t uid = 1;
            for (const Rect& v : layout.views)
                units.AddClassUnit(KVUnitCamera::kClassId, "Camera", "Cam" + std::to_string(uid), uid,
                                   {{{KVUnitCamera::kViewportId, KVATTR_S32, 4},
                                     KVStored::I32s({v.left, v.top, v.right, v.bottom})},
                                    {{KVUnitCamera::kActiveId, KVATTR_BOOLEAN, 1}, KVStored::Bool(true)}});
            // Before the sprite, so drawn first: a clip left over from the
            // frame before would cut it.
            AddShape(&units, "Before", 10, 160.0f, 112.0f, kBlue);
            if (!made)
                units.AddClassUnit(KVUnitSprite::kClassId, "Sprite", "Clipped", 11,
                                   {{{KVUnitSprite::kImageId, KVATTR_PATHS, 1}, KVStored::String("green.png", true)},
                                    Place(32.0f, 32.0f),
                                    {{KVUnit2D::kWindowId, KVATTR_S32, 4}, KVStored::I32s({48, 48, 80, 80})}});
            AddShape(&units, "After", 12, 160.0f, 32.0f, kRed);
            KVGameRig::Options options;
            options.width = kW;
            options.height = kH;
            KVGameRig game(options);
            const std::string png = WritePngArgb(64, 64, std::vector<uint32_t>(64 * 64, kGreen));
            game.WriteFile("green.png", std::vector<uint8_t>(png.begin(), png.end()));
            game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
            game.WriteScript("clip.lua",
                             "function makeClipped()\n"
                             "  local s = KVUnitFactory.CreateUnit('Sprite')\n"
                             "  s.Image = 'green.png'\n"
                             "  s.Position_X, s.Position_Y = 32, 32\n"
                             "  s.Window_Left, s.Window_Top, s.Window_Right, s.Window_Bottom = 48, 48, 80, 80\n"
                             "end\n");
            ASSERT_TRUE(game.Start());
            if (made) game.Run("makeClipped()");
            game.Step(3);
            ASSERT_EQ(KVSceneManager::Instance()->GetCameraCount(), layout.views.size());
            std::vector<Rect> views = layout.views;
            if (views.empty()) views.push_back({0, 0, kW, kH});
            for (const Rect& v : views) {
                // Where this view shows a game point (the picture fills it).
                auto pixel = [&](int32_t x, int32_t y) {
                    return Rgb(game.Pixel(v.left + x * (v.right - v.left) / kW, v.top + y * (v.bottom - v.top) / kH));
                };
                SCOPED_TRACE("view from x " + std::to_string(v.left) + ", y " + std::to_string(v.top));
                EXPECT_EQ(pixel(64, 64), Rgb(kGreen)) << "inside the window";
                EXPECT_EQ(pixel(50, 64), Rgb(kGreen)) << "inside the window, by its left edge";
                EXPECT_EQ(pixel(38, 38), Rgb(kBlack)) << "the sprite outside its window";
                EXPECT_EQ(pixel(90, 64), Rgb(kBlack)) << "the sprite outside its window";
                EXPECT_EQ(pixel(184, 56), Rgb(kRed)) << "a shape drawn after the sprite";
                EXPECT_EQ(pixel(184, 136), Rgb(kBlue)) << "a shape drawn before it, a frame later";
            }
            EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
        }
    }
}

} // namespace

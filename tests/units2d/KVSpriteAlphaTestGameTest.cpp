// A game whose pictures come in resolution sets: a sprite with AlphaTest
// answers point tests and clicks by the pixels drawn under the point, in a
// set of twice the pixels, of half, and in none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVPngWriter.h"
#include "support/KVSceneUnitsWriter.h"
#include "graphics/KVGraphic.h"

using namespace kvtest;

namespace {

// A picture 16 x 8 game units large, clear in game columns 4 to 7, drawn
// with that many pixels per unit.
std::string Picture(float perUnit) {
    const uint32_t width = uint32_t(16 * perUnit), height = uint32_t(8 * perUnit);
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const float unit = (float(x) + 0.5f) / perUnit;
            pixels[size_t(y) * width + x] = unit >= 4.0f && unit < 8.0f ? 0x00000000u : 0xFFC03030u;
        }
    return WritePngArgb(width, height, pixels);
}

TEST(KVSpriteAlphaTestGameTest, APictureOfAResolutionSetIsTestedByThePixelsUnderThePoint) {
    const struct {
        const char* name;
        const char* folder;  // "" for pictures of no set
        float perUnit;
    } sets[] = {{"no set", "", 1.0f}, {"twice the pixels", "hd", 2.0f}, {"half the pixels", "ld", 0.5f}};
    for (const auto& set : sets) {
        SCOPED_TRACE(set.name);
        // The game is 64 x 48 units, on a screen of the set's size.
        KVGameRig::Options options;
        options.width = int32_t(64 * set.perUnit);
        options.height = int32_t(48 * set.perUnit);
        KVGameRig game(options);
        game.Properties().AddInteger(kvl::KVGraphic::kGameWidthId, 64);
        game.Properties().AddInteger(kvl::KVGraphic::kGameHeightId, 48);
        KVSceneUnitsWriter units;
        units.AddPlainUnit("Stage", 0x5001);
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        const std::string folder = *set.folder ? std::string(set.folder) + "/" : "";
        game.WriteText(folder + "img/h.png", Picture(set.perUnit));
        const std::string registration =
            *set.folder ? "KVGraphic.RegisterResourceResolution(" + std::to_string(int(64 * set.perUnit)) + ", " +
                              std::to_string(int(48 * set.perUnit)) + ", '" + set.folder + "')\n"
                        : "";
        game.WriteScript("app.lua", "function Application.OnProjectLoaded()\n" + registration +
                                        "  Pic = KVUnitFactory.CreateUnit('Sprite')\n"
                                        "  Pic.AlphaTest = true Pic.Position_X = 20 Pic.Position_Y = 10\n"
                                        "  Pic.Image = 'img/h.png'\n"
                                        "  KVInput.RegisterListener(Pic, 'mouse_ldown')\n"
                                        "  Pic.OnMouseLDown = function() TestRecorder.Record('Pic') end\n"
                                        "end\n");
        ASSERT_TRUE(game.Start());
        game.Step(2);
        EXPECT_EQ(game.Eval("Pic.Dimension_Width .. 'x' .. Pic.Dimension_Height"), "16x8");
        // Game columns 20 to 35: clear from 24 to 27. A click is made at
        // the screen pixel over the game point (one covers two columns of
        // the set of half the pixels, both on the same side).
        const struct {
            int32_t x;
            const char* inside;
            bool clicked;
        } points[] = {{20, "true", true},   {22, "true", true},  {23, "true", false}, {24, "false", true},
                      {26, "false", true},  {27, "false", false}, {28, "true", true},  {35, "true", false}};
        for (const auto& p : points) {
            SCOPED_TRACE(p.x);
            EXPECT_EQ(game.Eval("tostring(Pic:IsPointInside(" + std::to_string(p.x) + ", 14))"), p.inside);
            if (p.clicked) {
                EXPECT_EQ(game.ClickedBy(int32_t(float(p.x) * set.perUnit), int32_t(14 * set.perUnit), ", "),
                          std::string(p.inside) == "true" ? "Pic" : "");
            }
        }
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

} // namespace

// The screen as games lay it out with cameras, stored in scene files and
// played through whole frames of the program: screens split in two or four
// by cameras, in any order and with gaps between them, and full-screen
// orthographic and perspective cameras over a 2D game. Every camera's
// viewport shows the whole game area, its background and its sprite the
// right way up; what lies outside every viewport shows the clear colour; a
// 2D picture looks the same under any camera, whenever the camera sends its
// projection (from the first frame on, after a script writes its FOV, or
// when a group brings its own camera). 3D units are drawn in every
// camera's pass, in that camera's viewport, on the device that draws them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVMeshUnitFiles.h"
#include "support/KVPngWriter.h"
#include "support/KVRecording3DDevice.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVAttributeDesc.h"
#include "units/KVSceneManager.h"
#include "units/KVUnit.h"
#include "units/KVUnit2D.h"
#include "units/KVUnit3D.h"
#include "units2d/KVUnitShape.h"
#include "units2d/KVUnitSprite.h"
#include "units3d/KVUnitCamera.h"
#include "units3d/KVUnitMesh.h"

using namespace kvl;
using namespace kvtest;

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr uint32_t kBackground = 0xFF20A040u;
constexpr uint32_t kClear = 0xFF000080u;
// The sprite's picture: four quarters of their own colours (top left, top
// right, bottom left, bottom right), so that a picture turned over,
// mirrored or moved shows.
constexpr uint32_t kQuarters[4] = {0xFFF03010u, 0xFF20E0E0u, 0xFFD0D020u, 0xFFC040F0u};
constexpr int32_t kSpriteX = 256, kSpriteY = 192, kSpriteWidth = 256, kSpriteHeight = 192;

struct Rect {
    int32_t left, top, right, bottom;
};

std::string Text(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

std::vector<uint8_t> ToBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

struct CameraSpec {
    std::string name;
    Rect viewport;  // empty: the screen
    bool orthogonal = false;
    float x = 0.0f;  // where it stands, 10 above (x, 0, 0), looking down
};

void AddCamera(KVSceneUnitsWriter* units, const CameraSpec& c, uint64_t uid) {
    const Rect& v = c.viewport;
    units->AddClassUnit(KVUnitCamera::kClassId, "Camera", c.name, uid,
                        {{{KVUnit3D::kPositionId, KVATTR_F32, 3}, KVStored::F32s({c.x, 10.0f, 0.0f})},
                         {{KVUnitCamera::kTargetId, KVATTR_F32, 3}, KVStored::F32s({c.x, 0.0f, 0.0f})},
                         {{KVUnitCamera::kUpId, KVATTR_F32, 3}, KVStored::F32s({0.0f, 0.0f, -1.0f})},
                         {{KVUnitCamera::kViewportId, KVATTR_S32, 4},
                          KVStored::I32s({v.left, v.top, v.right, v.bottom})},
                         {{KVUnitCamera::kOrthogonalId, KVATTR_BOOLEAN, 1}, KVStored::Bool(c.orthogonal)},
                         {{KVUnitCamera::kActiveId, KVATTR_BOOLEAN, 1}, KVStored::Bool(true)}});
}

// The 2D game every layout shows: a background over the whole game area
// and the sprite of four quarters, drawn by the cameras listed (none: by
// every camera).
void AddPicture(KVSceneUnitsWriter* units, uint64_t uid, const std::vector<uint64_t>& spriteCameras) {
    units->AddClassUnit(KVUnitShape::kClassId, "Shape", "Back", uid,
                        {{{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({0.0f, 0.0f})},
                         {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({kWidth, kHeight})},
                         {{KVUnitShape::kColorId, KVATTR_COLOR, 1}, KVStored::U32(kBackground)},
                         {{KVUnitShape::kOnlyEditorId, KVATTR_BOOLEAN, 1}, KVStored::Bool(false)}});
    units->AddClassUnit(KVUnitSprite::kClassId, "Sprite", "Hero", uid + 1,
                        {{{KVUnitSprite::kImageId, KVATTR_PATHS, 1}, KVStored::String("quarters.png", true)},
                         {{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({float(kSpriteX), float(kSpriteY)})},
                         {{KVUnit::kCamerasId, KVATTR_ARRAY_UNIT, 1}, KVStored::Links(spriteCameras)}});
}

std::vector<uint32_t> QuartersImage() {
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < kSpriteHeight; ++y)
        for (int32_t x = 0; x < kSpriteWidth; ++x)
            pixels.push_back(kQuarters[(y < kSpriteHeight / 2 ? 0 : 2) + (x < kSpriteWidth / 2 ? 0 : 1)]);
    return pixels;
}

// A 1024 x 768 game with the picture and the cameras stored in that order
// in its first scene (their uids 1, 2 ...).
struct Game {
    explicit Game(const std::vector<CameraSpec>& cameras, const std::vector<uint64_t>& spriteCameras = {})
        : rig(Options()) {
        rig.WriteFile("quarters.png", ToBytes(WritePngArgb(kSpriteWidth, kSpriteHeight, QuartersImage())));
        KVSceneUnitsWriter units;
        uint64_t uid = 1;
        for (const CameraSpec& c : cameras) AddCamera(&units, c, uid++);
        AddPicture(&units, 100, spriteCameras);
        rig.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        rig.WriteScript("game.lua", "function Application.OnProjectLoaded() KVGraphic.SetBackgroundColor(" +
                                        std::to_string(kClear) + ") end\n");
    }
    static KVGameRig::Options Options() {
        KVGameRig::Options options;
        options.width = kWidth;
        options.height = kHeight;
        return options;
    }
    KVGameRig rig;
};

// Where a game point lands in a viewport: the viewport shows the whole
// game area.
struct Point {
    int32_t x, y;
};
Point InViewport(const Rect& v, int32_t gameX, int32_t gameY) {
    return {v.left + gameX * (v.right - v.left) / kWidth, v.top + gameY * (v.bottom - v.top) / kHeight};
}

// Each viewport of the screen shows the background and the sprite's four
// quarters where the game put them; the first wrong place is reported.
void ExpectPictureIn(const std::vector<uint32_t>& screen, const Rect& v) {
    SCOPED_TRACE("viewport " + Text(v));
    const struct {
        int32_t x, y;
        uint32_t colour;
    } places[] = {
        {kSpriteX + kSpriteWidth / 4, kSpriteY + kSpriteHeight / 4, kQuarters[0]},
        {kSpriteX + kSpriteWidth * 3 / 4, kSpriteY + kSpriteHeight / 4, kQuarters[1]},
        {kSpriteX + kSpriteWidth / 4, kSpriteY + kSpriteHeight * 3 / 4, kQuarters[2]},
        {kSpriteX + kSpriteWidth * 3 / 4, kSpriteY + kSpriteHeight * 3 / 4, kQuarters[3]},
        {64, 48, kBackground},
        {kWidth - 64, 48, kBackground},
        {64, kHeight - 48, kBackground},
        {kWidth - 64, kHeight - 48, kBackground},
        {kWidth / 2 + 128, kHeight / 2 + 128, kBackground},
    };
    for (const auto& p : places) {
        const Point at = InViewport(v, p.x, p.y);
        ASSERT_EQ(screen[size_t(at.y) * kWidth + size_t(at.x)], p.colour)
            << "game point " << p.x << ", " << p.y << " at " << at.x << ", " << at.y;
    }
}

struct Layout {
    const char* name;
    std::vector<CameraSpec> cameras;
    // Device pixels outside every viewport.
    std::vector<Point> gaps;
};

std::vector<Layout> SplitLayouts() {
    const Rect left{0, 0, 512, 768}, right{512, 0, 1024, 768}, top{0, 0, 1024, 384}, bottom{0, 384, 1024, 768};
    const Rect topLeft{0, 0, 512, 384}, topRight{512, 0, 1024, 384}, bottomLeft{0, 384, 512, 768},
        bottomRight{512, 384, 1024, 768};
    return {
        {"left and right", {{"Left", left}, {"Rght", right}}, {}},
        {"right and left", {{"Rght", right}, {"Left", left}}, {}},
        {"top and bottom", {{"Top", top}, {"Bott", bottom}}, {}},
        {"bottom and top", {{"Bott", bottom}, {"Top", top}}, {}},
        {"four quarters", {{"TL", topLeft}, {"TR", topRight}, {"BL", bottomLeft}, {"BR", bottomRight}}, {}},
        {"four quarters from the last",
         {{"BR", bottomRight}, {"BL", bottomLeft}, {"TR", topRight}, {"TL", topLeft}},
         {}},
        {"apart, with bars", {{"Left", {0, 96, 496, 672}}, {"Rght", {528, 96, 1024, 672}}},
         {{500, 300}, {527, 300}, {100, 50}, {900, 95}, {900, 700}, {0, 767}}},
        {"orthographic halves", {{"Left", left, true}, {"Rght", right, true}}, {}},
    };
}

} // namespace

// Screens split by two and by four cameras: every viewport shows the whole
// picture, frame after frame, whatever order the cameras are stored in; a
// gap between viewports shows the clear colour.
TEST(KVCameraScreenGameTest, EveryCameraOfASplitScreenShowsItsUnits) {
    for (const Layout& layout : SplitLayouts()) {
        SCOPED_TRACE(layout.name);
        Game game(layout.cameras);
        ASSERT_TRUE(game.rig.Start());
        ASSERT_EQ(KVSceneManager::Instance()->GetCameraCount(), layout.cameras.size());
        for (int frames : {2, 3}) {
            game.rig.Step(frames);
            const std::vector<uint32_t> screen = game.rig.Screen();
            for (const CameraSpec& c : layout.cameras) ExpectPictureIn(screen, c.viewport);
            for (const Point& p : layout.gaps)
                EXPECT_EQ(screen[size_t(p.y) * kWidth + size_t(p.x)], kClear) << "gap " << p.x << ", " << p.y;
        }
        EXPECT_TRUE(game.rig.ScriptErrors().empty());
    }
}

// A camera over part of another's viewport shows its own picture there,
// and the other's picture stays around it.
TEST(KVCameraScreenGameTest, ACameraOverAnotherShowsItsOwnPictureAndLeavesTheRest) {
    const Rect whole{0, 0, kWidth, kHeight}, corner{768, 0, 1024, 192};
    // The corner camera shows no sprite: the sprite is drawn by the main
    // camera only. (Activating a camera switches off the full-screen ones
    // active before it: the corner one comes first.)
    Game game({{"Mini", corner}, {"Main", whole}}, {2});
    ASSERT_TRUE(game.rig.Start());
    game.rig.Step(2);
    const std::vector<uint32_t> screen = game.rig.Screen();
    ExpectPictureIn(screen, whole);
    // In the corner: the background, and no sprite where the main camera's
    // sprite would be under it.
    const Point sprite = InViewport(corner, kSpriteX + kSpriteWidth / 4, kSpriteY + kSpriteHeight / 4);
    EXPECT_EQ(screen[size_t(sprite.y) * kWidth + size_t(sprite.x)], kBackground);
    EXPECT_TRUE(game.rig.ScriptErrors().empty());
}

// A full-screen camera over a 2D game, orthographic or perspective: the
// picture stays in place while the camera sends its projection again,
// from the start, after a script writes its FOV, and when a group loaded
// later brings a camera of its own.
TEST(KVCameraScreenGameTest, ATwoDPictureLooksTheSameUnderAnyCamera) {
    const Rect whole{0, 0, kWidth, kHeight};
    for (bool orthogonal : {true, false}) {
        SCOPED_TRACE(orthogonal ? "orthographic" : "perspective");
        Game game({{"Eye", {0, 0, 0, 0}, orthogonal}});
        // The next screen's scene: its own camera of the same kind.
        KVSceneUnitsWriter next;
        AddCamera(&next, {"Next", {0, 0, 0, 0}, orthogonal, 5.0f}, 50);
        game.rig.AddScene("scenes/next.kvl", next.Scene(0x20004, KVGameRig::kProjectId), false);
        ASSERT_TRUE(game.rig.Start());
        for (int frames : {1, 1, 3}) {
            game.rig.Step(frames);
            ExpectPictureIn(game.rig.Screen(), whole);
        }
        game.rig.Run("Eye.FOV = 1.2");
        game.rig.Step(1);
        ExpectPictureIn(game.rig.Screen(), whole);
        game.rig.Step(2);
        ExpectPictureIn(game.rig.Screen(), whole);

        game.rig.Run("KVFileManager.LoadGroup('scenes/next.kvl')");
        game.rig.Step(2);
        ASSERT_EQ(KVSceneManager::Instance()->GetCameraCount(), 1u);
        ASSERT_EQ(KVSceneManager::Instance()->GetCamera(0), game.rig.Find("Next"));
        ExpectPictureIn(game.rig.Screen(), whole);
        game.rig.Run("Next.FOV = 0.5 Next.Orthogonal = " + std::string(orthogonal ? "false" : "true"));
        game.rig.Step(2);
        ExpectPictureIn(game.rig.Screen(), whole);
        EXPECT_TRUE(game.rig.ScriptErrors().empty());
    }
}

// Meshes under a split screen, their draws seen on a recording 3D face: in
// every frame each camera's pass sets that camera's viewport and draws
// every mesh in it.
TEST(KVCameraScreenGameTest, EachCamerasPassDrawsTheMeshesInItsViewport) {
    const std::vector<std::vector<CameraSpec>> layouts = {
        {{"Left", {0, 0, 512, 768}, false, -20.0f}, {"Rght", {512, 0, 1024, 768}, false, 20.0f}},
        {{"TL", {0, 0, 512, 384}, false, -20.0f},
         {"TR", {512, 0, 1024, 384}, true, 20.0f},
         {"BL", {0, 384, 512, 768}, false, -20.0f},
         {"BR", {512, 384, 1024, 768}, true, 20.0f}},
    };
    for (const auto& cameras : layouts) {
        SCOPED_TRACE(std::to_string(cameras.size()) + " cameras");
        KVGameRig game(Game::Options());
        game.AddModule(&KVRecording3DDevice::CreateFace3D);
        WriteMeshFile(game.Root(), "grid.kv3d", GridMeshFile(2, 1.0f));
        KVSceneUnitsWriter units;
        uint64_t uid = 1;
        for (const CameraSpec& c : cameras) AddCamera(&units, c, uid++);
        for (float x : {-20.0f, 20.0f})
            units.AddClassUnit(KVUnitMesh::kClassId, "Mesh", x < 0 ? "MeshL" : "MeshR", uid++,
                               {{{KVUnitMesh::kMeshId, KVATTR_PATHS, 1}, KVStored::String("grid.kv3d", true)},
                                {{KVUnit3D::kPositionId, KVATTR_F32, 3}, KVStored::F32s({x, 0.0f, 0.0f})}});
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        ASSERT_TRUE(game.Start());
        KVRecording3DDevice* device = KVRecording3DDevice::instance;
        ASSERT_NE(device, nullptr);
        game.Step(2);
        for (int frame = 0; frame < 2; ++frame) {
            device->ClearCalls();
            game.Step(1);
            // Per pass: the viewport it was drawn in, and its parts drawn.
            std::vector<std::string> passes;
            for (const KVDeviceCall& call : device->Calls()) {
                if (call.name == "SetViewport")
                    passes.push_back(std::to_string(call.ints[0]) + "," + std::to_string(call.ints[1]) + "," +
                                     std::to_string(call.ints[2]) + "," + std::to_string(call.ints[3]) + ":");
                if (call.name == "DrawPart" && !passes.empty()) passes.back() += " part";
            }
            std::vector<std::string> expected;
            for (size_t i = 0; i < KVSceneManager::Instance()->GetCameraCount(); ++i) {
                const IKVUnit* unit = KVSceneManager::Instance()->GetCamera(i);
                for (const CameraSpec& c : cameras)
                    if (unit == game.Find(c.name)) expected.push_back(Text(c.viewport) + ": part part");
            }
            EXPECT_EQ(expected.size(), cameras.size());
            EXPECT_EQ(passes, expected) << "frame " << frame;
        }
        EXPECT_TRUE(game.ScriptErrors().empty());
    }
}

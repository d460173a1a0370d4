// The graphic module's 2D transform: effective scale, game area and game
// rectangle, the view matrix handed to the device, the scissor, device
// points in game coordinates (through the scene's cameras), the 2D offset
// and the render target.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "graphics/KVGraphic.h"
#include "graphics/KVResourceTexture.h"
#include "support/KVRecording3DDevice.h"
#include "support/KVRecordingGraphicDevice.h"
#include "support/KVSceneRig.h"
#include "units/IKVUnit2DTransform.h"

using namespace kvl;

namespace {

class KVGraphicTransformTest : public ::testing::Test {
protected:
    // Every test starts with the recording device attached, so the display mode written by Screen
    // is what the graphic reads and what it sends can be checked.
    void SetUp() override { graphic.SetDevice(&device); }
    // The first pair is the screen size and the second the drawing size, as the drawing-size case
    // below shows; Screen keeps the two equal.
    void Screen(int32_t width, int32_t height) { device.screen = {width, height, width, height, 0, 1, 1}; }
    // Stops the calling test at once if the transform is refused, so no later check runs against a
    // scale that was never set.
    void Scale(float x, float y, bool autoFit = true) {
        const float scale[2] = {x, y};
        ASSERT_EQ(graphic.Set2DTransform(scale, autoFit), KV_OK);
    }
    std::vector<int32_t> Area() { return {graphic.GetGameArea()[0], graphic.GetGameArea()[1]}; }
    std::vector<int32_t> Rect() {
        const KVDeviceRect* r = graphic.GetGameRect();
        return {r->left, r->top, r->right, r->bottom};
    }

    kvtest::KVRecordingGraphicDevice device;
    KVGraphic graphic;
};

TEST_F(KVGraphicTransformTest, GameOf480By320OnAn800By480Screen) {
    Screen(800, 480);
    graphic.SetGameResolution(480, 320);
    Scale(1, 1);
    // With auto fit the effective scale is screen over game on each axis, 800 / 480 = 1.6667 and
    // 480 / 320 = 1.5, and the screen divided by it gives back the 480 x 320 area.
    EXPECT_NEAR(graphic.GetEffectiveScale()[0], 1.6667f, 1e-4f);
    EXPECT_FLOAT_EQ(graphic.GetEffectiveScale()[1], 1.5f);
    EXPECT_TRUE(graphic.IsScalingOn());
    EXPECT_EQ(Area(), (std::vector<int32_t>{480, 320}));
    EXPECT_EQ(Rect(), (std::vector<int32_t>{0, 0, 480, 320}));
}

TEST_F(KVGraphicTransformTest, ScaleAutoFitAndScreenRectangleGiveScaleAreaAndRectangle) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With auto fit the scale is screen over game times the requested scale: in the stacked case
    // 800 / 400 × 2 = 4, giving an area of 800 / 4 by 480 / 4 = 200 x 120. Without auto fit the
    // scale is taken as given, so 480 / 0.5 = 960.
    struct Case {
        const char* name;
        KVDisplayMode screen;
        int32_t gameWidth, gameHeight;
        std::vector<float> screenRect;  // empty: none
        float scale[2];
        bool autoFit;
        std::vector<float> effective;
        bool scalingOn;
        std::vector<int32_t> area, rect;
    } cases[] = {
        {"plain", {800, 480, 800, 480, 0, 1, 1}, 0, 0, {}, {1, 1}, true, {1, 1}, false, {800, 480}, {0, 0, 800, 480}},
        {"stacked", {800, 480, 800, 480, 0, 1, 1}, 400, 240, {}, {2, 2}, true, {4, 4}, true, {200, 120},
         {0, 0, 200, 120}},
        {"no fit", {800, 480, 800, 480, 0, 1, 1}, 400, 240, {}, {2, 0.5f}, false, {2, 0.5f}, true, {400, 960},
         {0, 0, 400, 960}},
        {"drawing size", {800, 480, 400, 240, 0, 1, 1}, 400, 240, {}, {1, 1}, true, {2, 2}, true, {200, 120},
         {0, 0, 200, 120}},
        {"screen rect", {800, 600, 800, 600, 0, 1, 1}, 480, 320, {10, 20, 410, 320}, {1, 1}, true, {2, 2}, true,
         {400, 300}, {10, 20, 410, 320}},
        {"rounded away", {800, 600, 800, 600, 0, 1, 1}, 0, 0, {-10.5f, -0.5f, 100.5f, 50.4f}, {1, 1}, false, {1, 1},
         true, {800, 600}, {-11, -1, 101, 50}},
        // A rectangle without height is no rectangle: the game size fits.
        {"flat rect", {800, 600, 800, 600, 0, 1, 1}, 400, 300, {10, 20, 410, 20}, {1, 1}, true, {2, 2}, true,
         {400, 300}, {0, 0, 400, 300}},
        {"no screen", {0, 0, 0, 0, 0, 1, 1}, 480, 320, {}, {1, 1}, true, {0, 0}, true, {0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the drawing-size case the 800 wide screen over the 400 wide game gives 2, and it is
        // the 400 x 240 drawing size, not the screen, that is divided by it to give 200 x 120.
        device.screen = c.screen;
        graphic.SetGameResolution(c.gameWidth, c.gameHeight);
        // With auto fit a screen rectangle takes the game size's place: 400 x 300 gives 800 / 400
        // = 2 and becomes the area. A rectangle alone turns scaling on; the rounded-away case
        // keeps scale 1 and rounds edges away from zero, −10.5 to −11 and 100.5 to 101.
        if (c.screenRect.empty())
            graphic.SetScreenRect(0, 0, 0, 0);
        else
            graphic.SetScreenRect(c.screenRect[0], c.screenRect[1], c.screenRect[2], c.screenRect[3]);
        ASSERT_EQ(graphic.Set2DTransform(c.scale, c.autoFit), KV_OK);
        EXPECT_FLOAT_EQ(graphic.GetEffectiveScale()[0], c.effective[0]);
        EXPECT_FLOAT_EQ(graphic.GetEffectiveScale()[1], c.effective[1]);
        EXPECT_EQ(graphic.IsScalingOn(), c.scalingOn);
        EXPECT_EQ(Area(), c.area);
        EXPECT_EQ(Rect(), c.rect);
    }
    // A scale that is not positive is refused and changes nothing.
    for (float bad : {0.0f, -1.0f, nan, std::numeric_limits<float>::infinity()}) {
        const float scale[2] = {1.0f, bad};
        EXPECT_EQ(graphic.Set2DTransform(scale, true), KV_FAILED);
        const float swapped[2] = {bad, 1.0f};
        EXPECT_EQ(graphic.Set2DTransform(swapped, true), KV_FAILED);
    }
    // These zeros come from the no-screen case, the last one applied, which shows the refused
    // calls left its result in place.
    EXPECT_FLOAT_EQ(graphic.GetEffectiveScale()[0], 0.0f);
    EXPECT_EQ(Area(), (std::vector<int32_t>{0, 0}));
}

TEST_F(KVGraphicTransformTest, ViewMatrixIsScaledUnlessBatchingAndGoesOutAsSixteenFloats) {
    Screen(800, 480);
    const float m[6] = {0.5f, 0.25f, -0.25f, 0.5f, 30, 40};
    // Scaling off: unchanged, in the device's column order.
    ASSERT_EQ(graphic.SetViewTransform(m), KV_OK);
    ASSERT_EQ(device.transforms.size(), 1u);
    EXPECT_EQ(device.transforms[0].index, 1);
    EXPECT_EQ(std::vector<float>(device.transforms[0].matrix.begin(), device.transforms[0].matrix.end()),
              (std::vector<float>{0.5f, 0.25f, 0, 0, -0.25f, 0.5f, 0, 0, 0, 0, 1, 0, 30, 40, 0, 1}));

    // Without auto fit the scale is 2 x 4, so the values feeding x are doubled and those feeding y
    // multiplied by 4: 0.25 × 4 = 1, 30 × 2 = 60, 40 × 4 = 160.
    Scale(2, 4, false);
    graphic.SetViewTransform(m);
    EXPECT_EQ(device.LastView(), (std::array<float, 6>{1, 1, -0.5f, 2, 60, 160}));
    // While a unit batches its own vertices the matrix passes unscaled.
    KVDrawState state;
    graphic.SetDrawState(&state, KVDRAW_BATCH);
    graphic.SetViewTransform(m);
    EXPECT_EQ(device.LastView(), (std::array<float, 6>{0.5f, 0.25f, -0.25f, 0.5f, 30, 40}));
    // Ending the draw leaves the batching state, so the next matrix is scaled again.
    graphic.EndDraw();
    // The screen rectangle's corner becomes the screen's corner.
    graphic.SetScreenRect(10, 20, 410, 260);
    graphic.SetViewTransform(m);
    // The numbers fit a scale of 2 on both axes, 800 / 400 and 480 / 240, with the corner taken
    // off before scaling: (30 − 10) × 2 = 40, (40 − 20) × 2 = 40 and 0.5 × 2 = 1.
    EXPECT_EQ(device.LastView(), (std::array<float, 6>{1, 0.5f, -0.5f, 1, 40, 40}));
    EXPECT_EQ(std::vector<float>(graphic.GetViewMatrix(), graphic.GetViewMatrix() + 6),
              (std::vector<float>{1, 0.5f, -0.5f, 1, 40, 40}));
}

TEST_F(KVGraphicTransformTest, ScissorEdgesAreScaledRoundedAndMovedLikeTheDrawing) {
    Screen(800, 480);
    const KVDeviceRect rect = {10, 11, 101, 103};
    // Scaling is still off here, so the first rectangle passes unchanged; the null call turns the
    // scissor off.
    graphic.SetScissor(&rect);
    graphic.SetScissor(nullptr);
    graphic.SetGameResolution(480, 320);
    Scale(1, 1);
    graphic.SetScissor(&rect);
    // The screen rectangle (300 x 240 from (5, 8)) moves the scissor with the
    // drawing.
    graphic.SetScreenRect(5, 8, 305, 248);
    graphic.SetScissor(&rect);
    // Huge edges saturate.
    const KVDeviceRect huge = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    graphic.SetScissor(&huge);
    ASSERT_EQ(device.scissors.size(), 5u);
    auto edges = [&](size_t i) {
        const KVDeviceRect& r = device.scissors[i].rect;
        return std::vector<int32_t>{r.left, r.top, r.right, r.bottom};
    };
    EXPECT_EQ(edges(0), (std::vector<int32_t>{10, 11, 101, 103}));
    EXPECT_FALSE(device.scissors[1].on);
    // 10 x 1.6667 + 0.5 = 17.2, 11 x 1.5 + 0.5 = 17, 101 x 1.6667 + 0.5 = 168.8,
    // 103 x 1.5 + 0.5 = 155.
    EXPECT_EQ(edges(2), (std::vector<int32_t>{17, 17, 168, 155}));
    // Scale (8/3, 2): (10 - 5) x 2.667 = 13.3, (11 - 8) x 2 = 6, 96 x 2.667 = 256, 95 x 2 = 190.
    EXPECT_EQ(edges(3), (std::vector<int32_t>{13, 6, 256, 190}));
    // With the corner taken off and the 8/3 scale applied, the extreme edges fall outside the
    // 32-bit range and come back as its ends.
    EXPECT_EQ(edges(4), (std::vector<int32_t>{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));
}

TEST_F(KVGraphicTransformTest, PointsWithoutAScenePassThroughTheDefaultViewport) {
    Screen(1024, 768);
    graphic.ResetViewport();
    graphic.SetGameResolution(512, 384);
    Scale(1, 1);
    // ResetViewport covers the whole 1024 x 768 screen and the game is 512 x 384, so device
    // coordinates halve.
    KVIntPoint point = {0, 0};
    graphic.PointToGame(&point, 101, 51);
    EXPECT_EQ(point.x, 51);  // 50.5 + 0.5
    // 51 / 2 = 25.5, and adding 0.5 gives 26.
    EXPECT_EQ(point.y, 26);
    // A viewport without area holds no point: its corner stands for all.
    graphic.SetDefaultViewport(0, 0, 0, 100);
    graphic.PointToGame(&point, 101, 51);
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.y, 0);
    // The rectangle's corner is added with its fraction dropped, −7.9 to −7 and 3.5 to 3; the
    // zero-width viewport is still set, so the extreme device point adds nothing.
    graphic.SetScreenRect(-7.9f, 3.5f, 100, 100);
    graphic.PointToGame(&point, INT32_MAX, INT32_MIN);
    EXPECT_EQ(point.x, -7);
    EXPECT_EQ(point.y, 3);
}

// A screen rectangle far past 2^31 (a game scrolled far away) still maps
// each point between its edges: the parts are added before the one clamp.
TEST_F(KVGraphicTransformTest, AScreenRectangleFarPastTheIntegerRangeMapsThePointsBetweenItsEdges) {
    struct Row {
        float left, top, right, bottom;
        int32_t x, y;
        double gameX, gameY;  // INT32_MIN or INT32_MAX where the point lies past
    };
    // Each expectation is left + x × width / 1024 and top + y × height / 768: in the first rows
    // 2e9 / 1024 = 1953125 per pixel, so x 512 gives −2e9 and x 10 gives −2980468750, below
    // INT32_MIN; in the fourth, x 1020 gives 2976562500, past INT32_MAX.
    const Row rows[] = {
        {-3e9f, 0, -1e9f, 768, 512, 384, -2e9, 384},
        {-3e9f, 0, -1e9f, 768, 1020, 0, -1007812500.0, 0},
        {-3e9f, 0, -1e9f, 768, 10, 0, INT32_MIN, 0},
        {-3e9f, -3e9f, 3e9f, 3e9f, 1020, 760, 2976562500.0, 2937500000.0},
        {1e9f, 2e9f, 5e9f, 3e9f, 256, 384, 2e9, 2.5e9},
    };
    Screen(1024, 768);
    graphic.ResetViewport();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.left) + " " + std::to_string(r.x));
        graphic.SetScreenRect(r.left, r.top, r.right, r.bottom);
        KVIntPoint point = {0, 0};
        ASSERT_EQ(graphic.PointToGame(&point, r.x, r.y), KV_OK);
        const auto clamp = [](double v) { return std::min(std::max(v, double(INT32_MIN)), double(INT32_MAX)); };
        // Float edges and scale leave a few units of play.
        EXPECT_NEAR(point.x, clamp(r.gameX), 2048.0);
        EXPECT_NEAR(point.y, clamp(r.gameY), 2048.0);
    }
}

TEST_F(KVGraphicTransformTest, RenderTargetGoesToTheDevicesThreeDFaceOnceAndIsForgottenWithItsTexture) {
    kvtest::KVRecording3DDevice device3D;
    graphic.SetDevice(&device3D);
    ASSERT_EQ(graphic.GetDevice3D(), &device3D);
    auto* target = new KVResourceTexture();
    EXPECT_EQ(graphic.SetRenderTarget(target), KV_OK);
    // The same target a second time does not reach the device.
    EXPECT_EQ(graphic.SetRenderTarget(target), KV_OK);
    EXPECT_EQ(graphic.GetRenderTarget(), target);
    // Releasing the texture clears the graphic's target, so the later null call does not reach the
    // device either, leaving one call in all.
    target->Release();
    EXPECT_EQ(graphic.GetRenderTarget(), nullptr);
    graphic.SetRenderTarget(nullptr);
    EXPECT_EQ(device3D.CallsOf("SetRenderTarget").size(), 1u);
}

TEST_F(KVGraphicTransformTest, DeviceChangeForgetsStagesAndTakesTheNewSize) {
    Screen(800, 480);
    graphic.SetGameResolution(400, 240);
    Scale(1, 1);
    EXPECT_EQ(Area(), (std::vector<int32_t>{400, 240}));
    Screen(1000, 600);
    // The device's new 1000 x 600 screen is read here; the scale of 2 kept from the 800 / 400 fit
    // divides it to 500 x 300.
    EXPECT_EQ(graphic.ResetViewportFromDevice(), KV_OK);
    // The scale stays; the area follows the drawing size.
    EXPECT_FLOAT_EQ(graphic.GetEffectiveScale()[0], 2.0f);
    EXPECT_EQ(Area(), (std::vector<int32_t>{500, 300}));
    EXPECT_EQ(graphic.GetForgetTextureStagesCalls(), 1);
}

// ---- through a scene ----

// A 2D unit that counts its transform updates.
class KVTest2DUnit : public KVUnit, public IKVUnit2DTransform {
public:
    static KVUnit* Create() { return new KVTest2DUnit; }
    // Answers the 2D transform interface with this object and leaves every other id to KVUnit, so
    // the unit can be reached through that interface.
    int32_t QueryInterface(const KVInterfaceId& id, void** out) override {
        if (id == IID_IKVUnit2DTransform) return AnswerInterface(static_cast<IKVUnit2DTransform*>(this), out);
        return KVUnit::QueryInterface(id, out);
    }
    void UpdateTransform(int32_t) override { ++updates; }
    int updates = 0;
};

class KVGraphicSceneTest : public ::testing::Test {
protected:
    // The scene tests go through the module's single instance, which the rig attaches to its
    // recorder device, as the first scene test checks.
    KVGraphic& Graphic() { return *KVGraphic::Instance(); }
    KVIntPoint Game(int32_t x, int32_t y) {
        KVIntPoint point = {0, 0};
        Graphic().PointToGame(&point, x, y);
        return point;
    }
    kvtest::KVSceneRig rig;
};

TEST_F(KVGraphicSceneTest, PointsGoThroughTheCameraThatHoldsThem) {
    ASSERT_EQ(Graphic().GetDevice2D(), &rig.Recorder());
    // No camera: the module's viewport, the whole 1024 x 768 screen.
    EXPECT_EQ(Game(300, 200).x, 300);
    // Each camera's viewport maps onto the whole 1024 x 768 range: Left is 512 x 384, so device
    // distances double, and Right is 412 x 384.
    rig.Camera("Left", {100, 50, 612, 434});
    rig.Camera("Right", {612, 0, 1024, 384});
    // 1024 x (356 - 100) / 512, 768 x (242 - 50) / 384.
    EXPECT_EQ(Game(356, 242).x, 512);
    EXPECT_EQ(Game(356, 242).y, 384);
    // 1024 x 103 / 412 = 256, 768 x 96 / 384 = 192.
    EXPECT_EQ(Game(715, 96).x, 256);
    EXPECT_EQ(Game(715, 96).y, 192);
    // Held by no camera: the scene's main viewport, the first camera's.
    // 1024 x -90 / 512 + 0.5 = -179.5, cut toward zero.
    EXPECT_EQ(Game(10, 10).x, -179);
    // 768 × (10 − 50) / 384 + 0.5 = −79.5, also cut toward zero.
    EXPECT_EQ(Game(10, 10).y, -79);
    // The 2D scale and the screen rectangle's corner.
    Graphic().SetScreenRect(30.7f, 40.2f, 542.7f, 424.2f);
    EXPECT_EQ(Game(356, 242).x, 256 + 30);
    EXPECT_EQ(Game(356, 242).y, 192 + 40);
}

TEST_F(KVGraphicSceneTest, OffsetPlacesEveryEnabled2DUnitAgainUnlessTheFactoryLoads) {
    KVUnitFactory& factory = rig.Factory();
    KVUnitClassDesc desc;
    desc.name = "Test2D";
    desc.id = 0x7E572D01ull;
    desc.create = &KVTest2DUnit::Create;
    desc.baseClass = factory.FindClassByName("Unit2D");
    int32_t index = -1;
    ASSERT_EQ(factory.RegisterClass(desc, &index), KV_OK);
    auto* on = rig.Make<KVTest2DUnit>("Test2D", "On");
    auto* off = rig.Make<KVTest2DUnit>("Test2D", "Off");
    ASSERT_TRUE(on && off);
    off->SetEnabled(false);
    rig.Quad("Flat", {0, 0, 4, 4});
    const int32_t offset[2] = {10, 20};
    // The offset call reaches each enabled unit answering the 2D transform interface: On gets one
    // update, the disabled Off none.
    EXPECT_EQ(Graphic().SetOffset2D(offset), KV_OK);
    EXPECT_EQ(on->updates, 1);
    EXPECT_EQ(off->updates, 0);
    EXPECT_EQ(Graphic().GetOffset2DRef()[1], 20);
    // While the factory reports loading, the offset call still succeeds but places no unit, so
    // On's count stays at 1.
    factory.SetLoading(true, 0x20004);
    EXPECT_EQ(Graphic().SetOffset2D(offset), KV_OK);
    factory.SetLoading(false, 0x20004);
    EXPECT_EQ(on->updates, 1);
}

TEST_F(KVGraphicSceneTest, RenderTargetChangeRefreshesTheCameras) {
    rig.Camera("Cam", {0, 0, 1024, 768});
    auto* target = new KVResourceTexture();
    kvtest::SceneJournal().clear();
    Graphic().SetRenderTarget(target);
    // One journal entry beginning with the camera's name and "screen" shows the single refresh.
    EXPECT_EQ(kvtest::JournalStartingWith("Cam screen").size(), 1u);
    target->Release();
    kvtest::SceneJournal().clear();
    // The release already cleared the target, so null is no change and no refresh is logged.
    Graphic().SetRenderTarget(nullptr);
    EXPECT_TRUE(kvtest::JournalStartingWith("Cam screen").empty());
}

} // namespace

// 3D games whose cameras do not cover the screen, as a game stores and
// plays them: a letterboxed camera, a split screen, a small camera over a
// full-screen or a big one (stored in either order) and a full-screen
// camera looking down at meshes and decals from scene files. Clicks are SDL's mouse events in device pixels;
// scripts ask KVScene and the units at game points. Whatever the layout, a
// click reaches what the camera seen there shows, and game points are seen
// through the scene's camera; the bars around a viewport pick nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVMeshUnitFiles.h"
#include "support/KVPngWriter.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVAttributeDesc.h"
#include "units/KVSceneManager.h"
#include "units/KVUnit.h"
#include "units/KVUnit2D.h"
#include "units/KVUnit3D.h"
#include "units2d/KVGUIButton.h"
#include "units2d/KVUnitShape.h"
#include "units2d/KVUnitSprite.h"
#include "units3d/KVUnitCamera.h"
#include "units3d/KVUnitDecal.h"
#include "units3d/KVUnitMesh.h"

using namespace kvl;
using namespace kvtest;

namespace {

constexpr float kFov = 0.7853982f;

struct Viewport {
    int32_t left, top, right, bottom;
};

KVStoredValue Vector(uint64_t id, float x, float y, float z) {
    return {{id, KVATTR_F32, 3}, KVStored::F32s({x, y, z})};
}

// A camera 10 above the point (x, 0, 0), looking down at it with -z up on
// the screen (so +x is to the right), in that viewport (empty: the screen).
// Active unless told otherwise; an exclusive one draws only the units that
// list it.
void AddCamera(KVSceneUnitsWriter* units, const std::string& name, uint64_t uid, float x, const Viewport& v,
               bool enabled = true, float aspect = 0.0f, bool active = true, bool exclusive = false) {
    units->AddClassUnit(KVUnitCamera::kClassId, "Camera", name, uid,
                        {Vector(KVUnit3D::kPositionId, x, 10.0f, 0.0f), Vector(KVUnitCamera::kTargetId, x, 0.0f, 0.0f),
                         Vector(KVUnitCamera::kUpId, 0.0f, 0.0f, -1.0f),
                         {{KVUnitCamera::kViewportId, KVATTR_S32, 4}, KVStored::I32s({v.left, v.top, v.right, v.bottom})},
                         {{KVUnitCamera::kAspectRatioId, KVATTR_F32, 1}, KVStored::F32(aspect)},
                         {{KVUnitCamera::kActiveId, KVATTR_BOOLEAN, 1}, KVStored::Bool(active)},
                         {{KVUnitCamera::kViewportExclusiveId, KVATTR_BOOLEAN, 1}, KVStored::Bool(exclusive)}},
                        enabled);
}

// A flat grid mesh of 16 by 16 in the plane y = 0, its centre at (x, 0, z).
void AddMesh(KVSceneUnitsWriter* units, const std::string& name, uint64_t uid, float x, float z) {
    units->AddClassUnit(KVUnitMesh::kClassId, "Mesh", name, uid,
                        {{{KVUnitMesh::kMeshId, KVATTR_PATHS, 1}, KVStored::String("grid.kv3d", true)},
                         Vector(KVUnit3D::kPositionId, x, 0.0f, z)});
}

// Each unit named records the clicks it gets (its table is the script's
// until the scene makes the unit).
std::string ClickScript(const std::vector<std::string>& names) {
    std::string script;
    for (const std::string& n : names)
        script += n + " = {}\n" + "function " + n + ".OnCreate() KVInput.RegisterListener(" + n + ", 'mouse_ldown') end\n" +
                  "function " + n + ".OnMouseLDown(x, y) TestRecorder.Record('" + n + " ' .. x .. ' ' .. y) end\n";
    return script;
}

// A game on a screen of that size: the meshes' grid file, the scene and
// the click script.
struct Game {
    Game(int32_t width, int32_t height, const KVSceneUnitsWriter& units, const std::vector<std::string>& clicked)
        : rig(Options(width, height)) {
        WriteMeshFile(rig.Root(), "grid.kv3d", GridMeshFile(4, 4.0f));
        rig.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        rig.WriteScript("clicks.lua", ClickScript(clicked));
    }
    static KVGameRig::Options Options(int32_t width, int32_t height) {
        KVGameRig::Options options;
        options.width = width;
        options.height = height;
        return options;
    }
    // The units that recorded a click at that device pixel.
    std::string Click(int32_t x, int32_t y) {
        rig.Records().clear();
        rig.Click(x, y);
        std::string who;
        for (const std::string& r : rig.Records()) who += (who.empty() ? "" : ", ") + r.substr(0, r.find(' '));
        return who;
    }
    KVGameRig rig;
};

std::string At(int32_t x, int32_t y) { return std::to_string(x) + ", " + std::to_string(y); }

// The records since the last clear, sorted and joined: what one event
// reached, whatever the order of delivery. The hover's records (" on")
// only when asked for, or the others only: the hover's pass may fall
// within a click.
std::string Reached(KVGameRig* rig, bool hovers) {
    std::vector<std::string> records;
    for (const std::string& r : rig->Records()) {
        const bool hover = r.size() > 3 && r.compare(r.size() - 3, 3, " on") == 0;
        if (hover == hovers) records.push_back(r);
    }
    std::sort(records.begin(), records.end());
    std::string who;
    for (const std::string& r : records) who += (who.empty() ? "" : ", ") + r;
    rig->Records().clear();
    return who;
}

} // namespace

// A 1024 x 768 screen with one camera over its middle 576 rows. A mesh
// fills the right half of the camera's view: a click anywhere in the
// viewport reaches it when it is right of the centre, never left of it,
// and never in the bars; the click's game point is the viewport's.
TEST(KVCameraViewportGameTest, ALetterboxedCameraTakesClicksAllOverItsViewport) {
    KVSceneUnitsWriter units;
    AddCamera(&units, "Eye", 1, 0.0f, {0, 96, 1024, 672});
    AddMesh(&units, "Half", 2, 8.0f, 0.0f);
    Game game(1024, 768, units, {"Half"});
    ASSERT_TRUE(game.rig.Start());
    game.rig.Step(2);

    const struct {
        int32_t x, y;
        const char* who;
    } clicks[] = {
        {600, 100, "Half"}, {700, 110, "Half"}, {900, 130, "Half"}, {520, 600, "Half"}, {1000, 660, "Half"},
        {1023, 671, "Half"}, {700, 96, "Half"},                      // the viewport's edges
        {500, 100, ""},     {10, 400, ""},      {300, 660, ""},      // the left half
        {700, 50, ""},      {700, 94, ""},      {700, 672, ""},      {700, 760, ""},  // the bars
    };
    for (const auto& c : clicks) EXPECT_EQ(game.Click(c.x, c.y), c.who) << At(c.x, c.y);
    // The handler gets the point in game coordinates: the viewport spans
    // the whole game area.
    game.rig.Records().clear();
    game.rig.Click(768, 384);
    EXPECT_EQ(game.rig.Records(), (std::vector<std::string>{"Half 768 384"}));

    // What a script asks at game points: rows 5 and 760 are inside the
    // viewport (device rows 100 and 666), the centre column splits the
    // mesh.
    for (int32_t y : {5, 95, 380, 700, 760}) {
        EXPECT_EQ(game.rig.Eval("Half:IsPointInside(768, " + std::to_string(y) + ")"), "true") << y;
        EXPECT_EQ(game.rig.Eval("Half:IsPointInside(200, " + std::to_string(y) + ")"), "false") << y;
        EXPECT_EQ(game.rig.Eval("(KVScene.Convert2DTo3D(768, " + std::to_string(y) + "))"), "true") << y;
    }
    // Off the game area (in the bars) nothing is inside.
    EXPECT_EQ(game.rig.Eval("Half:IsPointInside(768, -10)"), "false");
    EXPECT_EQ(game.rig.Eval("Half:IsPointInside(768, 768)"), "false");
    // The point Convert2DTo3D finds is the one shown there: three quarters
    // across a view whose width is the viewport's, 16:9.
    const double halfWidth = 10.0 * std::tan(kFov / 2.0) * (1024.0 / 576.0);
    EXPECT_NEAR(std::stod(game.rig.Eval("select(2, KVScene.Convert2DTo3D(768, 380)).x")), halfWidth / 2.0, 1e-3);
    EXPECT_TRUE(game.rig.ScriptErrors().empty());
}

// Two cameras side by side, each over a mesh of its own far from the
// other's: a click in either half reaches the mesh that half shows.
TEST(KVCameraViewportGameTest, ASplitScreenTakesEachClickThroughItsHalf) {
    KVSceneUnitsWriter units;
    AddCamera(&units, "Left", 1, -100.0f, {0, 0, 512, 768});
    AddCamera(&units, "Rght", 2, 100.0f, {512, 0, 1024, 768});
    AddMesh(&units, "MeshL", 3, -100.0f, 0.0f);
    AddMesh(&units, "MeshR", 4, 100.0f, 0.0f);
    Game game(1024, 768, units, {"MeshL", "MeshR"});
    ASSERT_TRUE(game.rig.Start());
    game.rig.Step(2);
    ASSERT_EQ(KVSceneManager::Instance()->GetCameraCount(), 2u);

    const struct {
        int32_t x, y;
        const char* who;
    } clicks[] = {
        {300, 300, "MeshL"}, {0, 0, "MeshL"},   {511, 767, "MeshL"}, {100, 700, "MeshL"},
        {600, 300, "MeshR"}, {700, 300, "MeshR"}, {512, 0, "MeshR"}, {1023, 767, "MeshR"},
    };
    for (const auto& c : clicks) EXPECT_EQ(game.Click(c.x, c.y), c.who) << At(c.x, c.y);
    // The left button is the first touch too: its press and release reach
    // the mesh of the half they are in.
    game.rig.Run("for _, n in ipairs({'MeshL', 'MeshR'}) do\n"
                 "  local u = _G[n]\n"
                 "  u.OnMouseLDown = nil\n"
                 "  function u.OnTouchDown(k, x, y) TestRecorder.Record(n .. ' down') end\n"
                 "  function u.OnTouchUp(k, x, y) TestRecorder.Record(n .. ' up') end\n"
                 "  KVInput.RegisterListener(u, {'touch_down', 'touch_up'})\n"
                 "end");
    for (const auto& c : clicks) {
        game.rig.Records().clear();
        game.rig.Click(c.x, c.y);
        EXPECT_EQ(game.rig.Records(), (std::vector<std::string>{std::string(c.who) + " down", std::string(c.who) + " up"}))
            << At(c.x, c.y);
    }
    game.rig.Run("function MeshL.OnMouseLDown(x, y) TestRecorder.Record('MeshL ' .. x .. ' ' .. y) end\n"
                 "function MeshR.OnMouseLDown(x, y) TestRecorder.Record('MeshR ' .. x .. ' ' .. y) end\n"
                 "MeshL.OnTouchDown, MeshR.OnTouchDown, MeshL.OnTouchUp, MeshR.OnTouchUp = nil, nil, nil, nil");
    // Both halves give the same game point for the same place in them.
    game.rig.Records().clear();
    game.rig.Click(128, 384);
    game.rig.Click(640, 384);
    EXPECT_EQ(game.rig.Records(), (std::vector<std::string>{"MeshL 256 384", "MeshR 256 384"}));

    // A game point alone is seen through the scene's camera (the first
    // listed, as neither has the screen's size).
    const bool leftFirst = KVSceneManager::Instance()->FindCamera() == game.rig.Find("Left");
    EXPECT_EQ(game.rig.Eval("MeshL:IsPointInside(256, 384)"), leftFirst ? "true" : "false");
    EXPECT_EQ(game.rig.Eval("MeshR:IsPointInside(256, 384)"), leftFirst ? "false" : "true");
    EXPECT_TRUE(game.rig.ScriptErrors().empty());
}

// A small camera over a bigger one (picture in picture), each over a mesh
// of its own that fills its view: a click where both viewports hold it
// reaches what the camera drawn last shows there, never the mesh the other
// shows under it, with that camera's game point; elsewhere the camera
// whose viewport holds it takes it. A full-screen camera draws first
// (one activated after it would switch it off: the small one is stored
// first); two others draw in the order they became active.
TEST(KVCameraViewportGameTest, TheCameraDrawnOnTopTakesTheClicksWhereViewportsOverlap) {
    const Viewport pip{700, 20, 1000, 245}, letterbox{0, 96, 1024, 672};
    struct Click {
        int32_t x, y;
        const char* who;
    };
    const struct {
        const char* name;
        Viewport big;
        bool pipStoredFirst;
        const char* drawnLast;
        std::vector<Click> clicks;
    } layouts[] = {
        {"over a full-screen camera",
         {0, 0, 0, 0},
         true,
         "Pipp",
         {{850, 130, "MeshP"}, {700, 20, "MeshP"}, {999, 244, "MeshP"}, {710, 240, "MeshP"},
          {699, 130, "MeshM"}, {850, 19, "MeshM"}, {1000, 130, "MeshM"}, {850, 245, "MeshM"},
          {100, 700, "MeshM"}, {512, 384, "MeshM"}, {1023, 767, "MeshM"}}},
        {"over a letterboxed camera",
         letterbox,
         false,
         "Pipp",
         {{850, 130, "MeshP"}, {850, 50, "MeshP"}, {999, 244, "MeshP"}, {850, 245, "MeshM"}, {699, 130, "MeshM"},
          {850, 700, ""}}},
        {"under a letterboxed camera",
         letterbox,
         true,
         "Main",
         {{850, 130, "MeshM"}, {999, 244, "MeshM"}, {850, 96, "MeshM"}, {850, 95, "MeshP"}, {850, 50, "MeshP"},
          {700, 20, "MeshP"}, {699, 130, "MeshM"}, {850, 700, ""}}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        KVSceneUnitsWriter units;
        const uint64_t bigUid = layout.pipStoredFirst ? 2 : 1, pipUid = layout.pipStoredFirst ? 1 : 2;
        if (layout.pipStoredFirst) AddCamera(&units, "Pipp", pipUid, 100.0f, pip);
        AddCamera(&units, "Main", bigUid, 0.0f, layout.big);
        if (!layout.pipStoredFirst) AddCamera(&units, "Pipp", pipUid, 100.0f, pip);
        AddMesh(&units, "MeshM", 3, 0.0f, 0.0f);
        AddMesh(&units, "MeshP", 4, 100.0f, 0.0f);
        Game game(1024, 768, units, {"MeshM", "MeshP"});
        ASSERT_TRUE(game.rig.Start());
        game.rig.Step(2);
        ASSERT_EQ(KVSceneManager::Instance()->GetCameraCount(), 2u);
        ASSERT_EQ(KVSceneManager::Instance()->GetCamera(1), game.rig.Find(layout.drawnLast));
        for (const Click& c : layout.clicks) EXPECT_EQ(game.Click(c.x, c.y), c.who) << At(c.x, c.y);
        // The game point is that of the viewport seen there: the small one's
        // middle column, a third of the way down, when it is on top.
        if (std::string(layout.drawnLast) == "Pipp") {
            game.rig.Records().clear();
            game.rig.Click(850, 95);
            EXPECT_EQ(game.rig.Records(), (std::vector<std::string>{"MeshP 512 256"}));
        }
        EXPECT_TRUE(game.rig.ScriptErrors().empty());
    }
}

namespace {

// A picture-in-picture layout drawn with shapes: each camera draws a shape
// of its own colour over the whole game area (the shape lists it), so the
// colour of a pixel tells whose picture is on top there.
constexpr Viewport kBig{0, 0, 1024, 767}, kPip{700, 50, 1001, 251}, kScreen{0, 0, 0, 0};
constexpr uint32_t kBigColour = 0xFFFF0000u, kPipColour = 0xFF00FF00u, kMainColour = 0xFF0000FFu;

struct StoredCamera {
    const char* name;
    uint64_t uid;
    Viewport viewport;
    bool active;
    bool enabled;
    // The shape that shows the camera's picture, stored after it (null:
    // none).
    const char* shape;
    uint32_t colour;
};

void AddPictureShape(KVSceneUnitsWriter* units, const std::string& name, uint64_t uid, uint32_t colour,
                     const std::vector<uint64_t>& cameras) {
    units->AddClassUnit(KVUnitShape::kClassId, "Shape", name, uid,
                        {{{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({0.0f, 0.0f})},
                         {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({1024, 768})},
                         {{KVUnitShape::kColorId, KVATTR_COLOR, 1}, KVStored::U32(colour)},
                         {{KVUnitShape::kOnlyEditorId, KVATTR_BOOLEAN, 1}, KVStored::Bool(false)},
                         {{KVUnit::kCamerasId, KVATTR_ARRAY_UNIT, 1}, KVStored::Links(cameras)}});
}

KVSceneUnitsWriter PictureScene(const std::vector<StoredCamera>& cameras) {
    KVSceneUnitsWriter units;
    for (const StoredCamera& c : cameras) {
        AddCamera(&units, c.name, c.uid, 0.0f, c.viewport, c.enabled, 0.0f, c.active);
        if (c.shape) AddPictureShape(&units, c.shape, c.uid + 100, c.colour, {c.uid});
    }
    return units;
}

} // namespace

// A camera stored Active is listed by its own stored viewport, however its
// values lie in the record: one that does not cover the screen goes after
// the cameras listed before it and draws over them, a full-screen one goes
// first. So of a big camera that leaves the last row out and a small one
// over it (picture in picture), the one stored later is on top in the
// small one's rectangle, and a click there goes through it; whether they
// come with the first scene, with a group loaded later over a full-screen
// camera that stays on, switched on by a script, or copied while the scene
// loads. A camera a script makes at run time is listed by the rectangle it
// has when it is made Active.
TEST(KVCameraViewportGameTest, StoredCamerasAreListedByTheirOwnViewports) {
    const StoredCamera big{"Big", 1, kBig, true, true, "ShapeB", kBigColour},
        pip{"Pip", 2, kPip, true, true, "ShapeP", kPipColour},
        main{"Main", 3, kScreen, true, true, "ShapeM", kMainColour};
    // A script that makes a small camera at run time and has ShapeP drawn
    // by it, setting its viewport before or after making it Active.
    const std::string makePip = "Made = KVUnitFactory.CreateUnit('Camera')\n"
                                "Made.Name = 'Made'\n"
                                "ShapeP.Cameras[1] = Made\n";
    const std::string pipViewport =
        "Made.Viewport_Left, Made.Viewport_Top, Made.Viewport_Right, Made.Viewport_Bottom = 700, 50, 1001, 251\n";
    const struct {
        const char* name;
        std::vector<StoredCamera> first;  // stored in the scene loaded at start, in that order
        std::vector<StoredCamera> group;  // stored in a group the game loads later
        std::string script;               // the game's own script file
        std::string later;                // run once the game runs
        const char* listed;               // the camera list, drawn first first
        const char* onTop;                // the camera on top in the small rectangle
    } layouts[] = {
        {"big stored before pip", {big, pip}, {}, "", "", "Big Pip", "Pip"},
        {"pip stored before big", {pip, big}, {}, "", "", "Pip Big", "Big"},
        {"big and pip in a group over a full-screen camera",
         {main},
         {big, pip},
         "",
         "KVFileManager.LoadGroup('scenes/more.kvl')",
         "Main Big Pip",
         "Pip"},
        {"pip stored Active but disabled, enabled by a script",
         {big, {"Pip", 2, kPip, true, false, "ShapeP", kPipColour}},
         {},
         "",
         "Pip.Enabled = true",
         "Big Pip",
         "Pip"},
        {"pip copied while the scene loads",
         {big, {"Tmpl", 2, kPip, false, true, "ShapeP", kPipColour}},
         {},
         "Tmpl = {}\n"
         "function Tmpl.OnCreate()\n"
         "  Made = KVUnitFactory.CopyUnit(Tmpl)\n"
         "  Made.Name = 'Made'\n"
         "  Made.Active = true\n"
         "  ShapeP.Cameras[1] = Made\n"
         "end\n",
         "",
         "Big Made",
         "Made"},
        {"pip made at run time, its viewport set first",
         {big, {"Tmpl", 2, kPip, false, true, "ShapeP", kPipColour}},
         {},
         "",
         makePip + pipViewport + "Made.Active = true",
         "Big Made",
         "Made"},
        {"pip made at run time, made Active first",
         {big, {"Tmpl", 2, kPip, false, true, "ShapeP", kPipColour}},
         {},
         "",
         makePip + "Made.Active = true\n" + pipViewport,
         "Made Big",
         "Big"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        Game game(1024, 768, PictureScene(layout.first), {"ShapeB", "ShapeP", "ShapeM"});
        if (!layout.group.empty())
            game.rig.AddScene("scenes/more.kvl", PictureScene(layout.group).Scene(0x20004, KVGameRig::kProjectId),
                              false);
        if (!layout.script.empty()) game.rig.WriteScript("game.lua", layout.script);
        ASSERT_TRUE(game.rig.Start());
        game.rig.Step(2);
        // The full-screen camera stays on when others are made Active
        // (only the program can say so).
        if (KVUnitCamera* camera = KVUnitCamera::FromUnit(game.rig.Find("Main"))) camera->SetAutoDeactivate(false);
        if (!layout.later.empty()) game.rig.Run(layout.later);
        game.rig.Step(2);

        KVSceneManager* scene = KVSceneManager::Instance();
        std::string listed;
        for (size_t i = 0; i < scene->GetCameraCount(); ++i)
            listed += (i ? " " : "") + scene->GetCamera(i)->GetUnit()->GetName();
        EXPECT_EQ(listed, layout.listed);

        const std::string onTop = layout.onTop;
        const uint32_t pipSeen = onTop == "Big" ? kBigColour : kPipColour;
        const std::string pipClicked = onTop == "Big" ? "ShapeB" : "ShapeP";
        const bool withMain = std::string(layout.listed).rfind("Main", 0) == 0;
        const struct {
            int32_t x, y;
            uint32_t colour;
            std::string clicked;
        } places[] = {
            {850, 150, pipSeen, pipClicked},      {700, 50, pipSeen, pipClicked},  // the small rectangle
            {1000, 250, pipSeen, pipClicked},                                      // its last pixel
            {100, 600, kBigColour, "ShapeB"},     {1001, 150, kBigColour, "ShapeB"},
            {699, 150, kBigColour, "ShapeB"},     {850, 251, kBigColour, "ShapeB"},
            {500, 767, withMain ? kMainColour : 0u, withMain ? "ShapeM" : ""},     // below the big one
        };
        const std::vector<uint32_t> screen = game.rig.Screen();
        for (const auto& p : places) {
            if (p.colour) {
                EXPECT_EQ(screen[size_t(p.y) * 1024 + size_t(p.x)], p.colour) << At(p.x, p.y);
            }
            EXPECT_EQ(game.Click(p.x, p.y), p.clicked) << At(p.x, p.y);
        }
        // The game point of a click in the small rectangle is that of the
        // camera on top there: the whole game area spans its viewport.
        const Viewport& v = onTop == "Big" ? kBig : kPip;
        const std::string point = pipClicked + " " + std::to_string((850 - v.left) * 1024 / (v.right - v.left)) + " " +
                                  std::to_string((150 - v.top) * 768 / (v.bottom - v.top));
        game.rig.Records().clear();
        game.rig.Click(850, 150);
        EXPECT_EQ(game.rig.Records(), std::vector<std::string>{point});
        EXPECT_TRUE(game.rig.ScriptErrors().empty());
    }
}

// One camera over the whole screen: every row and column takes clicks, on
// screens of other sizes too.
TEST(KVCameraViewportGameTest, AFullScreenCameraTakesClicksEverywhere) {
    const struct {
        int32_t width, height;
    } screens[] = {{1024, 768}, {800, 480}};
    for (const auto& s : screens) {
        SCOPED_TRACE(At(s.width, s.height));
        KVSceneUnitsWriter units;
        AddCamera(&units, "Eye", 1, 0.0f, {0, 0, 0, 0});
        AddMesh(&units, "Half", 2, 8.0f, 0.0f);
        Game game(s.width, s.height, units, {"Half"});
        ASSERT_TRUE(game.rig.Start());
        game.rig.Step(2);
        const int32_t w = s.width, h = s.height;
        EXPECT_EQ(game.Click(w / 2 + 4, 0), "Half");
        EXPECT_EQ(game.Click(w - 1, h - 1), "Half");
        EXPECT_EQ(game.Click(w * 3 / 4, h / 2), "Half");
        EXPECT_EQ(game.Click(w / 2 - 4, h / 2), "");
        EXPECT_EQ(game.Click(0, 0), "");
        EXPECT_EQ(game.rig.Eval("Half:IsPointInside(" + At(w - 1, 0) + ")"), "true");
        EXPECT_EQ(game.rig.Eval("Half:IsPointInside(" + At(w / 2 + 4, h - 1) + ")"), "true");
        EXPECT_EQ(game.rig.Eval("Half:IsPointInside(" + At(0, h - 1) + ")"), "false");
        EXPECT_EQ(game.rig.Eval("Half:IsPointInside(" + At(w, 0) + ")"), "false");
    }
}

// KVScene.UnitsAt over a decal that fills a letterboxed view: every game
// point of the game area lists it, and a particle emitter or a second
// decal in the same lists does not change that.
TEST(KVCameraViewportGameTest, UnitsAtListsWhatTheCameraShowsAtGamePoints) {
    for (const Viewport& v : {Viewport{0, 96, 1024, 672}, Viewport{0, 0, 0, 0}}) {
        SCOPED_TRACE(v.top);
        KVSceneUnitsWriter units;
        AddCamera(&units, "Eye", 1, 0.0f, v);
        units.AddClassUnit(KVUnitDecal::kClassId, "Decal", "Floor", 2,
                           {Vector(KVUnit3D::kScaleId, 20.0f, 1.0f, 20.0f)});
        // A small one, on the left only.
        units.AddClassUnit(KVUnitDecal::kClassId, "Decal", "Spot", 3,
                           {Vector(KVUnit3D::kPositionId, -3.0f, 1.0f, 0.0f)});
        Game game(1024, 768, units, {});
        ASSERT_TRUE(game.rig.Start());
        game.rig.Step(2);
        game.rig.Run("function names(x, y)\n"
                     "  local out = {}\n"
                     "  for _, u in ipairs(KVScene.UnitsAt(x, y)) do out[#out + 1] = u.Name end\n"
                     "  return table.concat(out, ' ')\n"
                     "end");
        for (int32_t y : {5, 50, 95, 384, 700, 760}) {
            const std::string list = game.rig.Eval("names(900, " + std::to_string(y) + ")");
            EXPECT_EQ(list, "Floor") << y;
        }
        EXPECT_NE(game.rig.Eval("names(256, 384)").find("Spot"), std::string::npos);
        EXPECT_EQ(game.rig.Eval("names(900, -5)"), "");
        EXPECT_TRUE(game.rig.ScriptErrors().empty());
    }
}

// A camera without an AspectRatio of its own projects with its viewport's
// shape from the first frame on, and again when the viewport changes; one
// with an AspectRatio keeps it. The point (1, 0, 0), 10 below the camera,
// lands at W (1 + cot(FOV / 2) / aspect / 10) / 2 on a game W wide.
TEST(KVCameraViewportGameTest, TheProjectionTakesTheViewportsShapeFromTheStart) {
    const struct {
        Viewport viewport;
        float aspectRatio;
        double aspect;
    } cases[] = {
        {{0, 96, 1024, 672}, 0.0f, 1024.0 / 576.0},  // letterboxed
        {{0, 96, 1024, 672}, 1.0f, 1.0},             // its own aspect
        {{0, 0, 0, 0}, 0.0f, 1024.0 / 768.0},         // the whole screen
        {{0, 0, 512, 768}, 0.0f, 512.0 / 768.0},      // half a split screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.viewport.top) + " " + std::to_string(c.viewport.right) + " " +
                     std::to_string(c.aspectRatio));
        KVSceneUnitsWriter units;
        AddCamera(&units, "Eye", 1, 0.0f, c.viewport, true, c.aspectRatio);
        Game game(1024, 768, units, {});
        ASSERT_TRUE(game.rig.Start());
        const double cot = 1.0 / std::tan(double(kFov) / 2.0);
        const std::string expected = std::to_string(int(1024.0 * (1.0 + cot / c.aspect / 10.0) / 2.0 + 0.5));
        const std::string x = "KVScene.Convert3DTo2D(1, 0, 0).x";
        game.rig.Step(1);
        EXPECT_EQ(game.rig.Eval(x), expected);
        game.rig.Step(3);
        EXPECT_EQ(game.rig.Eval(x), expected);
        game.rig.Run("Eye.FOV = Eye.FOV + 0");
        game.rig.Step(1);
        EXPECT_EQ(game.rig.Eval(x), expected);
    }

    // A script that moves the viewport changes the shape.
    KVSceneUnitsWriter units;
    AddCamera(&units, "Eye", 1, 0.0f, {0, 96, 1024, 672});
    Game game(1024, 768, units, {});
    ASSERT_TRUE(game.rig.Start());
    game.rig.Step(1);
    game.rig.Run("Eye.Viewport_Left, Eye.Viewport_Top, Eye.Viewport_Right, Eye.Viewport_Bottom = 0, 0, 384, 768");
    game.rig.Step(1);
    const double cot = 1.0 / std::tan(double(kFov) / 2.0);
    EXPECT_EQ(game.rig.Eval("KVScene.Convert3DTo2D(1, 0, 0).x"),
              std::to_string(int(1024.0 * (1.0 + cot / 0.5 / 10.0) / 2.0 + 0.5)));
    EXPECT_TRUE(game.rig.ScriptErrors().empty());
}

// Two full-screen cameras stored Active, the second disabled: the game
// switches between them by disabling one and enabling the other, and sees
// through the enabled one; with both disabled there is no camera.
TEST(KVCameraViewportGameTest, AGameSwitchesCamerasByEnablingThem) {
    KVSceneUnitsWriter units;
    AddCamera(&units, "Eye1", 1, 0.0f, {0, 0, 0, 0});
    AddCamera(&units, "Eye2", 2, 5.0f, {0, 0, 0, 0}, false);
    Game game(1024, 768, units, {});
    ASSERT_TRUE(game.rig.Start());
    game.rig.Step(1);
    KVSceneManager* scene = KVSceneManager::Instance();
    const std::string x = "KVScene.Convert3DTo2D(0, 0, 0).x";
    // Eye2 sees the origin 5 to its left.
    const double cot = 1.0 / std::tan(double(kFov) / 2.0);
    const std::string throughEye2 = std::to_string(int(1024.0 * (1.0 - 5.0 * cot / (4.0 / 3.0) / 10.0) / 2.0 + 0.5));
    auto seen = [&] {
        game.rig.Step(1);
        const std::string at = game.rig.Eval(x);
        return at == "512" ? "Eye1" : at == throughEye2 ? "Eye2" : at == "-10000" ? "none" : at;
    };
    EXPECT_EQ(seen(), "Eye1");
    EXPECT_EQ(scene->GetCameraCount(), 1u);

    game.rig.Run("Eye1.Enabled = false Eye2.Enabled = true");
    EXPECT_EQ(seen(), "Eye2");
    EXPECT_EQ(scene->GetCameraCount(), 1u);
    // Disabling left Active as it was.
    EXPECT_EQ(game.rig.Eval("Eye1.Active"), "true");
    game.rig.Run("Eye2.Enabled = false Eye1.Enabled = true");
    EXPECT_EQ(seen(), "Eye1");
    game.rig.Run("Eye1.Enabled = false");
    EXPECT_EQ(seen(), "none");
    EXPECT_EQ(scene->GetCameraCount(), 0u);
    game.rig.Run("Eye1.Enabled = true");
    EXPECT_EQ(seen(), "Eye1");

    // Enabling Eye2 while Eye1 is on switches Eye1 off, as activating does.
    game.rig.Run("Eye2.Enabled = true");
    EXPECT_EQ(seen(), "Eye2");
    EXPECT_EQ(game.rig.Eval("Eye1.Active"), "false");
    // A camera that is enabled but not Active stays out.
    game.rig.Run("Eye2.Enabled = false");
    EXPECT_EQ(seen(), "none");
    game.rig.Run("Eye1.Active = true");
    EXPECT_EQ(seen(), "Eye1");
    EXPECT_TRUE(game.rig.ScriptErrors().empty());
}

// Units that list their cameras on a screen of two cameras: a GUI button
// and a shape for each camera at the same game places, and a shape that
// lists none. A click (the mouse's press and the first touch's) and the
// pointer's hover reach only what the camera seen under the pointer draws:
// a split screen, a small camera over a full-screen one, a small one that
// draws only its own units; with no active camera nothing is drawn through
// one, and every unit's own test decides, as it always did.
TEST(KVCameraViewportGameTest, APointerReachesOnlyWhatTheCameraUnderItDraws) {
    // Game places: the buttons' picture at (100, 100), 256 x 192; the
    // shapes over (600, 400) to (900, 700).
    struct Click {
        int32_t x, y;  // device pixels
        const char* reached;
    };
    const Viewport whole{0, 0, 0, 0}, pip{700, 20, 1000, 245};
    const struct {
        const char* name;
        Viewport one, two;  // the viewports of C1 and C2; C2 is stored first
        bool active, twoExclusive;
        std::vector<Click> clicks;
        std::vector<Click> hovers;
    } layouts[] = {
        {"a split screen",
         {0, 0, 512, 768},
         {512, 0, 1024, 768},
         true,
         false,
         {{114, 200, "BtnA"},
          {626, 200, "BtnB"},
          {375, 550, "ShapeA, ShapeA touch, Shared, Shared touch"},
          {887, 550, "ShapeB, ShapeB touch, Shared, Shared touch"}},
         {{375, 550, "ShapeA on, Shared on"}, {887, 550, "ShapeB on, Shared on"}}},
        {"a small camera over a full-screen one",
         whole,
         pip,
         true,
         false,
         {{228, 200, "BtnA"},
          {767, 79, "BtnB"},
          {750, 550, "ShapeA, ShapeA touch, Shared, Shared touch"},
          {920, 181, "ShapeB, ShapeB touch, Shared, Shared touch"}},
         {{750, 550, "ShapeA on, Shared on"}, {920, 181, "ShapeB on, Shared on"}}},
        {"an exclusive small camera over a full-screen one",
         whole,
         pip,
         true,
         true,
         {{228, 200, "BtnA"},
          {767, 79, "BtnB"},
          {750, 550, "ShapeA, ShapeA touch, Shared, Shared touch"},
          {920, 181, "ShapeB, ShapeB touch"}},
         {{750, 550, "ShapeA on, Shared on"}, {920, 181, "ShapeB on"}}},
        {"no active camera",
         whole,
         pip,
         false,
         false,
         {{750, 550, "ShapeA, ShapeA touch, ShapeB, ShapeB touch, Shared, Shared touch"}},
         {{750, 550, "ShapeA on, ShapeB on, Shared on"}}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        KVSceneUnitsWriter units;
        AddCamera(&units, "C2", 2, 0.0f, layout.two, true, 0.0f, layout.active, layout.twoExclusive);
        AddCamera(&units, "C1", 1, 0.0f, layout.one, true, 0.0f, layout.active);
        const struct {
            const char* shape;
            const char* button;
            std::vector<uint64_t> cameras;
        } drawnBy[] = {{"ShapeA", "BtnA", {1}}, {"ShapeB", "BtnB", {2}}, {"Shared", nullptr, {}}};
        uint64_t uid = 10;
        for (const auto& d : drawnBy) {
            const KVStoredValue cameras{{KVUnit::kCamerasId, KVATTR_ARRAY_UNIT, 1}, KVStored::Links(d.cameras)};
            units.AddClassUnit(KVUnitShape::kClassId, "Shape", d.shape, uid++,
                               {{{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({600.0f, 400.0f})},
                                {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({300, 300})},
                                {{KVUnitShape::kOnlyEditorId, KVATTR_BOOLEAN, 1}, KVStored::Bool(false)},
                                cameras});
            if (d.button)
                units.AddClassUnit(KVGUIButton::kClassId, "GUIButton", d.button, uid++,
                                   {{{KVUnitSprite::kImageId, KVATTR_PATHS, 1}, KVStored::String("button.png", true)},
                                    {{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({100.0f, 100.0f})},
                                    cameras});
        }
        KVGameRig rig(Game::Options(1024, 768));
        const std::string png = WritePngArgb(256, 192, std::vector<uint32_t>(256 * 192, 0xFFC02020u));
        rig.WriteFile("button.png", std::vector<uint8_t>(png.begin(), png.end()));
        rig.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        rig.WriteScript("units.lua",
                        "for _, n in ipairs({'ShapeA', 'ShapeB', 'Shared'}) do\n"
                        "  local u = {}\n"
                        "  _G[n] = u\n"
                        "  function u.OnCreate() KVInput.RegisterListener(u, {'mouse_ldown', 'touch_down'}) end\n"
                        "  function u.OnMouseLDown(x, y) TestRecorder.Record(n) end\n"
                        "  function u.OnTouchDown(k, x, y) TestRecorder.Record(n .. ' touch') end\n"
                        "  function u.OnMouseOn() TestRecorder.Record(n .. ' on') end\n"
                        "end\n"
                        "for _, n in ipairs({'BtnA', 'BtnB'}) do\n"
                        "  local u = {}\n"
                        "  _G[n] = u\n"
                        "  function u.OnButtonDown() TestRecorder.Record(n) end\n"
                        "end\n");
        ASSERT_TRUE(rig.Start());
        rig.Step(2);
        ASSERT_EQ(KVSceneManager::Instance()->GetCameraCount(), layout.active ? 2u : 0u);
        for (const Click& c : layout.clicks) {
            rig.Records().clear();
            rig.Click(c.x, c.y);
            EXPECT_EQ(Reached(&rig, false), c.reached) << At(c.x, c.y);
        }
        // The pointer rests on nothing, then on the shapes' place.
        for (const Click& h : layout.hovers) {
            rig.PointerMove(1020, 2);
            rig.Step(10);
            rig.Records().clear();
            rig.PointerMove(h.x, h.y);
            rig.Step(10);
            EXPECT_EQ(Reached(&rig, true), h.reached) << At(h.x, h.y);
        }
        EXPECT_TRUE(rig.ScriptErrors().empty());
    }
}

// Meshes seen by a small camera over a full-screen one that looks at the
// same place: the nearer one listed for the small camera only, the farther
// one for the full-screen camera only. A click meets through each camera
// the mesh it draws; a game point is seen through the full-screen camera,
// so what a script asks there (unit:IsPointInside, KVScene.UnitsAt,
// KVScene.Convert2DTo3D) meets the farther mesh alone.
TEST(KVCameraViewportGameTest, AMeshListedForOneCameraIsPickedThroughThatCameraOnly) {
    KVSceneUnitsWriter units;
    AddCamera(&units, "C2", 2, 0.0f, {700, 20, 1000, 245});
    AddCamera(&units, "C1", 1, 0.0f, {0, 0, 0, 0});
    const struct {
        const char* name;
        uint64_t uid, camera;
        float y;
    } meshes[] = {{"Near2", 3, 2, 0.0f}, {"Far1", 4, 1, -1.0f}};
    for (const auto& m : meshes)
        units.AddClassUnit(KVUnitMesh::kClassId, "Mesh", m.name, m.uid,
                           {{{KVUnitMesh::kMeshId, KVATTR_PATHS, 1}, KVStored::String("grid.kv3d", true)},
                            Vector(KVUnit3D::kPositionId, 0.0f, m.y, 0.0f),
                            {{KVUnit::kCamerasId, KVATTR_ARRAY_UNIT, 1}, KVStored::Links({m.camera})}});
    Game game(1024, 768, units, {"Near2", "Far1"});
    ASSERT_TRUE(game.rig.Start());
    game.rig.Step(2);
    ASSERT_EQ(KVSceneManager::Instance()->GetCameraCount(), 2u);

    const struct {
        int32_t x, y;
        const char* who;
    } clicks[] = {{850, 132, "Near2"}, {710, 30, "Near2"}, {512, 384, "Far1"}, {100, 700, "Far1"}};
    for (const auto& c : clicks) EXPECT_EQ(game.Click(c.x, c.y), c.who) << At(c.x, c.y);

    EXPECT_EQ(game.rig.Eval("Far1:IsPointInside(512, 384)"), "true");
    EXPECT_EQ(game.rig.Eval("Near2:IsPointInside(512, 384)"), "false");
    game.rig.Run("function names(x, y)\n"
                 "  local out = {}\n"
                 "  for _, u in ipairs(KVScene.UnitsAt(x, y)) do out[#out + 1] = u.Name end\n"
                 "  return table.concat(out, ' ')\n"
                 "end");
    EXPECT_EQ(game.rig.Eval("names(512, 384)"), "Far1");
    EXPECT_EQ(game.rig.Eval("names(850, 132)"), "Far1");
    EXPECT_EQ(game.rig.Eval("(KVScene.Convert2DTo3D(512, 384))"), "true");
    EXPECT_NEAR(std::stod(game.rig.Eval("select(2, KVScene.Convert2DTo3D(512, 384)).y")), -1.0, 1e-3);
    EXPECT_TRUE(game.rig.ScriptErrors().empty());
}

// A split screen whose halves draw different units over the same game
// area, each handler taking the click for itself: the left camera draws
// the shared unit under its own, the right one draws two of its own under
// the shared unit. A click reaches first what is on top in the half it is
// in, whatever the other half drew.
TEST(KVCameraViewportGameTest, TheUnitOnTopInTheHalfClickedTakesTheClickFirst) {
    KVSceneUnitsWriter units;
    AddCamera(&units, "C1", 1, 0.0f, {0, 0, 512, 768});
    AddCamera(&units, "C2", 2, 0.0f, {512, 0, 1024, 768});
    const struct {
        const char* name;
        std::vector<uint64_t> cameras;
    } shapes[] = {{"Low1", {2}}, {"Low2", {2}}, {"Shared", {}}, {"Top", {1}}};  // drawn in that order
    uint64_t uid = 10;
    std::string script;
    for (const auto& shape : shapes) {
        units.AddClassUnit(KVUnitShape::kClassId, "Shape", shape.name, uid++,
                           {{{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({0.0f, 0.0f})},
                            {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({1024, 768})},
                            {{KVUnitShape::kOnlyEditorId, KVATTR_BOOLEAN, 1}, KVStored::Bool(false)},
                            {{KVUnit::kCamerasId, KVATTR_ARRAY_UNIT, 1}, KVStored::Links(shape.cameras)}});
        const std::string n = shape.name;
        script += n + " = {}\nfunction " + n + ".OnCreate() KVInput.RegisterListener(" + n +
                  ", 'mouse_ldown') end\nfunction " + n + ".OnMouseLDown(x, y) TestRecorder.Record('" + n +
                  "') return true end\n";
    }
    KVGameRig rig(Game::Options(1024, 768));
    rig.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    rig.WriteScript("clicks.lua", script);
    ASSERT_TRUE(rig.Start());
    rig.Step(2);
    ASSERT_EQ(KVSceneManager::Instance()->GetCameraCount(), 2u);
    const struct {
        int32_t x, y;
        const char* who;
    } clicks[] = {{256, 384, "Top"}, {10, 10, "Top"}, {768, 384, "Shared"}, {1000, 700, "Shared"}};
    for (const auto& c : clicks) {
        rig.Records().clear();
        rig.Click(c.x, c.y);
        EXPECT_EQ(rig.Records(), std::vector<std::string>{c.who}) << At(c.x, c.y);
    }
    EXPECT_TRUE(rig.ScriptErrors().empty());
}

namespace {

// Two cameras side by side over meshes and shapes of their own (Left over
// x = -100, Rght over x = 100, each listed by its mesh and shape), in
// those viewports.
void AddHalves(KVSceneUnitsWriter* units, const Viewport& left, const Viewport& right) {
    AddCamera(units, "Left", 1, -100.0f, left);
    AddCamera(units, "Rght", 2, 100.0f, right);
    const struct {
        const char* mesh;
        const char* shape;
        uint64_t camera;
        float x;
    } halves[] = {{"MeshL", "ShapeL", 1, -100.0f}, {"MeshR", "ShapeR", 2, 100.0f}};
    uint64_t uid = 10;
    for (const auto& h : halves) {
        const KVStoredValue cameras{{KVUnit::kCamerasId, KVATTR_ARRAY_UNIT, 1}, KVStored::Links({h.camera})};
        units->AddClassUnit(KVUnitMesh::kClassId, "Mesh", h.mesh, uid++,
                            {{{KVUnitMesh::kMeshId, KVATTR_PATHS, 1}, KVStored::String("grid.kv3d", true)},
                             Vector(KVUnit3D::kPositionId, h.x, 0.0f, 0.0f), cameras});
        units->AddClassUnit(KVUnitShape::kClassId, "Shape", h.shape, uid++,
                            {{{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({0.0f, 0.0f})},
                             {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({1024, 768})},
                             {{KVUnitShape::kOnlyEditorId, KVATTR_BOOLEAN, 1}, KVStored::Bool(false)}, cameras});
    }
}

} // namespace

// A click handler asks about the point it was given on a split screen:
// KVScene.UnitsAt and UnitAt's picks, unit:IsPointInside and
// KVScene.Convert2DTo3D see it through the camera under the pointer, the
// half clicked, as the click itself does; outside a handler the same
// point is seen through the scene's camera.
TEST(KVCameraViewportGameTest, AHandlerAsksAboutItsPointThroughTheCameraOfItsEvent) {
    KVSceneUnitsWriter units;
    AddHalves(&units, {0, 0, 512, 768}, {512, 0, 1024, 768});
    units.AddPlainUnit("Tap", 30, {}, 0x12 | KVUNIT_ACCEPT_ALL_INPUT);
    Game game(1024, 768, units, {});
    game.rig.WriteScript("ask.lua",
                         "function ask(x, y)\n"
                         "  local out = {}\n"
                         "  for _, u in ipairs(KVScene.UnitsAt(x, y)) do out[#out + 1] = u.Name end\n"
                         "  table.sort(out)\n"
                         "  local hit, at = KVScene.Convert2DTo3D(x, y)\n"
                         "  return table.concat(out, ' ') .. ' | ' .. tostring(ShapeL:IsPointInside(x, y)) .. ' ' ..\n"
                         "         tostring(ShapeR:IsPointInside(x, y)) .. ' | ' ..\n"
                         "         (hit and (at.x < 0 and 'left' or 'right') or 'none')\n"
                         "end\n"
                         "Tap = {}\n"
                         "function Tap.OnCreate() KVInput.RegisterListener(Tap, {'mouse_ldown', 'touch_down'}) end\n"
                         "function Tap.OnMouseLDown(x, y) TestRecorder.Record('mouse ' .. ask(x, y)) end\n"
                         "function Tap.OnTouchDown(k, x, y) TestRecorder.Record('touch ' .. ask(x, y)) end\n");
    ASSERT_TRUE(game.rig.Start());
    game.rig.Step(2);
    ASSERT_EQ(KVSceneManager::Instance()->GetCameraCount(), 2u);
    const std::string left = "MeshL ShapeL | true false | left", right = "MeshR ShapeR | false true | right";
    const struct {
        int32_t x, y;
        const std::string& seen;
    } clicks[] = {{256, 384, left}, {100, 700, left}, {768, 384, right}, {1000, 20, right}};
    for (const auto& c : clicks) {
        game.rig.Records().clear();
        game.rig.Click(c.x, c.y);
        EXPECT_EQ(game.rig.Records(), (std::vector<std::string>{"mouse " + c.seen, "touch " + c.seen}))
            << At(c.x, c.y);
    }
    // Outside a handler: the scene's camera, the first listed.
    const bool leftFirst = KVSceneManager::Instance()->FindCamera() == game.rig.Find("Left");
    EXPECT_EQ(game.rig.Eval("ask(512, 384)"), leftFirst ? left : right);
    EXPECT_TRUE(game.rig.ScriptErrors().empty());
}

// Presses and releases where no viewport is: the gap between the halves
// of a split screen and the bars of a letterbox. They are seen through the
// camera whose viewport lies nearest, so their game point lies just past
// the edge of that view, outside the game area. A mouse press there is
// one outside the game area and raises nothing; a touch there is inside no
// unit and reaches the unit that accepts all input alone, and a handler
// that asks about its point finds nothing there. A drag pressed in a view
// and let go in the gap ends at the edge of the nearest view, clamped.
TEST(KVCameraViewportGameTest, PointsInNoViewportReachOnlyTheUnitsThatAcceptAllInput) {
    struct Click {
        int32_t x, y;
        const char* reached;
    };
    const struct {
        const char* name;
        Viewport left, right;
        std::vector<Click> clicks;
    } layouts[] = {
        {"a split screen with a gap",
         {0, 0, 500, 768},
         {524, 0, 1024, 768},
         {{505, 400, "Tap touch 1034 400, Tap touch up 1034 400"},
          {520, 400, "Tap touch -7 400, Tap touch up -7 400"},
          {250, 400,
           "Full down 512 400, ShapeL down 512 400, Tap down 512 400, Full touch 512 400, ShapeL touch 512 400, "
           "Tap touch 512 400, Full up 512 400, ShapeL up 512 400, Tap up 512 400, Full touch up 512 400, "
           "ShapeL touch up 512 400, Tap touch up 512 400"}}},
        {"letterboxed cameras",
         {0, 96, 1024, 672},
         {0, 96, 1024, 672},
         {{512, 40, "Tap touch 512 -74, Tap touch up 512 -74"},
          {512, 740, "Tap touch 512 859, Tap touch up 512 859"}}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        KVSceneUnitsWriter units;
        AddHalves(&units, layout.left, layout.right);
        units.AddPlainUnit("Tap", 30, {}, 0x12 | KVUNIT_ACCEPT_ALL_INPUT);
        units.AddClassUnit(KVUnitShape::kClassId, "Shape", "Full", 31,
                           {{{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({0.0f, 0.0f})},
                            {{KVUnit2D::kDimensionId, KVATTR_S32, 2}, KVStored::I32s({1024, 768})},
                            {{KVUnitShape::kOnlyEditorId, KVATTR_BOOLEAN, 1}, KVStored::Bool(false)}});
        Game game(1024, 768, units, {});
        std::string script;
        for (const char* n : {"Tap", "Full", "ShapeL", "ShapeR"}) {
            const std::string u = n;
            script += u + " = {}\nfunction " + u + ".OnCreate() KVInput.RegisterListener(" + u +
                      ", {'mouse_ldown', 'mouse_lup', 'touch_down', 'touch_up'}) end\n" + "function " + u +
                      ".OnMouseLDown(x, y) TestRecorder.Record('" + u + " down ' .. x .. ' ' .. y) end\n" +
                      "function " + u + ".OnMouseLUp(x, y) TestRecorder.Record('" + u +
                      " up ' .. x .. ' ' .. y) end\n" + "function " + u + ".OnTouchDown(k, x, y) TestRecorder.Record('" +
                      u + " touch ' .. x .. ' ' .. y) end\n" + "function " + u +
                      ".OnTouchUp(k, x, y) TestRecorder.Record('" + u + " touch up ' .. x .. ' ' .. y) end\n";
        }
        game.rig.WriteScript("taps.lua", script);
        ASSERT_TRUE(game.rig.Start());
        game.rig.Step(2);
        for (const Click& c : layout.clicks) {
            game.rig.Records().clear();
            game.rig.Click(c.x, c.y);
            std::string who;
            for (const std::string& r : game.rig.Records()) who += (who.empty() ? "" : ", ") + r;
            EXPECT_EQ(who, c.reached) << At(c.x, c.y);
        }
        // What lies there, asked from the handler: nothing.
        if (layout.left.left != layout.right.left) {
            // Pressed in the left view, let go in the gap: the release
            // reaches the unit that accepts all input at the left view's
            // edge, and no unit drawn there.
            game.rig.Records().clear();
            game.rig.PointerMove(250, 400);
            game.rig.PointerButton(true, 250, 400);
            game.rig.Step();
            game.rig.PointerMove(505, 400);
            game.rig.PointerButton(false, 505, 400);
            game.rig.Step();
            std::string who;
            for (const std::string& r : game.rig.Records())
                if (r.find(" up ") != std::string::npos && r.find("touch") == std::string::npos)
                    who += (who.empty() ? "" : ", ") + r;
            EXPECT_EQ(who, "Tap up 1023 400");
        }
        game.rig.Run("function Tap.OnTouchDown(k, x, y)\n"
                     "  TestRecorder.Record(#KVScene.UnitsAt(x, y) .. ' ' .. tostring(Full:IsPointInside(x, y)))\n"
                     "end\n"
                     "Tap.OnMouseLDown, Tap.OnMouseLUp, Tap.OnTouchUp = nil, nil, nil");
        game.rig.Records().clear();
        game.rig.Click(layout.clicks[0].x, layout.clicks[0].y);
        EXPECT_EQ(game.rig.Records(), std::vector<std::string>{"0 false"});
        EXPECT_TRUE(game.rig.ScriptErrors().empty());
    }
}

// The hover follows the picture as it stands at each pass: a unit is
// hovered while the camera under the still pointer draws it there; the
// pointer in the gap between the halves hovers nothing, and so does a
// pointer whose camera went off or whose viewport shrank away from it; a
// camera switched back on under it, or one made at run time and listed
// by a unit, is seen at once.
TEST(KVCameraViewportGameTest, TheHoverFollowsTheCamerasUnderTheStillPointer) {
    KVSceneUnitsWriter units;
    AddHalves(&units, {0, 0, 500, 768}, {524, 0, 1024, 768});
    Game game(1024, 768, units, {});
    std::string script;
    for (const char* n : {"ShapeL", "ShapeR"}) {
        const std::string u = n;
        script += u + " = {}\nfunction " + u + ".OnMouseOn() TestRecorder.Record('" + u + " on') end\n" +
                  "function " + u + ".OnMouseOff() TestRecorder.Record('" + u + " off') end\n";
    }
    game.rig.WriteScript("hover.lua", script);
    ASSERT_TRUE(game.rig.Start());
    game.rig.Step(2);
    KVGameRig& rig = game.rig;
    auto hovered = [&](const std::string& act) {
        rig.Records().clear();
        if (!act.empty()) rig.Run(act);
        rig.Step(10);
        std::string who;
        for (const std::string& r : rig.Records()) who += (who.empty() ? "" : ", ") + r;
        return who;
    };
    // The device measures a move from the point it reported last.
    rig.PointerMove(5, 5);
    rig.Step(2);
    rig.PointerMove(250, 384);
    EXPECT_EQ(hovered(""), "ShapeL on");
    rig.PointerMove(512, 384);
    EXPECT_EQ(hovered(""), "ShapeL off");
    rig.PointerMove(900, 384);
    EXPECT_EQ(hovered(""), "ShapeR on");
    EXPECT_EQ(hovered("Rght.Active = false"), "ShapeR off");
    EXPECT_EQ(hovered("Rght.Active = true"), "ShapeR on");
    EXPECT_EQ(hovered("Rght.Viewport_Right = 800"), "ShapeR off");
    EXPECT_EQ(hovered("Rght.Viewport_Right = 1024"), "ShapeR on");
    // A camera made at run time over the right half, listed by ShapeL.
    EXPECT_EQ(hovered("Made = KVUnitFactory.CopyUnit(Rght)\n"
                      "Rght.Active = false\n"
                      "Made.Active = true\n"
                      "ShapeL.Cameras[1] = Made"),
              "ShapeR off, ShapeL on");
    EXPECT_TRUE(rig.ScriptErrors().empty());
}

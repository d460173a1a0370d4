// What a 3D game picks, as a game stores and plays it: a first-person
// camera inside a room mesh clicking to walk, and a level camera over a
// ground of a decal, a mirror and a mesh with the sky above and units behind
// the player. Cameras fill the screen, are letterboxed, or split it in two;
// clicks are SDL's mouse events in device pixels, scripts ask KVScene and
// the units at game points. A pick answers only what lies in front of the
// eye, the nearest first: never the wall behind the player, never the
// ground behind him when he clicks the sky.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVMeshUnitFiles.h"
#include "support/KVPakWriter.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVAttributeDesc.h"
#include "units/KVSceneManager.h"
#include "units/KVUnit3D.h"
#include "units3d/KVUnit3DMirror.h"
#include "units3d/KVUnitCamera.h"
#include "units3d/KVUnitDecal.h"
#include "units3d/KVUnitMesh.h"

using namespace kvl;
using namespace kvtest;

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr float kFov = 0.7853982f;
constexpr float kHalfPi = 1.5707964f;

struct Viewport {
    int32_t left, top, right, bottom;
    int32_t Width() const { return right > left ? right - left : kWidth; }
    int32_t Height() const { return bottom > top ? bottom - top : kHeight; }
    // The device pixel showing that game point.
    void Device(int32_t gx, int32_t gy, int32_t* x, int32_t* y) const {
        *x = left + int32_t(std::lround(double(gx) * Width() / kWidth));
        *y = top + int32_t(std::lround(double(gy) * Height() / kHeight));
    }
    double Aspect() const { return double(Width()) / Height(); }
};

KVStoredValue Vector(uint64_t id, float x, float y, float z) {
    return {{id, KVATTR_F32, 3}, KVStored::F32s({x, y, z})};
}

// Stood upright: turned a quarter about x, its plane across z.
KVStoredValue Upright() {
    return {{KVUnit3D::kRotationId, KVATTR_F32_ROTATION, 3}, KVStored::F32s({kHalfPi, 0.0f, 0.0f})};
}

void AddCamera(KVSceneUnitsWriter* units, const std::string& name, uint64_t uid, const float eye[3],
               const float target[3], const Viewport& v) {
    units->AddClassUnit(KVUnitCamera::kClassId, "Camera", name, uid,
                        {Vector(KVUnit3D::kPositionId, eye[0], eye[1], eye[2]),
                         Vector(KVUnitCamera::kTargetId, target[0], target[1], target[2]),
                         Vector(KVUnitCamera::kUpId, 0.0f, 1.0f, 0.0f),
                         {{KVUnitCamera::kFOVId, KVATTR_F32, 1}, KVStored::F32(kFov)},
                         {{KVUnitCamera::kNearClipId, KVATTR_F32, 1}, KVStored::F32(1.0f)},
                         {{KVUnitCamera::kFarClipId, KVATTR_F32, 1}, KVStored::F32(100.0f)},
                         {{KVUnitCamera::kViewportId, KVATTR_S32, 4}, KVStored::I32s({v.left, v.top, v.right, v.bottom})},
                         {{KVUnitCamera::kActiveId, KVATTR_BOOLEAN, 1}, KVStored::Bool(true)}});
}

void AddMesh(KVSceneUnitsWriter* units, const std::string& name, uint64_t uid, const std::string& path,
             std::vector<KVStoredValue> placed) {
    placed.push_back({{KVUnitMesh::kMeshId, KVATTR_PATHS, 1}, KVStored::String(path, true)});
    units->AddClassUnit(KVUnitMesh::kClassId, "Mesh", name, uid, placed);
}

// Each unit named takes left clicks and records them; names(x, y) lists
// KVScene.UnitsAt's names in sorted order.
std::string PickScript(const std::vector<std::string>& names) {
    std::string script =
        "function names(x, y)\n"
        "  local out = {}\n"
        "  for _, u in ipairs(KVScene.UnitsAt(x, y)) do out[#out + 1] = u.Name end\n"
        "  table.sort(out)\n"
        "  return table.concat(out, ' ')\n"
        "end\n"
        "function point(x, y, mesh)\n"
        "  local hit, p = KVScene.Convert2DTo3D(x, y, mesh)\n"
        "  if not hit then return 'none' end\n"
        "  return string.format('%.3f %.3f %.3f', p.x, p.y, p.z)\n"
        "end\n";
    for (const std::string& n : names)
        script += n + " = {}\n" + "function " + n + ".OnCreate() KVInput.RegisterListener(" + n +
                  ", 'mouse_ldown') end\n" + "function " + n + ".OnMouseLDown(x, y) TestRecorder.Record('" + n +
                  "') end\n";
    return script;
}

// The units that took a click at that device pixel, sorted.
std::string Clicked(KVGameRig& game, int32_t x, int32_t y) { return game.ClickedBy(x, y, " "); }

std::vector<double> Numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> out;
    for (double v; in >> v;) out.push_back(v);
    return out;
}

std::string At(int32_t x, int32_t y) { return std::to_string(x) + ", " + std::to_string(y); }

struct Layout {
    const char* name;
    std::vector<Viewport> views;
};

const Layout kLayouts[] = {
    {"full screen", {{0, 0, 0, 0}}},
    {"letterboxed", {{0, 96, 1024, 672}}},
    {"split", {{0, 0, 512, 768}, {512, 0, 1024, 768}}},
};

// A point Convert2DTo3D found ("x y z") is that one (its height to within
// a thousandth, and 1e-3 at the ground).
void ExpectPoint(const std::string& found, double x, double y, double z, const std::string& what) {
    const std::vector<double> q = Numbers(found);
    ASSERT_EQ(q.size(), 3u) << what << ": " << found;
    EXPECT_NEAR(q[0], x, 1e-2) << what;
    EXPECT_NEAR(q[1], y, 1e-3 + std::fabs(y) * 1e-3) << what;
    EXPECT_NEAR(q[2], z, 1e-2) << what;
}

// A click at the game point in each view of the layout reaches those units.
void ExpectClicked(KVGameRig& game, const Layout& layout, int32_t gx, int32_t gy, const std::string& want) {
    for (const Viewport& v : layout.views) {
        int32_t x = 0, y = 0;
        v.Device(gx, gy, &x, &y);
        EXPECT_EQ(Clicked(game, x, y), want) << "device " << At(x, y);
    }
}

KVGameRig::Options Screen() {
    KVGameRig::Options options;
    options.width = kWidth;
    options.height = kHeight;
    return options;
}

// The ground's and the wall's files, and a camera for each view of the
// layout at that eye.
void StartLevel(KVGameRig& game, KVSceneUnitsWriter* units, const Layout& layout, const float eye[3],
                const float target[3]) {
    WriteMeshFile(game.Root(), "ground.kv3d", GridMeshFile(10, 4.0f));
    WriteMeshFile(game.Root(), "wall.kv3d", GridMeshFile(5, 4.0f));
    for (size_t i = 0; i < layout.views.size(); ++i)
        AddCamera(units, "Eye" + std::to_string(i), uint64_t(1 + i), eye, target, layout.views[i]);
}

// The ground 40 wide at y = 0: a mesh, a decal and a mirror.
void AddGround(KVSceneUnitsWriter* units) {
    AddMesh(units, "Land", 20, "ground.kv3d", {});
    units->AddClassUnit(KVUnitDecal::kClassId, "Decal", "Flor", 21, {Vector(KVUnit3D::kScaleId, 20, 1, 20)});
    units->AddClassUnit(KVUnit3DMirror::kClassId, "Mirror", "Pond", 22,
                        {{{KVUnit3DMirror::kSizeId, KVATTR_F32, 2}, KVStored::F32s({40, 40})}});
}

} // namespace

// A first-person camera inside a room, a cube mesh 16 wide, 2 from the wall
// behind it and 14 from the one ahead. Every game point picks the room
// ahead of the eye, never the wall behind it: the centre of the view is
// the far wall at z = -8, and a click there walks the player forward. The
// room comes from a file on disk, a stored pak or a compressed pak; in the
// split screen the second camera stands at the other end, looking back.
TEST(KVPickGameTest, ACameraInsideARoomPicksTheWallAhead) {
    struct Case {
        Layout layout;
        bool inPak;
        bool compressed;
    };
    const Case cases[] = {{kLayouts[0], false, false}, {kLayouts[1], true, false}, {kLayouts[2], true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout.name);
        KVGameRig::Options options;
        options.width = kWidth;
        options.height = kHeight;
        KVGameRig game(options);
        const std::vector<uint8_t> room = KV3DWriter::Build(CubeMeshFile());
        if (c.inPak) {
            KVPakWriter pak;
            pak.Add("mesh/room.kv3d", std::string(room.begin(), room.end()));
            game.AddPak("rooms", pak, c.compressed, true);
        } else {
            game.WriteFile("mesh/room.kv3d", room);
        }
        KVSceneUnitsWriter units;
        const float eyes[2][3] = {{0, 0, 6}, {0, 0, -6}};
        const float targets[2][3] = {{0, 0, 0}, {0, 0, 0}};
        for (size_t i = 0; i < c.layout.views.size(); ++i)
            AddCamera(&units, i == 0 ? "Eye" : "Back", uint64_t(1 + i), eyes[i], targets[i], c.layout.views[i]);
        AddMesh(&units, "Room", 9, "mesh/room.kv3d", {Vector(KVUnit3D::kScaleId, 8.0f, 8.0f, 8.0f)});
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("walk.lua", PickScript({}) +
                                         "Room = {}\n"
                                         "function Room.OnCreate() KVInput.RegisterListener(Room, 'mouse_ldown') end\n"
                                         "function Room.OnMouseLDown(x, y) TestRecorder.Record(point(x, y, Room)) end\n");
        ASSERT_TRUE(game.Start());
        game.Step(2);
        ASSERT_NE(dynamic_cast<KVUnitMesh*>(game.Find("Room"))->GetMesh(), nullptr);

        // Game points are seen through the scene's camera: the first one,
        // or in the split screen whichever the scene takes.
        IKVUnit* seen = KVSceneManager::Instance()->FindCamera();
        const bool back = seen == game.Find("Back");
        const double forward = back ? 1.0 : -1.0, eyeZ = back ? -6.0 : 6.0;
        // The wall ahead, at the centre of the view (of the scene's camera,
        // or of the one looking that way).
        auto ahead = [&](const std::string& found, double way = 0.0) {
            const std::vector<double> at = Numbers(found);
            return at.size() == 3 && std::fabs(at[0]) < 1e-3 && std::fabs(at[1]) < 1e-3 &&
                   std::fabs(at[2] - 8.0 * (way != 0.0 ? way : forward)) < 1e-3;
        };
        EXPECT_TRUE(ahead(game.Eval("point(512, 384, Room)"))) << game.Eval("point(512, 384, Room)");
        EXPECT_TRUE(ahead(game.Eval("point(512, 384)"))) << game.Eval("point(512, 384)");
        // Off the centre the ray meets a side wall, the floor or the
        // ceiling, ahead of the eye and on the room's surface.
        for (const auto& p : {std::pair<int32_t, int32_t>{0, 0}, {1023, 767}, {100, 600}, {900, 200}, {512, 0}}) {
            const std::vector<double> at = Numbers(game.Eval("point(" + At(p.first, p.second) + ", Room)"));
            ASSERT_EQ(at.size(), 3u) << At(p.first, p.second);
            EXPECT_GT((at[2] - eyeZ) * forward, 0.0) << At(p.first, p.second);
            EXPECT_NEAR(std::max({std::fabs(at[0]), std::fabs(at[1]), std::fabs(at[2])}), 8.0, 1e-3)
                << At(p.first, p.second);
        }
        // A click at the centre of each view walks toward the wall ahead of
        // that view's camera: the handler's point is seen through it.
        for (size_t i = 0; i < c.layout.views.size(); ++i) {
            int32_t x = 0, y = 0;
            c.layout.views[i].Device(512, 384, &x, &y);
            game.Records().clear();
            game.Click(x, y);
            ASSERT_EQ(game.Records().size(), 1u) << At(x, y);
            EXPECT_TRUE(ahead(game.Records()[0], i == 0 ? -1.0 : 1.0)) << At(x, y) << ": " << game.Records()[0];
        }
        EXPECT_TRUE(game.ScriptErrors().empty());
    }
}

// A level camera 2 above a ground 40 wide at y = 0 made of a decal, a
// mirror and a mesh; a decal, a mirror and a mesh stand upright behind the
// player. A click on the ground reaches the three ground units and picks
// the ground ahead; a click in the sky reaches nothing, lists nothing and
// picks nothing, though the line through the eye meets the ground behind
// the player; the units behind him are never picked.
TEST(KVPickGameTest, ALevelCameraPicksTheGroundAheadAndNothingInTheSky) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        KVGameRig game(Screen());
        KVSceneUnitsWriter units;
        const float eye[3] = {0, 2, 10}, target[3] = {0, 2, 0};
        StartLevel(game, &units, layout, eye, target);
        // Behind the player first: the first mesh of the scene is the wall.
        AddMesh(&units, "Wall", 10, "wall.kv3d",
                {Vector(KVUnit3D::kPositionId, 0, 2, 18), Upright()});
        units.AddClassUnit(KVUnitDecal::kClassId, "Decal", "Back", 11,
                           {Vector(KVUnit3D::kPositionId, 0, 2, 14), Upright(),
                            Vector(KVUnit3D::kScaleId, 10, 1, 10)});
        units.AddClassUnit(KVUnit3DMirror::kClassId, "Mirror", "Rear", 12,
                           {Vector(KVUnit3D::kPositionId, 0, 2, 16), Upright(),
                            {{KVUnit3DMirror::kSizeId, KVATTR_F32, 2}, KVStored::F32s({20, 20})}});
        AddGround(&units);
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("pick.lua", PickScript({"Wall", "Back", "Rear", "Land", "Flor", "Pond"}));
        ASSERT_TRUE(game.Start());
        game.Step(2);

        const double tanHalf = std::tan(double(kFov) / 2.0);
        const struct {
            int32_t x, y;
            bool ground;
        } points[] = {
            {512, 20, false}, {300, 150, false}, {800, 150, false}, {512, 300, false},  // the sky
            {512, 700, true}, {300, 600, true},  {800, 500, true},  {100, 760, true},   // the ground
        };
        for (const auto& p : points) {
            const std::string at = At(p.x, p.y);
            SCOPED_TRACE(at);
            const std::string want = p.ground ? "Flor Land Pond" : "";
            EXPECT_EQ(game.Eval("names(" + at + ")"), want);
            for (const char* n : {"Flor", "Pond", "Land"})
                EXPECT_EQ(game.Eval(std::string(n) + ":IsPointInside(" + at + ")"), p.ground ? "true" : "false") << n;
            for (const char* n : {"Back", "Rear", "Wall"})
                EXPECT_EQ(game.Eval(std::string(n) + ":IsPointInside(" + at + ")"), "false") << n;
            for (const char* mesh : {"Land", "nil"}) {
                const std::string found = game.Eval("point(" + at + ", " + mesh + ")");
                if (!p.ground) {
                    EXPECT_EQ(found, "none") << mesh;
                    continue;
                }
                // Where the ray of the scene's camera meets y = 0, ahead.
                const double aspect = layout.views[0].Aspect();
                const double down = tanHalf * (2.0 * p.y / kHeight - 1.0);
                const double along = 2.0 / down;
                ExpectPoint(found, along * aspect * tanHalf * (2.0 * p.x / kWidth - 1.0), 0.0, 10.0 - along, mesh);
            }
            // Clicked in every view showing the point.
            ExpectClicked(game, layout, p.x, p.y, want);
        }
        EXPECT_TRUE(game.ScriptErrors().empty());
    }
}

// A camera whose eye lies on the ground: a decal, a mirror and a mesh at
// y = 0 through the eye, a wall 20 ahead, and halfway a mesh the game hides.
// Every pick ray meets the ground at the eye itself, which is nothing in
// front of it: no click, list, point test or Convert2DTo3D takes the
// ground, and UnitsAt and Convert2DTo3D without a mesh answer the wall
// ahead, never the eye or the hidden mesh (which answers only when named).
TEST(KVPickGameTest, AnEyeOnTheGroundPicksWhatIsAheadAndNothingHidden) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        KVGameRig game(Screen());
        KVSceneUnitsWriter units;
        const float eye[3] = {0, 0, 10}, target[3] = {0, 0, 0};
        StartLevel(game, &units, layout, eye, target);
        AddGround(&units);
        AddMesh(&units, "Hidn", 23, "wall.kv3d", {Vector(KVUnit3D::kPositionId, 0, 0, 0), Upright()});
        AddMesh(&units, "Wall", 24, "wall.kv3d", {Vector(KVUnit3D::kPositionId, 0, 0, -10), Upright()});
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("pick.lua", PickScript({"Land", "Flor", "Pond", "Wall"}) +
                                         "Hidn = {}\n"
                                         "function Hidn.OnCreate() Hidn.Visible = false end\n");
        ASSERT_TRUE(game.Start());
        game.Step(2);

        const double tanHalf = std::tan(double(kFov) / 2.0), aspect = layout.views[0].Aspect();
        // Above and below the horizon (its row runs along the ground).
        const std::pair<int32_t, int32_t> points[] = {{512, 300}, {300, 200}, {700, 500}, {512, 450},
                                                      {150, 120}, {880, 650}, {40, 700}};
        for (const auto& p : points) {
            const std::string at = At(p.first, p.second);
            SCOPED_TRACE(at);
            // Where the ray of the scene's camera meets the wall 20 ahead,
            // and the hidden mesh 10 ahead.
            const double x = aspect * tanHalf * (2.0 * p.first / kWidth - 1.0);
            const double y = -tanHalf * (2.0 * p.second / kHeight - 1.0);
            const bool onWall = std::fabs(20 * x) < 10 && std::fabs(20 * y) < 10;
            const std::string want = onWall ? "Wall" : "";
            EXPECT_EQ(game.Eval("names(" + at + ")"), want);
            for (const char* n : {"Flor", "Pond", "Land"})
                EXPECT_EQ(game.Eval(std::string(n) + ":IsPointInside(" + at + ")"), "false") << n;
            // Asked itself, the hidden mesh is under the point all the same.
            EXPECT_EQ(game.Eval("Hidn:IsPointInside(" + at + ")"), "true");
            EXPECT_EQ(game.Eval("point(" + at + ", Land)"), "none");
            for (const char* mesh : {"Wall", "nil", "Hidn"}) {
                const bool hidden = mesh == std::string("Hidn");
                const double d = hidden ? 10.0 : 20.0;
                const std::string found = game.Eval("point(" + at + ", " + mesh + ")");
                if (!onWall && !hidden) {
                    EXPECT_EQ(found, "none") << mesh;
                    continue;
                }
                ExpectPoint(found, d * x, d * y, 10.0 - d, mesh);
            }
            ExpectClicked(game, layout, p.first, p.second, want);
        }
        EXPECT_TRUE(game.ScriptErrors().empty());
    }
}

// Mesh instances: loading from a path list, records, material, texture
// overrides, bounds and the index, vertex and neighbour lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "support/KV3DMeshHarness.h"
#include "support/KV3DTestMath.h"
#include "units/KV3DMath.h"
#include "units3d/KV3D.h"
#include "units3d/KV3DDataProducer.h"

using namespace kvl;
using kvtest::KV3DMeshHarness;
using kvtest::KV3DWriterMesh;
using kvtest::KV3DWriter;

namespace {

// 36-byte vertices at the given positions (normal +z).
std::vector<uint8_t> VerticesAt(const std::vector<std::array<float, 3>>& positions) {
    // One 36-byte record per position, vertex i at byte offset 36 i, so three positions give a
    // 108-byte buffer that starts zeroed.
    std::vector<uint8_t> bytes(positions.size() * 36, 0);
    for (size_t i = 0; i < positions.size(); ++i) {
        KV3DVertex v;
        v.x = positions[i][0];
        v.y = positions[i][1];
        v.z = positions[i][2];
        v.nz = 1.0f;
        std::memcpy(bytes.data() + 36 * i, &v, 36);
    }
    return bytes;
}

// Plain 36-byte vertices moved to another stride: cut after position,
// normal and colour, or padded.
std::vector<uint8_t> WithStride(const std::vector<uint8_t>& plain, uint32_t stride) {
    // Only whole 36-byte records count; any trailing bytes past the last full record are dropped.
    const size_t count = plain.size() / 36;
    std::vector<uint8_t> out(count * stride, 0);
    // Copies min(36, stride) bytes per vertex: at stride 28 the last 8 bytes of each record are
    // lost, and at 52 the last 16 bytes of each output record stay zero.
    for (size_t i = 0; i < count; ++i) std::memcpy(out.data() + i * stride, plain.data() + 36 * i, std::min<size_t>(36, stride));
    return out;
}

// Channels but no geometry: 20 frames at rate 10, which the first test reads as an animation 2
// seconds long.
KV3DWriterMesh AnimationOnlyFile() {
    KV3DWriterMesh mesh;
    mesh.hasAnimation = true;
    mesh.animation.rate = 10;
    mesh.animation.frames = 20;
    mesh.animation.entries = {kvtest::TranslationChannel(2, "s0", {0, 10}, {0, 1})};
    mesh.animation.firstCount = 1;
    return mesh;
}

// A counted object standing in for a texture.
class CountedTexture : public KVRefCounted<IKVUnknownRef> {
public:
    // Each construction adds one to live and the destructor takes it away, so live counts the
    // textures not yet destroyed.
    CountedTexture() { ++live; }
    // Reads the reference count without changing it: Retain adds one, and Release takes it back
    // off and returns what remains, which is the count as it was.
    int32_t Count() {
        Retain();
        return Release();
    }
    static inline int live = 0;

private:
    // Private, so the object can end only through Release, never by delete or on the stack.
    ~CountedTexture() override { --live; }
};

} // namespace

TEST(KV3DMeshTest, TheFirstFileWithGeometryIsCurrentAndEveryFileWithChannelsAnimates) {
    KV3DMeshHarness h;
    // walk.kv3d has channels but no geometry; body.kv3d below has both, with 40 frames at rate 10.
    h.PutFile("walk.kv3d", AnimationOnlyFile());
    KV3DWriterMesh body = kvtest::PlainMeshFile({3, 3});
    body.hasAnimation = true;
    body.animation = AnimationOnlyFile().animation;
    body.animation.frames = 40;
    h.PutFile("body.kv3d", body);
    // The missing path is skipped, body.kv3d becomes current as the first file with geometry, and
    // both files with channels become animations in list order.
    KV3DMesh* mesh = h.Create({"walk.kv3d", "missing.kv3d", "body.kv3d"});
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetCurrentData()->GetPath(), "body.kv3d");
    ASSERT_EQ(mesh->GetAnimationCount(), 2);
    KV3DAnimationInfo info;
    ASSERT_EQ(mesh->GetAnimationInfo(0, &info), KV_OK);
    EXPECT_EQ(info.path, "walk.kv3d");
    // The name is the path without its extension.
    EXPECT_EQ(info.name, "walk");
    // Length is frames over rate: 20 / 10 = 2 seconds here, and 40 / 10 = 4 for body.
    EXPECT_FLOAT_EQ(info.length, 2.0f);
    ASSERT_EQ(mesh->GetAnimationInfo(1, &info), KV_OK);
    EXPECT_EQ(info.name, "body");
    EXPECT_FLOAT_EQ(info.length, 4.0f);
    EXPECT_EQ(info.index, 1);
    // Only indices 0 and 1 exist, so index 2 fails.
    EXPECT_EQ(mesh->GetAnimationInfo(2, &info), KV_FAILED);
    EXPECT_TRUE(mesh->IsAnimatable());
    EXPECT_TRUE(mesh->HasSubmeshAnimation());
    // A fresh instance: its parts draw with their own materials.
    EXPECT_EQ(mesh->GetMaterial().overrideFlags, 0u);
    EXPECT_FLOAT_EQ(mesh->GetCustomValue(), 1.0f);
}

TEST(KV3DMeshTest, NoFileWithGeometryFailsAndKeepsNothing) {
    KV3DMeshHarness h;
    h.PutFile("walk.kv3d", AnimationOnlyFile());
    // No list has a file with geometry: empty, only a missing path, only the animation file, and
    // the animation file with a missing one.
    for (const std::vector<std::string>& paths :
         {std::vector<std::string>{}, {"missing.kv3d"}, {"walk.kv3d"}, {"walk.kv3d", "missing.kv3d"}}) {
        // Starts out not null, so the check below shows that a failed call writes null rather than
        // leaving out as it was.
        IKVMesh* out = reinterpret_cast<IKVMesh*>(&h);
        EXPECT_EQ(h.Factory()->CreateMesh(paths, &out, 0), KV_FAILED);
        EXPECT_EQ(out, nullptr);
    }
    // The animation file's data went with the failed instance.
    EXPECT_EQ(h.resources.FindLoaded("walk.kv3d"), nullptr);
}

TEST(KV3DMeshTest, ChannelsThatNameNothingAreReported) {
    KV3DMeshHarness h;
    KV3DWriterMesh file = kvtest::PlainMeshFile({3});
    file.hasAnimation = true;
    file.animation.frames = 10;
    file.animation.entries = {kvtest::TranslationChannel(0, "hip", {0}, {1}),
                              kvtest::TranslationChannel(2, "lid", {0}, {1})};
    file.animation.firstCount = 2;
    h.PutFile("a.kv3d", file);
    // A channel whose name matches nothing only logs a warning; the mesh is still made.
    ASSERT_NE(h.Create({"a.kv3d"}), nullptr);
    EXPECT_TRUE(h.log.Contains("Animation joint hip not found in mesh a.kv3d", KVLOG_WARNING));
    EXPECT_TRUE(h.log.Contains("Submesh lid not found in mesh a.kv3d", KVLOG_WARNING));
}

TEST(KV3DMeshTest, MaterialAndTransparency) {
    KV3DMeshHarness h;
    KV3DWriterMesh file = kvtest::PlainMeshFile({3});
    // Blending in the material together with a transparent part makes the instance transparent.
    file.materials[0].alphaBlend = 1;
    file.submeshes[0].parts[0].transparent = 1;
    h.PutFile("a.kv3d", file);
    KV3DMesh* mesh = h.Create({"a.kv3d"});
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->IsTransparent());

    KV3DMaterial shader;
    shader.alphaBlend = 0;
    shader.diffuse[0] = 0.5f;
    // The flags pick which fields of shader override the part materials; here alpha blending off
    // wins, so the instance is no longer transparent.
    shader.overrideFlags = KV_MATERIAL_ALPHA_BLEND | KV_MATERIAL_DIFFUSE;
    mesh->SetMaterial(&shader);
    EXPECT_FALSE(mesh->IsTransparent());
    // Null lets the part materials win again; the values stay.
    mesh->SetMaterial(nullptr);
    EXPECT_EQ(mesh->GetMaterial().overrideFlags, 0u);
    EXPECT_FLOAT_EQ(mesh->GetMaterial().diffuse[0], 0.5f);
    EXPECT_TRUE(mesh->IsTransparent());
}

TEST(KV3DMeshTest, TextureOverridesHoldTheirOwnReference) {
    KV3DMeshHarness h;
    h.PutFile("a.kv3d", kvtest::PlainMeshFile({3}));
    KV3DMesh* mesh = h.Create({"a.kv3d"});
    ASSERT_NE(mesh, nullptr);
    auto* a = new CountedTexture();
    auto* b = new CountedTexture();
    // The mesh takes its own reference, so the count is 2: the test's and the mesh's.
    EXPECT_EQ(mesh->SetTextureOverride(1, 2, a), KV_OK);
    EXPECT_EQ(a->Count(), 2);
    mesh->SetTextureOverride(1, 2, a);  // the same texture again, as a unit does every frame
    // Setting the same texture into the same slot again adds no reference.
    EXPECT_EQ(a->Count(), 2);
    EXPECT_EQ(mesh->GetTextureOverride(1, 2), a);
    // A slot never set, and indices out of range or negative, read back as null; setting with a
    // negative index is rejected with KV_INVALID.
    EXPECT_EQ(mesh->GetTextureOverride(1, 1), nullptr);
    EXPECT_EQ(mesh->GetTextureOverride(0, 0), nullptr);
    EXPECT_EQ(mesh->GetTextureOverride(2, 0), nullptr);
    EXPECT_EQ(mesh->GetTextureOverride(-1, 0), nullptr);
    EXPECT_EQ(mesh->SetTextureOverride(-1, 0, a), KV_INVALID);
    // Replacing the texture in a slot releases the old one and retains the new: a drops to 1 and b
    // rises to 2.
    mesh->SetTextureOverride(1, 2, b);
    EXPECT_EQ(a->Count(), 1);
    EXPECT_EQ(b->Count(), 2);

    // An instance that goes lets go of what it holds, and only that.
    IKVMesh* other = nullptr;
    ASSERT_EQ(h.Factory()->CreateMesh({"a.kv3d"}, &other, 0), KV_OK);
    // The second instance takes its own references: a to 2 and b to 3.
    other->SetTextureOverride(0, 0, a);
    other->SetTextureOverride(0, 1, b);
    EXPECT_EQ(a->Count(), 2);
    // Releasing it gives back exactly those two: a returns to 1 and b to 2, leaving the first
    // mesh's reference to b alone.
    other->Release();
    EXPECT_EQ(a->Count(), 1);
    EXPECT_EQ(b->Count(), 2);
    // The test's references go: a reaches zero and is destroyed, while b keeps the first mesh's
    // reference.
    a->Release();
    b->Release();
    EXPECT_EQ(CountedTexture::live, 1);  // b, in the first mesh's table
}

TEST(KV3DMeshTest, BoundingSphereFollowsEveryChangeOfTransform) {
    KV3DMeshHarness h;
    KV3DData* data = h.AddFile("a.kv3d", kvtest::PlainMeshFile({3}));
    const float sphere[4] = {1.0f, 0.0f, 0.0f, 2.0f};
    // Sets the data's sphere directly: centre (1, 0, 0), radius 2.
    std::memcpy(data->sphere, sphere, sizeof sphere);
    KV3DMesh* mesh = h.Create({"a.kv3d"});
    ASSERT_NE(mesh, nullptr);
    // s is taken once and read after each change, so the instance keeps one sphere that every
    // setter updates in place.
    const float* s = mesh->GetBoundingSphere();
    EXPECT_FLOAT_EQ(s[0], 1.0f);
    // With the identity transform each column has length 1, so the radius is 2 · √(1 + 1 + 1) =
    // 2√3.
    EXPECT_FLOAT_EQ(s[3], 2.0f * std::sqrt(3.0f));

    const float position[3] = {0.0f, 5.0f, 0.0f};
    // The position moves the centre from (1, 0, 0) to (1, 5, 0).
    mesh->SetPosition(position);
    EXPECT_FLOAT_EQ(s[0], 1.0f);
    EXPECT_FLOAT_EQ(s[1], 5.0f);
    const float scale[3] = {2.0f, 3.0f, 6.0f};
    mesh->SetScale(scale);
    // r · sqrt(a² + b² + c²) with the column lengths 2, 3 and 6.
    EXPECT_FLOAT_EQ(s[3], 2.0f * 7.0f);
    // The centre's x is scaled too: 1 · 2 = 2.
    EXPECT_FLOAT_EQ(s[0], 2.0f);
    const float turn[3] = {0.0f, 0.0f, KV3DMath::kHalfPi};
    // A quarter turn about z takes the scaled centre (2, 0) to (0, 2), and adding the position's 5
    // gives y = 7.
    mesh->SetRotation(turn);
    EXPECT_NEAR(s[0], 0.0f, 1e-5f);
    EXPECT_NEAR(s[1], 7.0f, 1e-5f);

    float matrix[16];
    KV3DMath::Identity(matrix);
    matrix[0] = 4.0f;
    matrix[12] = 1.0f;
    // The matrix replaces the transform: x scaled by 4 and moved by 1 puts the centre at 1 · 4 + 1
    // = 5, and columns of length 4, 1 and 1 give the radius 2√(16 + 1 + 1).
    mesh->SetMatrix(matrix);
    EXPECT_FLOAT_EQ(s[0], 5.0f);
    EXPECT_FLOAT_EQ(s[3], 2.0f * std::sqrt(18.0f));
}

TEST(KV3DMeshTest, BoundingBoxHoldsEveryCornerOfATurnedBox) {
    KV3DMeshHarness h;
    KV3DWriterMesh file = kvtest::PlainMeshFile({3});
    const float lo[3] = {-1.0f, -2.0f, -3.0f}, hi[3] = {1.0f, 2.0f, 3.0f};
    std::copy(lo, lo + 3, file.boxMin);
    std::copy(hi, hi + 3, file.boxMax);
    h.PutFile("a.kv3d", file);
    KV3DMesh* mesh = h.Create({"a.kv3d"});
    ASSERT_NE(mesh, nullptr);
    const float position[3] = {10.0f, 0.0f, 0.0f};
    const float turn[3] = {0.0f, 0.0f, KV3DMath::kPi / 4.0f};
    mesh->SetPosition(position);
    mesh->SetRotation(turn);
    // Six floats: the minimum x, y and z, then the maximum x, y and z.
    const float* box = mesh->GetBoundingBox();
    // Turned 45° about z, the corner (1, 2) reaches x = (1 + 2)/√2 from the
    // centre and (−1, 2) reaches y = (1 + 2)/√2.
    const float reach = 3.0f / std::sqrt(2.0f);
    EXPECT_NEAR(box[0], 10.0f - reach, 1e-5f);
    EXPECT_NEAR(box[3], 10.0f + reach, 1e-5f);
    EXPECT_NEAR(box[1], -reach, 1e-5f);
    EXPECT_NEAR(box[4], reach, 1e-5f);
    // The turn is about z, so z keeps the file's range of -3 to 3.
    EXPECT_NEAR(box[2], -3.0f, 1e-6f);
    EXPECT_NEAR(box[5], 3.0f, 1e-6f);
}

TEST(KV3DMeshTest, BoundingBoxOfJointsOnlyWhereThereAreJoints) {
    KV3DMeshHarness h;
    KV3DWriterMesh file = kvtest::PlainMeshFile({3});
    file.hasAnimation = true;
    file.animation.frames = 10;
    file.animation.entries = {kvtest::TranslationChannel(2, "s0", {0}, {1})};
    file.animation.firstCount = 1;
    h.PutFile("rigid.kv3d", file);
    // The same file twice, but only joints.kv3d gets nodes: a at (4, 0, 0) at the root and b at
    // (4, -2, 0) under a.
    KV3DData* jointed = h.AddFile("joints.kv3d", file);
    KV3DMeshHarness::AddNode(jointed, "a", -1, KV3DVector{4, 0, 0});
    KV3DMeshHarness::AddNode(jointed, "b", 0, KV3DVector{4, -2, 0});

    KV3DMesh* rigid = h.Create({"rigid.kv3d"});
    ASSERT_NE(rigid, nullptr);
    ASSERT_TRUE(rigid->IsAnimatable());
    const std::vector<float> unit = {-1, -1, -1, 1, 1, 1};
    // Animatable but without joints, the box stays at -1 to 1 on each axis.
    EXPECT_EQ(std::vector<float>(rigid->GetBoundingBox(), rigid->GetBoundingBox() + 6), unit);

    KV3DMesh* mesh = h.Create({"joints.kv3d"});
    ASSERT_NE(mesh, nullptr);
    // Taken from the joints: a at (4, 0, 0) and b, added to its parent, at (8, -2, 0), so the box
    // runs from (4, -2, 0) to (8, 0, 0).
    const std::vector<float> joints = {4, -2, 0, 8, 0, 0};
    EXPECT_EQ(std::vector<float>(mesh->GetBoundingBox(), mesh->GetBoundingBox() + 6), joints);
}

TEST(KV3DMeshTest, IndexListOffsetsByEarlierSubmeshes) {
    KV3DMeshHarness h;
    KV3DWriterMesh file = kvtest::PlainMeshFile({3, 4, 3});
    // Submesh 1 gets a quad and then a second part; submeshes 0 and 2 keep their three indices.
    file.submeshes[1].parts[0].indices = {0, 1, 2, 2, 1, 3};
    kvtest::KV3DWriterPart second = file.submeshes[1].parts[0];
    second.indices = {3, 0, 1};
    file.submeshes[1].parts.push_back(second);
    h.PutFile("a.kv3d", file);
    KV3DMesh* mesh = h.Create({"a.kv3d"});
    ASSERT_NE(mesh, nullptr);
    // Each submesh's indices are raised by the vertex counts before it: +3 for both parts of
    // submesh 1 and +7 for submesh 2.
    const std::vector<uint16_t> expected = {0, 1, 2, 3, 4, 5, 5, 4, 6, 6, 3, 4, 7, 8, 9};
    EXPECT_EQ(mesh->GetIndexList(), expected);
    // Each call returns the same address, so the list is built once and kept.
    EXPECT_EQ(&mesh->GetIndexList(), &mesh->GetIndexList());
}

// A triangle with a corner past 16-bit numbers becomes a point on vertex
// 0; every other triangle keeps its corners and its number.
TEST(KV3DMeshTest, ATrianglePastSixteenBitsBecomesAPoint) {
    const struct {
        std::vector<uint16_t> second;  // the second submesh's indices
        std::vector<uint16_t> list;
    } rows[] = {
        {{0, 1, 29999}, {0, 1, 2, 0, 0, 0}},  // 69999 in the whole list
        {{0, 1, 2, 0, 1, 29999, 2, 1, 0}, {0, 1, 2, 40000, 40001, 40002, 0, 0, 0, 40002, 40001, 40000}},
        {{25536, 1, 2}, {0, 1, 2, 0, 0, 0}},                // 65536, the first past them
        {{25535, 1, 2}, {0, 1, 2, 65535, 40001, 40002}},    // 65535, the last they reach
    };
    // Submesh 0 has 40,000 vertices, so submesh 1's indices are raised by 40,000, and any index
    // above 25,535 passes 65,535.
    for (const auto& row : rows) {
        KV3DMeshHarness h;
        KV3DWriterMesh file = kvtest::PlainMeshFile({40000, 30000});
        file.submeshes[1].parts[0].indices = row.second;
        h.PutFile("a.kv3d", file);
        KV3DMesh* mesh = h.Create({"a.kv3d"});
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetIndexList(), row.list);
        EXPECT_EQ(&mesh->GetIndexList(), &mesh->GetIndexList());
        // All 70,000 vertices stay in the vertex list; only the index list is bound to 16 bits.
        EXPECT_EQ(mesh->GetVertexList().size(), 70000u);
        const std::vector<uint16_t>& neighbours = mesh->GetTriangleNeighbours();
        // One neighbour entry per index, the points' entries included.
        ASSERT_EQ(neighbours.size(), row.list.size());
        // A point has no edge, so no neighbour.
        for (size_t t = 0; t + 3 <= row.list.size(); t += 3) {
            if (row.list[t] != 0 || row.list[t + 1] != 0 || row.list[t + 2] != 0) continue;
            for (size_t e = 0; e < 3; ++e) EXPECT_EQ(neighbours[t + e], 0xFFFF) << t;
        }
    }
}

TEST(KV3DMeshTest, VertexListIsInWorldSpaceAtEveryStride) {
    // Below 36 the records hold no texture coordinates, so texCoordSets is 0 there.
    for (uint32_t stride : {28u, 36u, 52u}) {
        KV3DMeshHarness h;
        KV3DWriterMesh file = kvtest::PlainMeshFile({2, 3});
        for (auto& s : file.submeshes) {
            s.stride = stride;
            s.texCoordSets = stride >= 36 ? 1 : 0;
            s.vertices = WithStride(KV3DWriter::PlainVertices(s.vertexCount), stride);
        }
        KV3DData* data = h.AddFile("a.kv3d", file);
        ASSERT_NE(data, nullptr) << stride;
        data->submeshes[1].matrix[12] = 100.0f;  // the submesh's own matrix
        KV3DMesh* mesh = h.Create({"a.kv3d"});
        ASSERT_NE(mesh, nullptr);
        const float scale[3] = {2.0f, 2.0f, 2.0f};
        mesh->SetScale(scale);
        const std::vector<KV3DVertex>& list = mesh->GetVertexList();
        ASSERT_EQ(list.size(), 5u) << stride;
        // Vertex i of a submesh sits at (i, 2i, 3i) in its own space.
        const float xs[5] = {0, 2, 200, 202, 204};
        // Submesh 1's own matrix applies before the mesh scale: its vertices with x = 0, 1 and 2
        // become (100 + i) · 2 = 200, 202 and 204.
        for (size_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(list[i].x, xs[i]) << stride << " " << i;
        // Vertex 4 is vertex 2 of submesh 1: y = 4 · 2 = 8 and z = 6 · 2 = 12.
        EXPECT_FLOAT_EQ(list[4].y, 8.0f);
        EXPECT_FLOAT_EQ(list[4].z, 12.0f);
        EXPECT_FLOAT_EQ(list[4].nz, 1.0f);
        EXPECT_EQ(list[4].color, 0xFF000002u);
        // u is 0 when the stride leaves no room for texture coordinates.
        EXPECT_FLOAT_EQ(list[4].u, stride >= 36 ? 1.0f : 0.0f);

        // Moved, the list follows.
        const float position[3] = {0.0f, 0.0f, 1.0f};
        mesh->SetPosition(position);
        // The list is rebuilt after the move: z = 12 + 1 = 13.
        EXPECT_FLOAT_EQ(mesh->GetVertexList()[4].z, 13.0f);
    }
}

TEST(KV3DMeshTest, ClosedCubeHasThreeNeighboursPerTriangle) {
    KV3DMeshHarness h;
    KV3DWriterMesh file;
    file.hasGeometry = true;
    file.materials.resize(1);
    kvtest::KV3DWriterSubmesh cube;
    cube.name = "cube";
    std::vector<std::array<float, 3>> corners;
    // Corner i takes its x, y and z from bits 0, 1 and 2 of i.
    for (int i = 0; i < 8; ++i) corners.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    // Two copies of the corners: faces use either, so edges match by position.
    std::vector<std::array<float, 3>> positions = corners;
    positions.insert(positions.end(), corners.begin(), corners.end());
    cube.vertexCount = 16;
    cube.vertices = VerticesAt(positions);
    const uint16_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    kvtest::KV3DWriterPart part;
    for (int f = 0; f < 6; ++f) {
        // Odd faces use the second copy, so triangles of neighbouring faces share positions but no
        // index.
        const uint16_t o = f % 2 ? 8 : 0;
        const uint16_t* q = faces[f];
        // Each quad splits along its q0 to q2 diagonal into (q0, q1, q2) and (q0, q2, q3).
        part.indices.insert(part.indices.end(), {uint16_t(q[0] + o), uint16_t(q[1] + o), uint16_t(q[2] + o),
                                                 uint16_t(q[0] + o), uint16_t(q[2] + o), uint16_t(q[3] + o)});
    }
    cube.parts.push_back(part);
    file.submeshes.push_back(cube);
    h.PutFile("cube.kv3d", file);
    KV3DMesh* mesh = h.Create({"cube.kv3d"});
    ASSERT_NE(mesh, nullptr);
    // Asked first, before the vertex list.
    const std::vector<uint16_t> closed = mesh->GetTriangleNeighbours();
    ASSERT_EQ(closed.size(), 36u);
    for (size_t t = 0; t < 12; ++t) {
        for (int e = 0; e < 3; ++e) {
            const uint16_t n = closed[3 * t + size_t(e)];
            // In a closed cube every edge lies on some other triangle, so no entry is none.
            EXPECT_LT(n, 12) << t;
            EXPECT_NE(n, t);
        }
    }
    // The two triangles of the first face share their diagonal (edge 2-0 of
    // the first is edge 0-1 of the second).
    EXPECT_EQ(closed[2], 1);
    EXPECT_EQ(closed[3], 0);

    // Without the last face, the edges around the hole have no neighbour.
    file.submeshes[0].parts[0].indices.resize(30);
    h.PutFile("open.kv3d", file);
    KV3DMesh* open = h.Create({"open.kv3d"});
    ASSERT_NE(open, nullptr);
    const std::vector<uint16_t>& holes = open->GetTriangleNeighbours();
    ASSERT_EQ(holes.size(), 30u);
    // Each of the hole's four edges lies on one triangle only.
    EXPECT_EQ(std::count(holes.begin(), holes.end(), uint16_t(0xFFFF)), 4);
}

// A grid of 200 x 200 vertices holds 79,202 triangles, more than 16-bit
// triangle numbers name: each triangle's neighbours are the first others
// with its edges, and one numbered past them is none.
TEST(KV3DMeshTest, NeighboursOfAMeshOfMoreTrianglesThan16BitsName) {
    // The 200 · 200 = 40,000 vertices fit in 16-bit indices, but the 2 · 199 · 199 = 79,202
    // triangles do not fit in 16-bit triangle numbers.
    constexpr int kSide = 200;
    std::vector<std::array<float, 3>> positions;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) positions.push_back({float(x), float(y), 0.0f});
    kvtest::KV3DWriterPart part;
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x) {
            const uint16_t a = uint16_t(y * kSide + x), b = uint16_t(a + 1), c = uint16_t(a + kSide), d = uint16_t(c + 1);
            // Each cell splits along its a to d diagonal.
            part.indices.insert(part.indices.end(), {a, b, d, a, d, c});
        }
    KV3DWriterMesh file;
    file.hasGeometry = true;
    file.materials.resize(1);
    kvtest::KV3DWriterSubmesh grid;
    grid.name = "grid";
    grid.vertexCount = uint32_t(positions.size());
    grid.vertices = VerticesAt(positions);
    grid.parts.push_back(part);
    file.submeshes.push_back(grid);
    KV3DMeshHarness h;
    h.PutFile("grid.kv3d", file);
    KV3DMesh* mesh = h.Create({"grid.kv3d"});
    ASSERT_NE(mesh, nullptr);
    const std::vector<uint16_t>& indices = mesh->GetIndexList();
    const size_t triangles = indices.size() / 3;
    ASSERT_EQ(triangles, size_t(2 * (kSide - 1) * (kSide - 1)));
    const std::vector<uint16_t>& neighbours = mesh->GetTriangleNeighbours();
    ASSERT_EQ(neighbours.size(), indices.size());
    // The first other triangle of each edge, by its two vertices.
    std::map<std::pair<uint16_t, uint16_t>, std::vector<size_t>> owners;
    auto edge = [&](size_t t, int e) {
        const uint16_t p = indices[3 * t + size_t(e)], q = indices[3 * t + size_t((e + 1) % 3)];
        // The pair is sorted, so an edge matches whichever way a triangle runs it.
        return std::make_pair(std::min(p, q), std::max(p, q));
    };
    for (size_t t = 0; t < triangles; ++t)
        for (int e = 0; e < 3; ++e) owners[edge(t, e)].push_back(t);
    size_t named = 0, past = 0;
    for (size_t t = 0; t < triangles; ++t)
        for (int e = 0; e < 3; ++e) {
            size_t first = SIZE_MAX;
            // owners lists triangles in rising order, so the first other one found has the lowest
            // number.
            for (size_t other : owners[edge(t, e)])
                if (other != t) {
                    first = other;
                    break;
                }
            // 0xFFFF itself means none, so only neighbours numbered up to 65,534 can be named.
            const uint16_t expected = first < 0xFFFF ? uint16_t(first) : uint16_t(0xFFFF);
            ASSERT_EQ(neighbours[3 * t + size_t(e)], expected) << t << " " << e;
            named += expected != 0xFFFF;
            past += first != SIZE_MAX && first >= 0xFFFF;
        }
    // Many edges still name a neighbour, and some have a first neighbour numbered 0xFFFF or higher
    // that must read as none.
    EXPECT_GT(named, 2 * size_t(0xFFFF));
    EXPECT_GT(past, 0u);
}

TEST(KV3DMeshTest, NodesAndNamedTransforms) {
    KV3DMeshHarness h;
    KV3DWriterMesh file = kvtest::PlainMeshFile({3});
    file.attachments.resize(1);
    file.attachments[0].name = "hand";
    file.attachments[0].matrix[12] = 1.0f;
    file.cameras.resize(1);
    file.cameras[0].name = "hand";  // an attachment of the same name comes first
    file.cameras.emplace_back();
    file.cameras[1].name = "eye";
    file.cameras[1].position[1] = 2.0f;
    KV3DData* data = h.AddFile("a.kv3d", file);
    // Three nodes, each 3 up in z: bone at the root, eye under it, and a second bone under eye.
    for (const auto& [name, parent] : {std::pair<const char*, int32_t>{"bone", -1}, {"eye", 0}, {"bone", 1}})
        KV3DMeshHarness::AddNode(data, name, parent, KV3DVector{0, 0, 3});
    // Submesh s0's own matrix scales x by 2.
    data->submeshes[0].matrix[0] = 2.0f;
    KV3DMesh* mesh = h.Create({"a.kv3d"});
    ASSERT_NE(mesh, nullptr);

    // Of the two nodes named bone, node 2 is the one found, and names must match in case.
    EXPECT_EQ(mesh->FindNode("bone"), 2);
    EXPECT_EQ(mesh->FindNode("eye"), 1);
    EXPECT_EQ(mesh->FindNode("Bone"), -1);
    // Node 2's bind translation sums its chain, 3 + 3 + 3 = 9, and node 1's transform has 3 + 3 =
    // 6.
    EXPECT_FLOAT_EQ(mesh->GetNodeBindTransform(2).translation.z, 9.0f);
    EXPECT_FLOAT_EQ(mesh->GetNodeTransform(1).translation.z, 6.0f);
    EXPECT_FLOAT_EQ(mesh->GetNodeTransform(7).scale.x, 1.0f);  // outside: the identity

    struct Case {
        const char* name;
        int32_t status;
        float x, y, z, sx;
    };
    // The attachment hand wins over the camera hand, the camera eye wins over the node eye, and an
    // unknown name returns 4 with identity values.
    const Case cases[] = {{"hand", 0, 1, 0, 0, 1}, {"eye", 0, 0, 2, 0, 1}, {"bone", 0, 0, 0, 3, 1},
                          {"s0", 0, 0, 0, 0, 2},   {"none", 4, 0, 0, 0, 1}};
    for (const Case& c : cases) {
        NodeTransform t;
        EXPECT_EQ(mesh->GetNamedTransform(c.name, &t), c.status) << c.name;
        EXPECT_FLOAT_EQ(t.translation.x, c.x) << c.name;
        EXPECT_FLOAT_EQ(t.translation.y, c.y) << c.name;
        EXPECT_FLOAT_EQ(t.translation.z, c.z) << c.name;
        EXPECT_FLOAT_EQ(t.scale.x, c.sx) << c.name;
    }
    // Out-of-range and negative indices give null, and the file has no curves.
    EXPECT_EQ(mesh->GetCameraCount(), 2);
    EXPECT_EQ(mesh->GetCamera(1)->name, "eye");
    EXPECT_EQ(mesh->GetCamera(2), nullptr);
    EXPECT_EQ(mesh->GetCurve(0), nullptr);
    EXPECT_EQ(mesh->GetLight(-1), nullptr);
}

TEST(KV3DMeshTest, GeometryThatWasLetGoIsReadAgainForTheLists) {
    KV3DMeshHarness h;
    // With vertex buffers made by the device, the two checks below show the data is not resident
    // and holds no vertex bytes after loading.
    h.device.caps3D = KVDEVICE_CAPS3D_VERTEX_BUFFERS;
    h.device.makeBuffers = true;
    KV3DData* data = h.AddFile("a.kv3d", kvtest::PlainMeshFile({3, 3}));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->resident, 0);
    ASSERT_EQ(data->submeshes[0].vertexData, nullptr);
    KV3DMesh* mesh = h.Create({"a.kv3d"});
    ASSERT_NE(mesh, nullptr);
    const std::vector<uint16_t> expected = {0, 1, 2, 3, 4, 5};
    // Asking for the index list reads the geometry back in: the data becomes resident and the
    // producer's keep-geometry flag is set.
    EXPECT_EQ(mesh->GetIndexList(), expected);
    EXPECT_EQ(mesh->GetCurrentData(), data);
    EXPECT_EQ(data->resident, 1);
    EXPECT_TRUE(KV3DDataProducer::Instance()->GetKeepGeometry());
    ASSERT_EQ(mesh->GetVertexList().size(), 6u);
    // Vertex 5 is the third vertex of submesh 1, at z = 3 · 2 = 6.
    EXPECT_FLOAT_EQ(mesh->GetVertexList()[5].z, 6.0f);
}

TEST(KV3DMeshTest, MeshDataMadeInMemoryIsHeldLikeLoadedData) {
    // Built by hand, not loaded from a path.
    auto* data = new KV3DData("made.kv3d");
    data->submeshes.emplace_back();
    auto* mesh = new KV3DMesh();
    // An empty list has no data to load, so it fails.
    EXPECT_EQ(mesh->LoadData({}, 0), KV_FAILED);
    // The null entry is passed over and data is used.
    EXPECT_EQ(mesh->LoadData({nullptr, data}, 0), KV_OK);
    EXPECT_EQ(mesh->GetCurrentData(), data);
    // The mesh holds one reference beside the test's.
    EXPECT_EQ(data->GetRefCount(), 2);
    // Releasing the mesh's last reference destroys it and gives back its hold on data.
    EXPECT_EQ(mesh->Release(), 0);
    EXPECT_EQ(data->GetRefCount(), 1);
    data->Release();
}

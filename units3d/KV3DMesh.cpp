/*
 * Holds one placed mesh's references to loaded mesh data, builds its per-instance state from that
 * data, and answers queries about records, bounds, material and texture overrides. Load and
 * LoadData both call Reset and then Build. Build picks the current data (the first with submeshes)
 * and sizes the node, submesh, palette, CPU-vertex and blend-weight arrays from it, so the other
 * queries index those arrays only after a successful Build. Record getters go through
 * TouchCurrent, which tells the resource manager the data is still in use. The bounding sphere
 * follows every transform change, while the world box is computed only when it is asked for.
 */
#include "KV3DMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../kernel/IKVLog.h"
#include "../kernel/KVFormat.h"
#include "../kernel/KVResources.h"
#include "../units/KV3DMath.h"
#include "KV3D.h"
#include "KV3DData.h"
#include "KV3DDataProducer.h"
#include "KV3DInterface.h"
#include "KV3DMeshShared.h"

namespace kvl {

// Uses the module's resource manager when there is a module and it has one; otherwise uses the
// global KVResources instance.
IKVResourceManager* KV3DMeshResources() {
    if (KV3DInterface* module = KV3DInterface::Instance())
        if (IKVResourceManager* resources = module->GetResources()) return resources;
    return KVResources::Instance();
}

KV3DMesh::KV3DMesh() { KV3DMath::Identity(m_vertexListMatrix); }

KV3DMesh::~KV3DMesh() { ReleaseData(); }

// Releases every texture override and data reference and frees the aligned palette. With m_current
// at -1, GetCurrentData returns null until the next Build.
void KV3DMesh::ReleaseData() {
    for (auto& row : m_textureOverrides)
        for (IKVUnknownRef* texture : row)
            if (texture) texture->Release();
    m_textureOverrides.clear();
    m_indexList.clear();
    m_vertexList.clear();
    m_neighbours.clear();
    m_cpuVertices.clear();
    KV3D::FreeAligned(reinterpret_cast<uint8_t*>(m_palette));
    m_palette = nullptr;
    m_paletteSize = 0;
    m_animations.clear();
    for (KV3DData* data : m_data) data->Release();
    m_data.clear();
    m_current = -1;
}

// Null when no data was chosen or the index lies outside the data list.
KV3DData* KV3DMesh::GetCurrentData() const {
    return m_current >= 0 && size_t(m_current) < m_data.size() ? m_data[size_t(m_current)] : nullptr;
}

void KV3DMesh::TouchData(KV3DData* data) {
    if (!data) return;
    if (IKVResourceManager* resources = KV3DMeshResources()) resources->Touch(data);
}

KV3DData* KV3DMesh::TouchCurrent() {
    KV3DData* data = GetCurrentData();
    TouchData(data);
    return data;
}

// The smaller of the two counts, so data with more nodes than the instance was sized for never
// indexes past the instance's arrays.
size_t KV3DMesh::NodeCount(const KV3DData& data) const {
    return std::min(data.nodes.size(), m_nodeTransforms.size());
}

size_t KV3DMesh::SubmeshCount(const KV3DData& data) const {
    return std::min(data.submeshes.size(), m_submeshSet.size());
}

// Every load starts with a custom value of 1, no pause, no debug flags, no material overrides and
// no active blend shapes.
void KV3DMesh::Reset() {
    ReleaseData();
    m_customValue = 1.0f;
    m_paused = 0;
    m_debugFlags = 0;
    m_material.overrideFlags = 0;
    m_paramsChanged = 0;
    m_activeBlendShapes = 0;
    m_submeshAnimation = 0;
}

// A path that fails to load, or loads no resource, is skipped without an error. The result is
// Build's, so the load fails only when no loaded data has submeshes.
int32_t KV3DMesh::Load(const std::vector<std::string>& paths, uint32_t flags) {
    Reset();
    IKVResourceManager* resources = KV3DMeshResources();
    KV3DDataProducer* producer = KV3DDataProducer::Instance();
    if (resources && producer) {
        for (const std::string& path : paths) {
            IKVResource* loaded = nullptr;
            if (resources->Load(path.c_str(), producer, nullptr, &loaded, 0) != KV_OK || !loaded) continue;
            // A path loaded before by another kind of producer is not mesh data.
            auto* data = dynamic_cast<KV3DData*>(loaded);
            if (!data) {
                loaded->Release();
                continue;
            }
            m_data.push_back(data);
        }
    }
    return Build(flags);
}

// The caller keeps its own references. Each non-null entry is retained once here and released in
// ReleaseData.
int32_t KV3DMesh::LoadData(const std::vector<KV3DData*>& list, uint32_t flags) {
    Reset();
    for (KV3DData* data : list) {
        if (!data) continue;
        data->Retain();
        m_data.push_back(data);
    }
    return Build(flags);
}

// Only the first data with submeshes becomes current. Data without geometry can still supply
// animations below.
int32_t KV3DMesh::Build(uint32_t flags) {
    m_current = -1;
    for (size_t i = 0; i < m_data.size(); ++i) {
        if (!m_data[i]->submeshes.empty()) {
            m_current = int32_t(i);
            break;
        }
    }
    if (m_current < 0) return KV_FAILED;
    const KV3DData& data = *m_data[size_t(m_current)];

    // Node matrices start at the bind pose in object space, and the transforms are decomposed from
    // the same matrices.
    const size_t nodes = data.nodes.size();
    m_nodeMatrices.resize(16 * nodes);
    m_nodeTransforms.resize(nodes);
    for (size_t n = 0; n < nodes; ++n) {
        std::copy(data.nodes[n].bind, data.nodes[n].bind + 16, &m_nodeMatrices[16 * n]);
        m_nodeTransforms[n] = KV3DMath::DecomposeMatrix(data.nodes[n].bind);
    }
    // One matrix per node, and never fewer than the bones of a submesh, so
    // that no bone list reaches past it.
    size_t paletteSize = nodes;
    // Example: 3 nodes and a submesh with 5 bones give 5 matrices, which is 320 bytes at 64 bytes
    // per matrix.
    for (const KV3DSubmesh& s : data.submeshes) paletteSize = std::max(paletteSize, s.bones.size());
    if (paletteSize > 0) {
        // If the allocation fails, the palette size stays 0, so nothing reads through a null
        // palette as if it held matrices.
        m_palette = reinterpret_cast<float*>(KV3D::AllocAligned(uint32_t(paletteSize * 64), 16));
        m_paletteSize = m_palette ? paletteSize : 0;
    }

    const size_t submeshes = data.submeshes.size();
    m_submeshMatrices.resize(16 * submeshes);
    for (size_t s = 0; s < submeshes; ++s) KV3DMath::Identity(&m_submeshMatrices[16 * s]);
    // No submesh matrix counts as set until a pose sets it.
    m_submeshSet.assign(submeshes, 0);

    // A CPU copy is made only when the data carries CPU data and the submesh is CPU-skinned or
    // morphed. The copy starts as the file's vertices, or as zeros when the vertex data was let
    // go.
    m_cpuVertices.assign(submeshes, {});
    if (data.cpuData) {
        for (size_t s = 0; s < submeshes; ++s) {
            const KV3DSubmesh& sub = data.submeshes[s];
            if (!sub.cpuSkinned && !sub.cpuMorphed) continue;
            const size_t bytes = size_t(sub.vertexCount) * sub.stride;
            m_cpuVertices[s].assign(bytes, 0);
            if (sub.vertexData && bytes) std::memcpy(m_cpuVertices[s].data(), sub.vertexData, bytes);
        }
    }

    // One weight per blend shape name, all starting at 0.
    m_blendWeights.assign(data.blendShapeNames.size(), 0.0f);

    // Each data with node or submesh channels, the current one included, becomes one animation in
    // list order. Data without channels takes no animation index.
    for (KV3DData* each : m_data) {
        if (each->nodeChannels.empty() && each->submeshChannels.empty()) continue;
        Animation animation;
        animation.data = each;
        MapChannels(&animation);
        m_animations.push_back(std::move(animation));
        // Recomputed over all animations so far after each push, so it ends at 1 when any
        // animation has submesh channels.
        m_submeshAnimation = 0;
        for (const Animation& a : m_animations)
            if (!a.data->submeshChannels.empty()) m_submeshAnimation = 1;
    }

    // Skinning runs before the joint box and sphere are computed, so both reflect the state it
    // leaves.
    if (flags & 0x1u) ApplySkin();
    RecomputeJointBox();
    UpdateSphere();
    return KV_OK;
}

// Requires current data, which it dereferences, so it runs only after Build has set m_current.
// Names match exactly and the first node with the name wins. If two channels name one node,
// nodeMap keeps the later channel while nodeChannelMap maps both. A name with no match stays -1
// and is logged as a warning.
void KV3DMesh::MapChannels(Animation* animation) {
    const KV3DData& current = *GetCurrentData();
    const KV3DData& data = *animation->data;
    IKVLog* log = GetLog();
    animation->nodeChannelMap.assign(data.nodeChannels.size(), -1);
    animation->nodeMap.assign(current.nodes.size(), -1);
    for (size_t i = 0; i < data.nodeChannels.size(); ++i) {
        const std::string& name = data.nodeChannels[i].name;
        bool found = false;
        for (size_t n = 0; n < current.nodes.size(); ++n) {
            if (current.nodes[n].name != name) continue;
            animation->nodeChannelMap[i] = int32_t(n);
            animation->nodeMap[n] = int32_t(i);
            found = true;
            break;
        }
        if (!found && log)
            log->WriteString(Format("Animation joint {0} not found in mesh {1}", FormatValue(name),
                                    FormatValue(current.GetPath())),
                             KVLOG_WARNING, 0);
    }
    animation->submeshMap.assign(data.submeshChannels.size(), -1);
    for (size_t i = 0; i < data.submeshChannels.size(); ++i) {
        const std::string& name = data.submeshChannels[i].name;
        bool found = false;
        for (size_t s = 0; s < current.submeshes.size(); ++s) {
            if (current.submeshes[s].name != name) continue;
            animation->submeshMap[i] = int32_t(s);
            found = true;
            break;
        }
        if (!found && log)
            log->WriteString("Submesh " + name + " not found in mesh " + current.GetPath(), KVLOG_WARNING, 0);
    }
}

// --- bounds -----------------------------------------------------------------

void KV3DMesh::UpdateSphere() {
    // Without data the sphere is a point at the world translation.
    const float* world = GetMatrix();
    const KV3DData* data = GetCurrentData();
    if (!data) {
        m_sphere[0] = world[12];
        m_sphere[1] = world[13];
        m_sphere[2] = world[14];
        m_sphere[3] = 0.0f;
        return;
    }
    const KV3DVector centre =
        KV3DMath::TransformPoint(world, KV3DVector{data->sphere[0], data->sphere[1], data->sphere[2]});
    // Sums the squares of the upper-left 3x3 entries. The root of that sum is never smaller than
    // the largest scale along any axis, so the scaled radius still holds the mesh. For a uniform
    // scale of 2 the sum is 12 and the radius grows by about 3.46.
    float squares = 0.0f;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) squares += world[4 * c + r] * world[4 * c + r];
    m_sphere[0] = centre.x;
    m_sphere[1] = centre.y;
    m_sphere[2] = centre.z;
    m_sphere[3] = data->sphere[3] * std::sqrt(squares);
}

// A position, rotation or scale change only moves the sphere; the world box waits for
// GetBoundingBox.
int32_t KV3DMesh::OnPositionChanged() {
    UpdateSphere();
    return KV_OK;
}

int32_t KV3DMesh::OnRotationChanged() {
    UpdateSphere();
    return KV_OK;
}

int32_t KV3DMesh::OnScaleChanged() {
    UpdateSphere();
    return KV_OK;
}

// The box of the node translations, elements 12 to 14 of each node matrix. The first node seeds
// both corners; with no nodes the box keeps its previous values.
void KV3DMesh::RecomputeJointBox() {
    const KV3DData* data = GetCurrentData();
    const size_t nodes = data ? NodeCount(*data) : 0;
    for (size_t n = 0; n < nodes; ++n) {
        const float* t = &m_nodeMatrices[16 * n + 12];
        for (int a = 0; a < 3; ++a) {
            if (n == 0 || t[a] < m_jointBox[a]) m_jointBox[a] = t[a];
            if (n == 0 || t[a] > m_jointBox[3 + a]) m_jointBox[3 + a] = t[a];
        }
    }
}

const float* KV3DMesh::GetBoundingBox() {
    // With no current data, the unit box of half-size 1 is transformed.
    float box[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    if (KV3DData* data = GetCurrentData()) {
        // The joint box only where there are joints: a mesh animated by its
        // submeshes alone keeps the box of its geometry.
        if (IsAnimatable() && !data->nodes.empty()) {
            std::copy(m_jointBox, m_jointBox + 6, box);
        } else {
            std::copy(data->boxMin, data->boxMin + 3, box);
            std::copy(data->boxMax, data->boxMax + 3, box + 3);
        }
    }
    // Every corner counts: per axis, each column adds the smaller and the
    // larger of its two products, so a turned box still holds the mesh.
    const float* m = GetMatrix();
    // Example: with an x scale of -2 and a box x from -1 to 3, the products are 2 and -6, so lo
    // gains -6 and hi gains 2.
    for (int r = 0; r < 3; ++r) {
        float lo = m[12 + r];
        float hi = m[12 + r];
        for (int c = 0; c < 3; ++c) {
            const float a = m[4 * c + r] * box[c];
            const float b = m[4 * c + r] * box[3 + c];
            lo += std::min(a, b);
            hi += std::max(a, b);
        }
        // The result lives in a member, so the next call overwrites what an earlier caller was
        // given.
        m_worldBox[r] = lo;
        m_worldBox[3 + r] = hi;
    }
    return m_worldBox;
}

// --- records ----------------------------------------------------------------

bool KV3DMesh::IsTransparent() {
    KV3DData* data = TouchCurrent();
    if (!data) return false;
    // When the mesh-wide material overrides alpha blending to off, no part counts as transparent.
    if ((m_material.overrideFlags & KV_MATERIAL_ALPHA_BLEND) && m_material.alphaBlend == 0) return false;
    for (const KV3DSubmesh& s : data->submeshes)
        for (const KV3DPart& part : s.parts)
            if (IsBlendedPart(part, data->GetPartMaterial(part))) return true;
    return false;
}

// The part's own material, when the file gives one, takes precedence over the mesh-wide record.
bool KV3DMesh::IsBlendedPart(const KV3DPart& part, const KV3DPartMaterial* own) const {
    return part.transparent && (own ? own->material.alphaBlend : m_material.alphaBlend);
}

bool KV3DMesh::IsAnimatable() {
    const KV3DData* data = GetCurrentData();
    if (!data) return false;
    // Any node makes the mesh animatable; without nodes, it is animatable only if some animation
    // has submesh channels.
    if (!data->nodes.empty()) return true;
    return m_submeshAnimation != 0;
}

// Reads the instance's current transforms, not the data, so it does not touch the data. An
// out-of-range node gives a default transform.
NodeTransform KV3DMesh::GetNodeTransform(int32_t node) {
    if (node < 0 || size_t(node) >= m_nodeTransforms.size()) return NodeTransform();
    return m_nodeTransforms[size_t(node)];
}

NodeTransform KV3DMesh::GetNodeBindTransform(int32_t node) {
    KV3DData* data = TouchCurrent();
    if (!data || node < 0 || size_t(node) >= data->nodes.size()) return NodeTransform();
    return KV3DMath::DecomposeMatrix(data->nodes[size_t(node)].bind);
}

int32_t KV3DMesh::FindNode(const std::string& name) {
    KV3DData* data = TouchCurrent();
    if (!data) return -1;
    // Searches from the last node, so with duplicate names the highest index wins.
    for (size_t n = data->nodes.size(); n-- > 0;)
        if (data->nodes[n].name == name) return int32_t(n);
    return -1;
}

// Searches attachments, then cameras, then nodes (their bind matrix), then submeshes, and the
// first match wins. A camera fills only the translation and leaves the other fields at their
// defaults. out may be null just to test whether the name exists.
int32_t KV3DMesh::GetNamedTransform(const std::string& name, NodeTransform* out) {
    KV3DData* data = TouchCurrent();
    if (!data) return KV_NOT_FOUND;
    NodeTransform found;
    bool match = false;
    for (const KV3DAttachment& a : data->attachments) {
        if (a.name != name) continue;
        found = KV3DMath::DecomposeMatrix(a.matrix);
        match = true;
        break;
    }
    for (size_t i = 0; !match && i < data->cameras.size(); ++i) {
        if (data->cameras[i].name != name) continue;
        found.translation = data->cameras[i].position;
        match = true;
    }
    for (size_t i = 0; !match && i < data->nodes.size(); ++i) {
        if (data->nodes[i].name != name) continue;
        found = KV3DMath::DecomposeMatrix(data->nodes[i].bind);
        match = true;
    }
    for (size_t i = 0; !match && i < data->submeshes.size(); ++i) {
        if (data->submeshes[i].name != name) continue;
        found = KV3DMath::DecomposeMatrix(data->submeshes[i].matrix);
        match = true;
    }
    if (!match) return KV_NOT_FOUND;
    if (out) *out = found;
    return KV_OK;
}

int32_t KV3DMesh::GetBlendShapeNames(std::vector<std::string>* out) {
    // A null out returns success without touching the data; with no data, out is left empty.
    if (!out) return KV_OK;
    out->clear();
    if (KV3DData* data = TouchCurrent()) *out = data->blendShapeNames;
    return KV_OK;
}

namespace {

// Null for a negative index or one past the end.
template <class Record>
const Record* RecordAt(const std::vector<Record>& records, int32_t i) {
    return i >= 0 && size_t(i) < records.size() ? &records[size_t(i)] : nullptr;
}

} // namespace

// Each count is 0 without data, as each record getter is null.
int32_t KV3DMesh::GetCurveCount() {
    KV3DData* data = TouchCurrent();
    return data ? int32_t(data->curves.size()) : 0;
}

const KV3DCurveRecord* KV3DMesh::GetCurve(int32_t i) {
    KV3DData* data = TouchCurrent();
    return data ? RecordAt(data->curves, i) : nullptr;
}

int32_t KV3DMesh::GetCameraCount() {
    KV3DData* data = TouchCurrent();
    return data ? int32_t(data->cameras.size()) : 0;
}

const KV3DCamera* KV3DMesh::GetCamera(int32_t i) {
    KV3DData* data = TouchCurrent();
    return data ? RecordAt(data->cameras, i) : nullptr;
}

int32_t KV3DMesh::GetLightCount() {
    KV3DData* data = TouchCurrent();
    return data ? int32_t(data->lights.size()) : 0;
}

const KV3DLightRecord* KV3DMesh::GetLight(int32_t i) {
    KV3DData* data = TouchCurrent();
    return data ? RecordAt(data->lights, i) : nullptr;
}

const float* KV3DMesh::GetNodeMatrix(int32_t node) const {
    // The bound is the transform count, which Build sets to the node count together with 16 floats
    // per node in m_nodeMatrices.
    if (node < 0 || size_t(node) >= m_nodeTransforms.size()) return nullptr;
    return &m_nodeMatrices[16 * size_t(node)];
}

const float* KV3DMesh::GetSubmeshMatrix(int32_t submesh) const {
    if (submesh < 0 || size_t(submesh) >= m_submeshSet.size()) return nullptr;
    return &m_submeshMatrices[16 * size_t(submesh)];
}

bool KV3DMesh::IsSubmeshMatrixSet(int32_t submesh) const {
    return submesh >= 0 && size_t(submesh) < m_submeshSet.size() && m_submeshSet[size_t(submesh)] != 0;
}

const uint8_t* KV3DMesh::GetCpuVertices(int32_t submesh) const {
    // Null for a submesh out of range or without a CPU copy.
    if (submesh < 0 || size_t(submesh) >= m_cpuVertices.size() || m_cpuVertices[size_t(submesh)].empty())
        return nullptr;
    return m_cpuVertices[size_t(submesh)].data();
}

// --- settings ---------------------------------------------------------------

int32_t KV3DMesh::SetDebugFlags(uint32_t flags) {
    m_debugFlags = flags;
    return KV_OK;
}

int32_t KV3DMesh::SetCustomValue(float value) {
    m_customValue = value;
    return KV_OK;
}

int32_t KV3DMesh::SetPaused(bool paused) {
    m_paused = paused ? 1 : 0;
    return KV_OK;
}

int32_t KV3DMesh::SetMaterial(const KV3DMaterial* material) {
    // A null material turns off only the overrides; the other fields of the previous record stay.
    if (material)
        m_material = *material;
    else
        m_material.overrideFlags = 0;
    return KV_OK;
}

int32_t KV3DMesh::SetTextureOverride(int32_t row, int32_t slot, IKVUnknownRef* texture) {
    if (row < 0 || slot < 0) return KV_INVALID;
    // The table grows to reach (row, slot), and new slots are null. Passing a null texture clears
    // the slot.
    if (m_textureOverrides.size() < size_t(row) + 1) m_textureOverrides.resize(size_t(row) + 1);
    std::vector<IKVUnknownRef*>& entries = m_textureOverrides[size_t(row)];
    if (entries.size() < size_t(slot) + 1) entries.resize(size_t(slot) + 1, nullptr);
    // The table holds its own reference: taken before the old one is let
    // go, so storing the same texture again keeps it alive.
    if (texture) texture->Retain();
    if (entries[size_t(slot)]) entries[size_t(slot)]->Release();
    entries[size_t(slot)] = texture;
    return KV_OK;
}

IKVUnknownRef* KV3DMesh::GetTextureOverride(int32_t row, int32_t slot) {
    // Reading never grows the table: a cell outside it is null.
    if (row < 0 || slot < 0 || size_t(row) >= m_textureOverrides.size()) return nullptr;
    const std::vector<IKVUnknownRef*>& entries = m_textureOverrides[size_t(row)];
    return size_t(slot) < entries.size() ? entries[size_t(slot)] : nullptr;
}

} // namespace kvl

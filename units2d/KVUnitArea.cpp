/*
 * Defines a polygon area on screen: an integer outline in local space, triangulated by a core
 * service for drawing, and hit-tested by a winding count. Init sets an 80 by 60 rectangle and
 * triangulates it. OnOutlineChanged must follow any outline change to keep the triangles in step.
 * The triangles are filled in Color in the editor when the scene shows editor units, or in the
 * game only when OnlyEditor is off.
 */
#include "KVUnitArea.h"

#include "../KVLua/KVLua.h"
#include "../graphics/IKVGraphic.h"
#include "../kernel/KVCore.h"
#include "../units/KVAttributeRows.h"
#include "../units/KVSceneManager.h"
#include "../units/KVUnitFactory.h"
#include "IKVTriangulation.h"

namespace kvl {

namespace {

// The quadrant of a vertex around the point tested.
int32_t Quadrant(int64_t px, int64_t py, int64_t u, int64_t v) {
    // Numbered so that the next quadrant (mod 4) is a quarter turn one way: 0 is x>=u, y>=v; 1 is
    // x<u, y>=v; 2 is x<u, y<v; 3 is x>=u, y<v.
    if (px >= u) return py >= v ? 0 : 3;
    return py >= v ? 1 : 2;
}

// Hook for the Color attribute.
void ColorChanged(void* unit) {
    if (KVUnitArea* area = KVUnitArea::FromUnit(static_cast<KVUnit*>(unit))) area->OnColorChanged();
}

// Pushes {x, y}, the vertex average in outline coordinates.
int ScriptGetCenter(IKVUnit* unit) {
    IKVLua* lua = GetLuaBinding();
    KVUnitArea* area = KVUnitArea::FromUnit(unit);
    if (!lua || !area) return 0;
    const KV2DTempl<float> centre = area->GetCenter();
    KVStructField fields[2];
    fields[0].name = "x";
    fields[0].kind = KVSTRUCT_FLOAT;
    fields[0].real = centre.x;
    fields[1].name = "y";
    fields[1].kind = KVSTRUCT_FLOAT;
    fields[1].real = centre.y;
    lua->PushStruct(fields, 2, nullptr, 0);
    return 1;
}

} // namespace

// Set by RegisterClass; until then Retriangulate leaves the triangles empty.
IKVTriangulation* KVUnitArea::s_triangulation = nullptr;

KVUnitArea* KVUnitArea::FromUnit(IKVUnit* unit) {
    return unit ? dynamic_cast<KVUnitArea*>(unit->GetUnit()) : nullptr;
}

int32_t KVUnitArea::QueryInterface(const KVInterfaceId& id, void** out) {
    if (id == IID_IKVUnitArea) return AnswerInterface(static_cast<IKVUnitArea*>(this), out);
    return KVUnit2D::QueryInterface(id, out);
}

void KVUnitArea::Init() {
    KVUnit2D::Init();
    // Only the alpha and the lowest byte are written.
    m_color = (m_color & 0x00FFFF00u) | 0x80000080u;
    m_onlyEditor = true;
    SetDrawable(true);
    m_outline = {{0, 0}, {80, 0}, {80, 60}, {0, 60}};
    m_position = {0.0f, 0.0f};
    // Drawing reads only the triangles, so they must match the outline.
    Retriangulate();
    OnColorChanged();
}

void KVUnitArea::OnOutlineChanged() { Retriangulate(); }

void KVUnitArea::Retriangulate() {
    m_triangles.clear();
    // A rejected outline leaves the list empty.
    if (s_triangulation) s_triangulation->Triangulate(m_outline, m_triangles);
}

void KVUnitArea::Draw() {
    KVUnit::Draw();
    KVCore* core = KVCore::Instance();
    if (core && core->IsEditorMode()) {
        KVSceneManager* scene = KVSceneManager::Instance();
        if (!scene || !scene->ShowsEditorUnits(this)) return;
    } else if (m_onlyEditor) {
        return;
    }
    IKVGraphic* graphic = GetGraphicModule();
    if (!graphic) return;
    // Three points make each triangle; an incomplete trailing group is skipped.
    for (size_t i = 0; i + 2 < m_triangles.size(); i += 3) {
        graphic->SetViewTransform(GetWorldTransform().m);
        const KVFloatPoint corners[3] = {{float(m_triangles[i].x), float(m_triangles[i].y)},
                                         {float(m_triangles[i + 1].x), float(m_triangles[i + 1].y)},
                                         {float(m_triangles[i + 2].x), float(m_triangles[i + 2].y)}};
        graphic->FillTriangle(corners, m_color);
    }
}

bool KVUnitArea::IsPointInside(const KV2DTempl<int32_t>& point, float* depth, IKVUnit* camera) {
    (void)camera;
    // A flat area covers nothing, as no flat 2D unit does; its kept inverse
    // is an older placement's.
    if (IsSingular()) return false;
    const KV2DTransform& m = GetInverseTransform();
    const float x = float(point.x), y = float(point.y);
    // The point goes into outline space through the inverse's 2x3 affine terms, then is rounded to
    // integers.
    const int32_t u = RoundCoordinate(m.m[0] * x + m.m[2] * y + m.m[4]);
    const int32_t v = RoundCoordinate(m.m[1] * x + m.m[3] * y + m.m[5]);
    if (!OutlineContains(u, v)) return false;
    if (depth) *depth = -1.0f;
    return true;
}

// Counts quarter turns of the outline around (u,v): an edge into the next quadrant adds 1, into
// the previous one subtracts 1, and a jump across two adds or subtracts 2. Non-zero means inside,
// in either direction. Example: square (0,0),(10,0),(10,10),(0,10) around (5,5) goes through
// quadrants 1,2,3,0,1 and gives 4.
bool KVUnitArea::OutlineContains(int32_t u32, int32_t v32) const {
    // Fewer than three points enclose nothing.
    if (m_outline.size() < 3) return false;
    // A difference of two coordinates takes 33 bits, so a product of two
    // differences takes up to 65: the products are worked out in 128 bits.
    const int64_t u = u32, v = v32;
    const KV2DTempl<int32_t>* previous = &m_outline.back();
    int32_t p = Quadrant(previous->x, previous->y, u, v);
    int64_t count = 0;
    for (const KV2DTempl<int32_t>& vertex : m_outline) {
        const int32_t q = Quadrant(vertex.x, vertex.y, u, v);
        if (q != p) {
            if (q == (p + 1) % 4) {
                ++count;
            } else if (p == (q + 1) % 4) {
                --count;
            } else {
                // A jump across two quadrants: comparing the two cross products tells on which
                // side of the edge the point lies, which fixes the sign of the two quarter turns.
                const int64_t px = previous->x, py = previous->y;
                const __int128 left = __int128(v - py) * (px - vertex.x);
                const __int128 right = __int128(py - vertex.y) * (u - px);
                count += left < right ? 2 : -2;
            }
        }
        previous = &vertex;
        p = q;
    }
    return count != 0;
}

// The average of the vertices, not the area's centroid; (0,0) for an empty outline. The default
// rectangle gives (40, 30).
KV2DTempl<float> KVUnitArea::GetCenter() const {
    if (m_outline.empty()) return {0.0f, 0.0f};
    float x = 0.0f, y = 0.0f;
    for (const KV2DTempl<int32_t>& point : m_outline) {
        x += float(point.x);
        y += float(point.y);
    }
    const float count = float(uint32_t(m_outline.size()));
    return {x / count, y / count};
}

// Registers Area under Unit2D with Color (whose hook re-applies the colour) and OnlyEditor, plus
// the GetCenter script method.
int32_t KVUnitArea::RegisterClass() {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    const int32_t classIndex = RegisterClassOn(factory, "Area", &KVUnitArea::Create, "Unit2D", kClassId,
                                               "2D class which defines polygonal area on screen");
    if (classIndex < 0) return -1;
    KVUnitArea probe;
    const uint16_t kStored = AttributeFlags(KVAF_LISTED, KVAF_SCRIPT, KVAF_PERSISTENT);
    const KVAttributeRow rows[] = {
        {"Color", KVATTR_COLOR, &probe.m_color, 1, kColorId, kStored, 0, nullptr, ColorChanged, nullptr, "", 0},
        {"OnlyEditor", KVATTR_BOOLEAN, &probe.m_onlyEditor, 1, kOnlyEditorId, kStored, 0, nullptr, nullptr, nullptr,
         "", 0},
    };
    AddAttributeRows(factory, classIndex, &probe, rows, sizeof rows / sizeof rows[0]);
    if (KVLua* lua = KVLua::Instance()) lua->RegisterClassFunction(classIndex, "GetCenter", &ScriptGetCenter);
    // Until this runs, no triangulation happens and Areas draw nothing.
    s_triangulation = QueryCoreInterface<IKVTriangulation>(IID_IKVTriangulation);
    return classIndex;
}

// The unit factory's built-in table registers the class through this.
int32_t RegisterAreaClass() { return KVUnitArea::RegisterClass(); }

} // namespace kvl

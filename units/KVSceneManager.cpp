/*
 * Keeps the scene's shared state and answers questions about it: unit indices filed into lists for
 * drawing, the active cameras in the order they draw, the current camera, the mirror render target
 * and an optional input transform. Init and Release run in numbered phases that set this state up
 * and clear it around each project load. A point query runs in steps: FindCamera picks the camera
 * the point is seen through, the input transform moves the point, and the units that camera draws
 * are tested from the last drawn to the first, so the unit on top answers first.
 */
#include "KVSceneManager.h"

#include <algorithm>
#include <cmath>

#include "../KVLua/IKVLua.h"
#include "../KVLua/KVLua.h"
#include "../graphics/IKVGraphicDevice3D.h"
#include "../graphics/IKVGraphicViewport.h"
#include "../kernel/IKVInput.h"
#include "../kernel/KVCore.h"
#include "../kernel/KVProperties.h"
#include "IKVUnitCamera.h"
#include "KVSceneCollisionManager.h"
#include "KVUnit.h"
#include "KVUnitFactory.h"

namespace kvl {

KVSceneManager::KVSceneManager() = default;

// Stops listening to the current camera before the manager goes. After Release phase 4 m_collision
// is already null, and deleting null does nothing.
KVSceneManager::~KVSceneManager() {
    ForgetCurrentCamera();
    delete m_collision;
}

int32_t KVSceneManager::QueryInterface(const KVInterfaceId& id, void** out) {
    if (id == IID_IKVSceneManager) return AnswerInterface(static_cast<IKVSceneManager*>(this), out);
    if (id == IID_IKVSceneCollisionManager && m_collision)
        return AnswerInterface(static_cast<IKVSceneCollisionManager*>(m_collision), out);
    if (id == IID_IKVInputScene) return m_inputScene.QueryInterface(id, out);
    if (out) *out = nullptr;
    return KV_NOT_SUPPORTED;
}

int32_t KVSceneManager::Init(int32_t phase) {
    switch (phase) {
    case 0:
        // The collision manager is a singleton, so one is made only while none exists. m_collision
        // holds only one made here, which this manager later deletes.
        if (!KVSceneCollisionManager::Instance()) m_collision = new KVSceneCollisionManager(this);
        m_firstFrame = true;
        m_colours[0] = kEditorColour;
        m_colours[1] = kEditorColourSwitched;
        m_editorUnitsRequested = false;
        ForgetCurrentCamera();
        m_camerasLocked = false;
        m_drawing = false;
        m_mirrorTarget = nullptr;
        m_noUnitSorter = false;
        m_editorUnits = true;
        m_rightHanded = true;
        break;
    case 1:
        if (IKVLua* lua = GetLuaBinding()) lua->RegisterLibrary("KVScene", this);
        break;
    case 2:
        m_renderer = nullptr;
        if (KVProperties* properties = KVProperties::Instance()) {
            properties->DeclareProperty(DescribeProperty(&m_noUnitSorter, PROPERTY_BOOLEAN, "No unit sorter",
                                                         "NoUnitSorter", "Scene", kNoUnitSorterId));
            properties->DeclareProperty(DescribeProperty(&m_rightHanded, PROPERTY_BOOLEAN,
                                                         "Right-handed coordinates", "RightHanded", "Scene",
                                                         kRightHandedId));
        }
        break;
    case 3:
        m_device = QueryCoreInterface<IKVGraphicDevice>(IID_IKVGraphicDevice);
        m_device2D = QueryCoreInterface<IKVGraphicDevice2D>(IID_IKVGraphicDevice2D);
        m_device3D = QueryCoreInterface<IKVGraphicDevice3D>(IID_IKVGraphicDevice3D);
        m_inputTransformActive = false;
        m_noCameraReported = false;
        // Phase 3 follows every project load: a target of the last one goes.
        ReleaseMirrorTarget();
        if (m_device3D) m_device3D->CreateMirrorTarget(&m_mirrorTarget);
        break;
    default:
        break;
    }
    return KV_OK;
}

int32_t KVSceneManager::Release(int32_t phase) {
    // Phase 2 drops what belongs to a level: the mirror target, the current camera, the camera
    // list, the input transform and the draw callbacks. Phase 4 also deletes the collision
    // manager.
    switch (phase) {
    case 2:
        ReleaseMirrorTarget();
        ForgetCurrentCamera();
        m_cameras.clear();
        m_inputTransformActive = false;
        m_preDraw.clear();
        m_postDraw.clear();
        break;
    case 4:
        ReleaseMirrorTarget();
        if (m_collision) {
            delete m_collision;
            m_collision = nullptr;
        }
        break;
    default:
        break;
    }
    return KV_OK;
}

void KVSceneManager::ReleaseMirrorTarget() {
    // The device hands its render targets out as counted objects.
    if (m_mirrorTarget) static_cast<IKVUnknownRef*>(m_mirrorTarget)->Release();
    m_mirrorTarget = nullptr;
}

void KVSceneManager::ForgetCurrentCamera() {
    // The listener is removed before the pointer is dropped, so the camera no longer names the
    // manager as a listener.
    if (m_current) m_current->RemoveListener(this);
    m_current = nullptr;
    m_currentCamera = nullptr;
}

int32_t KVSceneManager::UnlinkUnit(IKVUnit*, int32_t) {
    // Only the current camera has the manager as listener; it is going.
    m_current = nullptr;
    m_currentCamera = nullptr;
    return KV_OK;
}

int32_t KVSceneManager::OnUnitChanged(IKVUnit*, int32_t) { return KV_OK; }

const std::vector<int32_t>& KVSceneManager::GetList(int32_t list) const {
    static const std::vector<int32_t> kNone;
    // A list number out of range reads as a shared empty list rather than indexing past the array.
    return list >= 0 && list < KVSCENE_LIST_COUNT ? m_lists[list] : kNone;
}

void KVSceneManager::FileIndex(int32_t list, IKVUnit* unit) {
    if (unit) m_lists[list].push_back(unit->GetIndex());
}

int32_t KVSceneManager::AddUnit(IKVUnit* unit) {
    if (!unit) return KV_INVALID;
    return AddUnitIndex(unit->GetIndex(), unit->GetSceneList());
}

int32_t KVSceneManager::AddReflectedUnit(IKVUnit* unit) {
    FileIndex(KVSCENE_LIST_REFLECTED, unit);
    return KV_OK;
}

int32_t KVSceneManager::AddMirrorUnit(IKVUnit* unit) {
    FileIndex(KVSCENE_LIST_MIRRORS, unit);
    // Returns the count of mirrors after filing, so the first mirror gets 1. A null unit files
    // nothing and returns the count unchanged.
    return int32_t(m_lists[KVSCENE_LIST_MIRRORS].size());
}

int32_t KVSceneManager::AddUnitToList7(IKVUnit* unit) {
    FileIndex(KVSCENE_LIST_PREPARED, unit);
    return KV_OK;
}

int32_t KVSceneManager::QueueDrawItem(const KVDrawItem& item) {
    m_drawQueue.push_back(item);
    return KV_OK;
}

int32_t KVSceneManager::AddDrawCallback(IKVDrawCallback* callback, int32_t which) {
    // A which of 0 files the callback in m_preDraw, and any other value files it in m_postDraw. A
    // null callback is ignored.
    if (callback) (which == 0 ? m_preDraw : m_postDraw).push_back(callback);
    return KV_OK;
}

int32_t KVSceneManager::AddObject(IKVUnitSystemizer* sorter) {
    // A sorter already listed is refused, so each sorter appears once and RemoveObject takes it
    // off with a single erase.
    if (std::find(m_sorters.begin(), m_sorters.end(), sorter) != m_sorters.end()) return KV_FAILED;
    m_sorters.push_back(sorter);
    return KV_OK;
}

int32_t KVSceneManager::RemoveObject(IKVUnitSystemizer* sorter) {
    auto found = std::find(m_sorters.begin(), m_sorters.end(), sorter);
    if (found == m_sorters.end()) return KV_FAILED;
    m_sorters.erase(found);
    return KV_OK;
}

int32_t KVSceneManager::SetRenderer(IKVSceneRenderer* renderer) {
    m_renderer = renderer;
    return KV_OK;
}

bool KVSceneManager::ShowsEditorUnits(IKVUnit*) {
    KVCore* core = KVCore::Instance();
    // Editor units show in editor mode or when requested, and in either case only while
    // m_editorUnits is set.
    return ((core && core->IsEditorMode()) || m_editorUnitsRequested) && m_editorUnits;
}

uint32_t KVSceneManager::GetEditorColour() {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    return factory && factory->GetColourSwitch() ? m_colours[1] : m_colours[0];
}

// Cameras.

IKVUnitCamera* KVSceneManager::CameraOf(IKVUnit* unit) {
    void* camera = nullptr;
    if (!unit || unit->QueryInterface(IID_IKVUnitCamera, &camera) != KV_OK) return nullptr;
    return static_cast<IKVUnitCamera*>(camera);
}

KVDeviceRect KVSceneManager::WholeScreen() {
    const KVDisplayMode* screen = m_device ? m_device->GetScreenSize() : nullptr;
    return screen ? KVDeviceRect{0, 0, screen->width, screen->height} : KVDeviceRect{0, 0, 0, 0};
}

bool KVSceneManager::IsFullScreen(const KVDeviceRect& viewport) {
    // The top edge is not compared.
    const KVDeviceRect whole = WholeScreen();
    // Compares sizes, not corners. A viewport counts as full screen when it starts at the left
    // edge and its width and height equal the screen's; the 64-bit difference keeps a wide span
    // from overflowing.
    return viewport.left == 0 && int64_t(viewport.right) - viewport.left == whole.right &&
           int64_t(viewport.bottom) - viewport.top == whole.bottom;
}

KVDeviceRect KVSceneManager::GraphicViewport() {
    IKVGraphicViewport* graphic = QueryCoreInterface<IKVGraphicViewport>(IID_IKVGraphicViewport);
    const KVDeviceRect* viewport = graphic ? graphic->GetCurrentViewport() : nullptr;
    return viewport ? *viewport : WholeScreen();
}

int32_t KVSceneManager::OnCameraActivated(IKVUnit* unit) {
    IKVUnitCamera* camera = CameraOf(unit);
    if (!camera) return KV_INVALID;
    bool listed = false;
    for (size_t i = 0; i < m_cameras.size();) {
        // Copied, because deactivating the camera below may change the list and move whatever
        // m_cameras[i] refers to.
        CameraEntry other = m_cameras[i];
        if (other.unit == unit) {
            listed = true;
            ++i;
            continue;
        }
        const KVDeviceRect* viewport = other.camera->GetViewport();
        if (other.camera->IsActive() && other.camera->GetAutoDeactivate() && viewport && IsFullScreen(*viewport)) {
            // While the flag is set RemoveCamera leaves the list alone, so the entry is erased
            // here instead, keeping the loop index in step.
            m_camerasLocked = true;
            other.camera->SetActive(false);
            m_camerasLocked = false;
            // The camera's own notice may have changed the list meanwhile.
            auto found = std::find_if(m_cameras.begin(), m_cameras.end(),
                                      [&](const CameraEntry& e) { return e.unit == other.unit; });
            if (found != m_cameras.end()) {
                // The entry after the erased one moves into place i, so the loop continues without
                // advancing.
                i = size_t(found - m_cameras.begin());
                m_cameras.erase(found);
            }
            continue;
        }
        ++i;
    }
    // A camera already listed keeps its place. The only change for it is that other full-screen,
    // auto-deactivating cameras were dropped.
    if (listed) return KV_OK;
    const KVDeviceRect* viewport = camera->GetViewport();
    // A full-screen camera goes to the front, so it draws first and smaller cameras draw over it.
    // Other cameras go to the end.
    if (viewport && IsFullScreen(*viewport))
        m_cameras.insert(m_cameras.begin(), CameraEntry{unit, camera});
    else
        m_cameras.push_back(CameraEntry{unit, camera});
    return KV_OK;
}

int32_t KVSceneManager::RemoveCamera(IKVUnit* unit) {
    if (m_camerasLocked) return KV_OK;
    auto found =
        std::find_if(m_cameras.begin(), m_cameras.end(), [&](const CameraEntry& e) { return e.unit == unit; });
    if (found != m_cameras.end()) m_cameras.erase(found);
    return KV_OK;
}

const KVSceneManager::CameraEntry* KVSceneManager::FindCameraEntry() {
    if (m_cameras.empty()) return nullptr;
    const KVDeviceRect whole = WholeScreen();
    for (const CameraEntry& entry : m_cameras) {
        const KVDeviceRect* viewport = entry.camera->GetViewport();
        // Returns the first camera whose viewport is as wide and as tall as the screen, else the
        // front of the list.
        if (viewport && int64_t(viewport->right) - viewport->left == whole.right &&
            int64_t(viewport->bottom) - viewport->top == whole.bottom)
            return &entry;
    }
    return &m_cameras.front();
}

IKVUnit* KVSceneManager::FindCamera() {
    const CameraEntry* entry = FindCameraEntry();
    return entry ? entry->unit : nullptr;
}

IKVUnit* KVSceneManager::FindCamera(const KVScreenPoint& point) {
    const KVInputRect area = m_inputScene.GetGameArea();
    // A point outside the game area is seen through no camera.
    if (point.x < area.left || point.x >= area.right || point.y < area.top || point.y >= area.bottom) return nullptr;
    if (auto* input = QueryCoreInterface<IKVInput>(IID_IKVInput))
        if (IKVUnit* camera = input->GetEventCamera()) return camera;
    return FindCamera();
}

IKVUnit* KVSceneManager::CameraAt(int32_t x, int32_t y) {
    // The cameras draw in list order: the last one holding the pixel is
    // the one on top there (a small camera over a full-screen one).
    for (auto entry = m_cameras.rbegin(); entry != m_cameras.rend(); ++entry) {
        const KVDeviceRect* v = entry->camera->GetViewport();
        if (v && v->left <= x && x < v->right && v->top <= y && y < v->bottom) return entry->unit;
    }
    return nullptr;
}

IKVUnit* KVSceneManager::CameraNear(int32_t x, int32_t y) {
    if (IKVUnit* camera = CameraAt(x, y)) return camera;
    IKVUnit* nearest = nullptr;
    double best = 0.0;
    for (auto entry = m_cameras.rbegin(); entry != m_cameras.rend(); ++entry) {
        const KVDeviceRect* v = entry->camera->GetViewport();
        if (!v || v->left >= v->right || v->top >= v->bottom) continue;
        // Measures the distance to the viewport's nearest pixel. With left 100 and right 200, x 50
        // is 50 away, x 250 is 250 - 199 = 51 away, and any x inside the span is 0 away.
        const int64_t dx = x < v->left ? int64_t(v->left) - x : x >= v->right ? int64_t(x) - (v->right - 1) : 0;
        const int64_t dy = y < v->top ? int64_t(v->top) - y : y >= v->bottom ? int64_t(y) - (v->bottom - 1) : 0;
        // In doubles: the squares of 32-bit spans overflow 64-bit integers.
        const double distance = double(dx) * double(dx) + double(dy) * double(dy);
        // Only a strictly nearer camera replaces the current best, so among equal distances the
        // camera later in the list, which the loop meets first, stays.
        if (!nearest || distance < best) {
            nearest = entry->unit;
            best = distance;
        }
    }
    return nearest;
}

int32_t KVSceneManager::ProjectToScreen(const KV3DVector* point, KVScreenPoint* out) {
    const CameraEntry* entry = FindCameraEntry();
    if (!entry || !point) {
        if (out) *out = {-10000, -10000};
        return KV_FAILED;
    }
    KVProjectedPoint projected;
    entry->camera->Project(point, &projected);
    if (out) *out = {projected.x, projected.y};
    return KV_OK;
}

int32_t KVSceneManager::OnScreenChanged() {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    if (factory) {
        IKVUnitIterator* units = factory->NewUnitIterator();
        // Each enabled camera unit is told the screen changed, and the iterator is released once
        // the walk ends.
        for (; !units->IsEnd(); units->Next()) {
            IKVUnit* unit = factory->GetUnit(units->GetIndex());
            IKVUnitCamera* camera = unit && unit->IsEnabled() ? CameraOf(unit) : nullptr;
            if (camera) camera->InvalidateScreen();
        }
        units->Release();
    }
    if (m_currentCamera) m_currentCamera->UpdateMatrices();
    return KV_OK;
}

const KVDeviceRect* KVSceneManager::GetMainViewport() {
    // Uses the front camera's viewport, which is a full-screen camera whenever one was activated,
    // else the graphic viewport. The result is copied into a member so the returned pointer stays
    // valid until the next call.
    const KVDeviceRect* viewport = m_cameras.empty() ? nullptr : m_cameras.front().camera->GetViewport();
    m_mainViewport = viewport ? *viewport : GraphicViewport();
    return &m_mainViewport;
}

// Input transform and point tests.

int32_t KVSceneManager::SetInputTransform(const float* matrix) {
    if (!matrix) return KV_INVALID;
    std::copy(matrix, matrix + 16, m_inputTransform);
    m_inputTransformActive = true;
    return KV_OK;
}

int32_t KVSceneManager::ClearInputTransform() {
    m_inputTransformActive = false;
    return KV_OK;
}

int32_t KVSceneManager::TransformPoint(KVScreenPoint* point) {
    if (!point || !m_inputTransformActive) return KV_OK;
    const float* m = m_inputTransform;
    const float x = float(point->x), y = float(point->y);
    // Rounded to the nearest integer on both sides of zero, saturating.
    point->x = NumberToInt32(std::floor(double(x * m[0] + y * m[4] + m[12]) + 0.5));
    point->y = NumberToInt32(std::floor(double(x * m[1] + y * m[5] + m[13]) + 0.5));
    return KV_OK;
}

bool KVSceneManager::IsPointInside(IKVUnit* unit, const KVScreenPoint& point, bool raw, float* depth,
                                   IKVUnit* camera) {
    if (!unit) return false;
    KVScreenPoint p = point;
    // When raw is set the point is tested as given, without the input transform.
    if (!raw) TransformPoint(&p);
    // The camera is the one of the point as given, before the transform.
    if (!camera) camera = FindCamera(point);
    // What the camera does not draw is not under a point seen through it;
    // without a camera every unit's own test decides.
    if (IKVUnit* drawing = DrawingCamera(camera))
        if (!CameraDraws(drawing, unit)) return false;
    return unit->GetUnit()->IsPointInside(p, depth, camera);
}

bool KVSceneManager::MayBeHit(IKVUnit* unit) {
    // A disabled, invisible or not-hittable unit is never hit.
    return unit && unit->IsEnabled() && !(unit->GetFlags() & KVUNIT_NOT_HITTABLE) && unit->IsVisible();
}

bool KVSceneManager::Hits(IKVUnit* unit, const KVScreenPoint& point, IKVUnit* camera) {
    if (!MayBeHit(unit)) return false;
    // A unit whose test writes no depth (a 2D unit) counts as in front.
    float depth = 0.0f;
    return IsPointInside(unit, point, false, &depth, camera) && depth < kFarthestDepth;
}

std::vector<int32_t> KVSceneManager::PickOrder(IKVUnit* camera) const {
    // Without a camera, the units of the last pass; a copy: a point test
    // may not change the list under the walk.
    camera = DrawingCamera(camera);
    // Without a drawing camera, the last pass's list is returned as it stands.
    if (!camera) return m_lists[KVSCENE_LIST_DRAWN];
    // Every pass draws the filed lists in the same order, each camera the
    // units it draws.
    std::vector<int32_t> order;
    KVUnitFactory* factory = KVUnitFactory::Instance();
    if (!factory) return order;
    // Goes through the lists in filed order, so the result follows the camera's draw order. Each
    // index is kept only when the camera draws that unit.
    for (int32_t list = 0; list < KVSCENE_DRAWN_LISTS; ++list)
        for (int32_t index : m_lists[list]) {
            IKVUnit* unit = index >= 0 ? factory->GetUnit(index) : nullptr;
            if (unit && CameraDraws(camera, unit)) order.push_back(index);
        }
    return order;
}

int32_t KVSceneManager::DrawRank(IKVUnit* camera, IKVUnit* unit) {
    if (!camera || !unit) return -1;
    // Worked out once a frame for the camera asked about: input asks for
    // every party of an event.
    if (m_ranks.camera != camera || m_ranks.cameraIndex != camera->GetIndex() || m_ranks.frame != m_frameCount) {
        m_ranks.camera = camera;
        m_ranks.cameraIndex = camera->GetIndex();
        m_ranks.frame = m_frameCount;
        m_ranks.places.clear();
        const std::vector<int32_t> order = PickOrder(camera);
        for (size_t i = 0; i < order.size(); ++i) {
            // Ranks are stored by unit index. For order {7, 3}, places grows to 8 entries, with
            // unit 7 at 0, unit 3 at 1 and the rest at -1.
            const size_t slot = size_t(order[i]);
            if (m_ranks.places.size() <= slot) m_ranks.places.resize(slot + 1, -1);
            m_ranks.places[slot] = int32_t(std::min<size_t>(i, size_t(INT32_MAX)));
        }
    }
    const int32_t index = unit->GetIndex();
    // A unit the camera does not draw, or whose index lies beyond the table, ranks -1.
    return index >= 0 && size_t(index) < m_ranks.places.size() ? m_ranks.places[size_t(index)] : -1;
}

int32_t KVSceneManager::UnitAt(const KVScreenPoint& point, IKVUnit** out, IKVUnit* camera) {
    if (out) *out = nullptr;
    KVUnitFactory* factory = KVUnitFactory::Instance();
    if (!factory) return KV_NOT_FOUND;
    // With no camera given, uses the one the point is seen through. That same camera decides both
    // the order and each unit's test.
    if (!camera) camera = FindCamera(point);
    const std::vector<int32_t> drawn = PickOrder(camera);
    // Walks from the last drawn unit to the first, so the unit drawn on top is returned.
    for (size_t i = drawn.size(); i-- > 0;) {
        IKVUnit* unit = factory->GetUnit(drawn[i]);
        if (Hits(unit, point, camera)) {
            if (out) *out = unit;
            return KV_OK;
        }
    }
    return KV_NOT_FOUND;
}

void KVSceneManager::UnitsAt(const KVScreenPoint& point, std::vector<int32_t>* out) {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    if (!factory || !out) return;
    IKVUnit* camera = FindCamera(point);
    const std::vector<int32_t> drawn = PickOrder(camera);
    for (size_t i = drawn.size(); i-- > 0;) {
        IKVUnit* unit = factory->GetUnit(drawn[i]);
        // Hits are appended topmost first. out is not cleared, so anything already in it stays
        // ahead of them.
        if (Hits(unit, point, camera)) out->push_back(drawn[i]);
    }
}

} // namespace kvl

/*
 * Answers the input module's scene questions before a real scene exists. Device points go through
 * the graphic module's conversion once that module drives a device; otherwise they pass through
 * unchanged. The game area is the graphic module's game rectangle, or else the device's screen.
 * Visibility comes from the unit itself, every draw number is -1, and both dispatch calls do
 * nothing.
 */
#include "KVInputSceneStandIn.h"

#include "../graphics/IKVGraphicDevice.h"
#include "../graphics/IKVGraphic.h"
#include "../units/IKVUnit.h"
#include "KVCore.h"

namespace kvl {
namespace {

// The graphic module once it drives a device; before that device pixels
// are game coordinates.
IKVGraphic* GraphicWithDevice() {
    IKVGraphic* graphic = GetGraphicModule();
    // A graphic module that has no 2D device yet counts as none, so callers fall back to device
    // pixels and the screen.
    return graphic && graphic->GetDevice2D() ? graphic : nullptr;
}

} // namespace

bool KVInputSceneStandIn::IsVisible(IKVUnit* unit) { return unit && unit->IsVisible(); }

// With every number equal, the sort in the input module's target collection moves nothing, so
// parties keep the order of the snapshot.
int32_t KVInputSceneStandIn::GetDrawNumber(IKVUnit*, IKVUnit*) { return -1; }

void KVInputSceneStandIn::PointToGame(int32_t x, int32_t y, int32_t* gameX, int32_t* gameY) {
    // The point starts as the device point, so without a graphic module the game coordinates equal
    // the device coordinates.
    KVIntPoint point = {x, y};
    if (IKVGraphic* graphic = GraphicWithDevice()) graphic->PointToGame(&point, x, y);
    if (gameX) *gameX = point.x;
    if (gameY) *gameY = point.y;
}

KVInputRect KVInputSceneStandIn::GetGameArea() {
    IKVGraphic* graphic = GraphicWithDevice();
    if (!graphic) return GetScreen();
    const KVDeviceRect* rect = graphic->GetGameRect();
    KVInputRect area;
    area.left = rect->left;
    area.top = rect->top;
    area.right = rect->right;
    area.bottom = rect->bottom;
    return area;
}

KVInputRect KVInputSceneStandIn::GetDeviceViewport() { return GetScreen(); }

KVInputRect KVInputSceneStandIn::GetScreen() {
    KVInputRect rect;
    // A device that came after the scene was set up is found when asked.
    if (!m_device) m_device = QueryCoreInterface<IKVGraphicDevice>(IID_IKVGraphicDevice);
    // Only right and bottom take the screen size; left and top keep the values KVInputRect starts
    // with.
    const KVDisplayMode* mode = m_device ? m_device->GetScreenSize() : nullptr;
    if (mode) {
        rect.right = mode->width;
        rect.bottom = mode->height;
    }
    return rect;
}

void KVInputSceneStandIn::DispatchPointerToUnit(const KVPointerDispatch&) {}

void KVInputSceneStandIn::DispatchTouchToUnit(const KVTouchDispatch&) {}

} // namespace kvl

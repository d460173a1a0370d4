/*
 * Gives 3D units without geometry an editor presence: Picked turns a screen point into a pick ray
 * and tests a box of half size 1 at the position, and DrawCross draws three axis lines through it.
 */
#include "KV3DUnitMarker.h"

#include "../graphics/IKVGraphicDevice3D.h"
#include "../units/IKVUnit.h"
#include "../units/KV3DMath.h"
#include "../units/KVPick.h"

namespace kvl {

namespace KV3DUnitMarker {

bool Picked(const KVScreenPoint& point, IKVUnit* camera, const KV3DVector& at, float* distance) {
    KVPickRay ray;
    return KVPick::RayAt(point, camera, &ray) && KVPick::MeetsBox(ray, at, KV3DVector{1.0f, 1.0f, 1.0f}, distance);
}

void DrawCross(IKVGraphicDevice3D* device, const KV3DVector& at, uint32_t color) {
    if (!device) return;
    float identity[16];
    KV3DMath::Identity(identity);
    // Resetting the world transform keeps the line ends, given in world coordinates, from being
    // moved by a transform left on the device.
    device->SetTransform(1, identity);
    const float lines[3][6] = {{at.x - 1.0f, at.y, at.z, at.x + 1.0f, at.y, at.z},
                               {at.x, at.y - 1.0f, at.z, at.x, at.y + 1.0f, at.z},
                               {at.x, at.y, at.z - 1.0f, at.x, at.y, at.z + 1.0f}};
    for (const float* line : lines) device->DrawLine3D(line, color, 0);
}

} // namespace KV3DUnitMarker

} // namespace kvl

#pragma once
// 3D units that have no geometry of their own (lights, particle emitters)
// as the editor shows them: a cross of three lines through the position,
// and a small cube around it that a camera's pick ray may hit.
#include <cstdint>

#include "../units/IKVSceneManager.h"
#include "../units/KV3DTypes.h"

namespace kvl {

class IKVGraphicDevice3D;
class IKVUnit;

namespace KV3DUnitMarker {

// Whether the pick ray through the point (of the camera given, else the
// point's; KVPick) meets the cube of half size 1 around the marker's
// position; on a hit the distance, when asked for, from the eye to where
// the ray enters the cube (0 from inside).
bool Picked(const KVScreenPoint& point, IKVUnit* camera, const KV3DVector& at, float* distance);

// Three lines of length 2 through the point, along x, y and z, with the
// world transform set to the identity.
void DrawCross(IKVGraphicDevice3D* device, const KV3DVector& at, uint32_t color);

} // namespace KV3DUnitMarker

} // namespace kvl

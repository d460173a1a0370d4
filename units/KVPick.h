#pragma once
// Where a pick ray meets a unit: the one rule behind every 3D pick (the
// units a click reaches, KVScene.UnitsAt, unit:IsPointInside and
// Convert2DTo3D).
//
// A camera's pick ray runs from the eye (its origin) to the point under the
// screen point on the far plane (its far point). Only what lies on that
// segment is under the point on screen: a unit behind the eye, or beyond
// the far plane, is never met, whatever the line through the two points
// crosses. A crossing is measured by its distance from the eye, and of
// several the nearest comes first.
#include "IKVSceneManager.h"
#include "IKVUnitCamera.h"
#include "KV3DTypes.h"

namespace kvl {

class IKVUnit;

namespace KVPick {

// The pick ray of that camera unit through the game point; false when the
// unit is no camera.
bool RayOf(IKVUnit* camera, const KVScreenPoint& point, KVPickRay* out);
// The same through the camera given, else through the camera the point is
// seen through (KVSceneManager::FindCamera(point)); false without one.
bool RayAt(const KVScreenPoint& point, IKVUnit* camera, KVPickRay* out);

// Whether a crossing at s along a ray's direction lies ahead of its origin
// (s >= 0; NaN does not), for ray tests given an origin and a direction.
inline bool Ahead(double s) { return s >= 0.0; }
// Whether a crossing at t of the way from the eye to the far point is met
// (0 <= t <= 1; NaN is not).
inline bool OnSegment(double t) { return Ahead(t) && t <= 1.0; }
// The distance from the eye of the crossing at t.
float Distance(const KVPickRay& ray, double t);

// The crossing of the ray with the plane n·p + d = 0: false when the ray
// runs along the plane or meets it off the segment; else t and the point.
bool CrossPlane(const KVPickRay& ray, const double n[3], double d, double* t, KV3DVector* at);
// Whether the ray meets the axis-aligned box of those half extents around
// the centre; on a hit the distance, when asked for, from the eye to where
// it enters the box (0 from inside).
bool MeetsBox(const KVPickRay& ray, const KV3DVector& centre, const KV3DVector& half, float* distance);
// Whether a point found along the ray (a mesh's ray test) lies between the
// eye and the far point; its distance from the eye.
bool Reaches(const KVPickRay& ray, const KV3DVector& at, float* distance);

} // namespace KVPick
} // namespace kvl

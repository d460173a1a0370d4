#pragma once
// Where a pick ray meets a unit: the one rule behind every 3D pick (the
// units a click reaches, KVScene.UnitsAt, unit:IsPointInside and
// Convert2DTo3D).
//
// A camera's pick ray runs from the eye (its origin) to the point under the
// screen point on the far plane (its far point). Only what lies on that
// segment, ahead of the eye and not at it, is under the point on screen: a
// unit behind the eye, or beyond the far plane, is never met, whatever the
// line through the two points crosses; nor is a surface whose plane holds
// the eye, which the ray crosses at the eye itself. A crossing is measured
// by its distance from the eye, and of several the nearest comes first.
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

// Whether a crossing at s along a ray's direction lies ahead of its origin,
// the origin itself included (s >= 0; NaN does not), for ray tests given
// any origin and a direction (a ray that starts on a surface meets it).
inline bool Ahead(double s) { return s >= 0.0; }
// A crossing nearer the eye than this share of the way to the far point is
// at the eye itself: float coordinates (some seven digits) place a surface
// through the eye no closer than that, on either side.
constexpr double kAtEye = 1e-5;
// Whether a crossing at t of the way from the eye to the far point is met:
// ahead of the eye, not at it, and not beyond the far point
// (kAtEye < t <= 1; NaN is not).
inline bool OnSegment(double t) { return t > kAtEye && t <= 1.0; }
// The distance from the eye of the crossing at t.
float Distance(const KVPickRay& ray, double t);

// The crossing of the ray with the plane n·p + d = 0: false when the ray
// runs along the plane or meets it off the segment; else t and the point.
bool CrossPlane(const KVPickRay& ray, const double n[3], double d, double* t, KV3DVector* at);
// Whether a point found along the ray (a mesh's ray test) is met
// (OnSegment); its distance from the eye.
bool Reaches(const KVPickRay& ray, const KV3DVector& at, float* distance);
// Whether a point found along the ray lies at the eye itself (within
// kAtEye of the way, either side): a surface through the eye, which a ray
// test from the eye meets first.
bool AtEye(const KVPickRay& ray, const KV3DVector& at);
// Where along the ray crossings start to count (kAtEye of the way from the
// eye): a ray test from there meets nothing at the eye.
KV3DVector PastEye(const KVPickRay& ray);

// Whether the ray meets the axis-aligned box of those half extents around
// the centre somewhere ahead of the eye (OnSegment); on a hit the distance,
// when asked for, from the eye to where it enters the box (0 from inside:
// an eye inside a box is within it, but one on its surface looking out, or
// in the plane of a flat box, meets nothing).
bool MeetsBox(const KVPickRay& ray, const KV3DVector& centre, const KV3DVector& half, float* distance);

} // namespace KVPick
} // namespace kvl

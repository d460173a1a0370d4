/*
 * Turns a screen point into a camera's pick ray and tests that ray against planes, against points
 * found by a mesh's own ray test, and against axis-aligned boxes. Each test measures a crossing as
 * a share t of the way from the eye to the far point, working in doubles. Each test counts a
 * crossing only through OnSegment, so the rule in KVPick.h lives in one place.
 */
#include "KVPick.h"

#include <algorithm>
#include <cmath>

#include "IKVUnit.h"
#include "KV3DMath.h"
#include "KVSceneManager.h"

namespace kvl {
namespace KVPick {

namespace {

double Length(const KV3DVector& from, const KV3DVector& to) {
    const double x = double(to.x) - from.x, y = double(to.y) - from.y, z = double(to.z) - from.z;
    return std::sqrt(x * x + y * y + z * z);
}

// The share of the way from the eye to the far point of the point's
// projection on the ray.
double Along(const KVPickRay& ray, const KV3DVector& at, double* length) {
    const double span[3] = {double(ray.far.x) - ray.origin.x, double(ray.far.y) - ray.origin.y,
                            double(ray.far.z) - ray.origin.z};
    const double to[3] = {double(at.x) - ray.origin.x, double(at.y) - ray.origin.y, double(at.z) - ray.origin.z};
    if (length) *length = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    // For eye (0,0,0), far (0,0,10) and point (0,0,5), the dot product of the point's offset and
    // the span is 50 and the span's squared length is 100, so t is 0.5 and length is 5. A ray with
    // no span gives 0/0, which is NaN, and neither OnSegment nor AtEye accepts NaN.
    return (to[0] * span[0] + to[1] * span[1] + to[2] * span[2]) /
           (span[0] * span[0] + span[1] * span[1] + span[2] * span[2]);
}

} // namespace

bool RayOf(IKVUnit* camera, const KVScreenPoint& point, KVPickRay* out) {
    void* face = nullptr;
    if (!camera || !out || camera->QueryInterface(IID_IKVUnitCamera, &face) != KV_OK || !face) return false;
    return static_cast<IKVUnitCamera*>(face)->GetPickRay(point.x, point.y, out) == KV_OK;
}

bool RayAt(const KVScreenPoint& point, IKVUnit* camera, KVPickRay* out) {
    if (!camera)
        if (KVSceneManager* scene = KVSceneManager::Instance()) camera = scene->FindCamera(point);
    return RayOf(camera, point, out);
}

// The segment's length scaled by t: with t 0.5 on a ray 10 long, 5.
float Distance(const KVPickRay& ray, double t) { return float(t * Length(ray.origin, ray.far)); }

bool CrossPlane(const KVPickRay& ray, const double n[3], double d, double* t, KV3DVector* at) {
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double span[3] = {double(ray.far.x) - o[0], double(ray.far.y) - o[1], double(ray.far.z) - o[2]};
    const double across = n[0] * span[0] + n[1] * span[1] + n[2] * span[2];
    // Written as a negation so that a NaN product also counts as running along the plane.
    if (!(across != 0.0)) return false;
    // Solves n·(o + s·span) + d = 0 for s. With n (0,0,1), d -5 and the ray from (0,0,0) to
    // (0,0,10), s is 5/10 = 0.5 and the point is (0,0,5).
    const double s = -(n[0] * o[0] + n[1] * o[1] + n[2] * o[2] + d) / across;
    if (!OnSegment(s)) return false;
    if (t) *t = s;
    if (at) *at = KV3DVector{float(o[0] + s * span[0]), float(o[1] + s * span[1]), float(o[2] + s * span[2])};
    return true;
}

bool Reaches(const KVPickRay& ray, const KV3DVector& at, float* distance) {
    double length = 0.0;
    if (!OnSegment(Along(ray, at, &length))) return false;
    if (distance) *distance = float(length);
    return true;
}

bool AtEye(const KVPickRay& ray, const KV3DVector& at) { return std::fabs(Along(ray, at, nullptr)) <= kAtEye; }

KV3DVector PastEye(const KVPickRay& ray) {
    // Moves the eye kAtEye of the way towards the far point along each axis.
    auto past = [](float eye, float far) { return float(eye + kAtEye * (double(far) - eye)); };
    return KV3DVector{past(ray.origin.x, ray.far.x), past(ray.origin.y, ray.far.y), past(ray.origin.z, ray.far.z)};
}

bool MeetsBox(const KVPickRay& ray, const KV3DVector& centre, const KV3DVector& half, float* distance) {
    if (!KV3DMath::SegmentHitsBox(ray.origin, ray.far, centre, half, distance)) return false;
    // Where the segment leaves the box's slabs: one that only touches the
    // box at the eye (the eye on a face looking out, or in a flat box's
    // plane) meets nothing ahead of the eye.
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double span[3] = {double(ray.far.x) - o[0], double(ray.far.y) - o[1], double(ray.far.z) - o[2]};
    const double c[3] = {centre.x, centre.y, centre.z}, e[3] = {half.x, half.y, half.z};
    double leave = 1.0;
    for (int i = 0; i < 3; ++i) {
        if (span[i] == 0.0) continue;
        // Each axis gives two slab crossings, and the larger one is where the segment leaves that
        // slab. The smallest of those is where it leaves the box. An axis the segment does not
        // move along sets no limit. For the box around 0 with half 1 and the ray from (1,0,0) to
        // (11,0,0), the crossings are -0.2 and 0, so the segment leaves at 0 and meets nothing.
        leave = std::min(leave, std::max((c[i] - e[i] - o[i]) / span[i], (c[i] + e[i] - o[i]) / span[i]));
    }
    return OnSegment(leave);
}

} // namespace KVPick
} // namespace kvl

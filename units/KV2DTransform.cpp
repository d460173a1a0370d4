/*
 * Builds, chains, inverts and applies the six-float 2D affine transforms and rounds floats to
 * saturated integer coordinates. TransformPoint2D and its Turned and Int forms build a local
 * transform, Compose2D puts it under a parent, Invert2D undoes it when Invertible2D holds, and
 * Apply2D maps a point. The rounding helpers go through SaturateCoordinate.
 */
#include "KV2DTransform.h"

#include <cmath>
#include <limits>

namespace kvl {

// Matrix product with (m0, m1) and (m2, m3) as the linear columns: l's translation goes through
// p's linear part, then p's translation is added.
KV2DTransform Compose2D(const KV2DTransform& p, const KV2DTransform& l) {
    const float* a = p.m;
    const float* b = l.m;
    KV2DTransform w;
    w.m[0] = a[0] * b[0] + a[2] * b[1];
    w.m[1] = a[1] * b[0] + a[3] * b[1];
    w.m[2] = a[0] * b[2] + a[2] * b[3];
    w.m[3] = a[1] * b[2] + a[3] * b[3];
    w.m[4] = a[0] * b[4] + a[2] * b[5] + a[4];
    w.m[5] = a[1] * b[4] + a[3] * b[5] + a[5];
    return w;
}

namespace {

float Determinant(const float* w) { return w[0] * w[3] - w[2] * w[1]; }

// A determinant that is not a number counts as singular too.
bool InvertibleDeterminant(float det) { return std::fabs(det) >= kSingularDeterminant && std::isfinite(det); }

} // namespace

bool Invertible2D(const KV2DTransform& t) { return InvertibleDeterminant(Determinant(t.m)); }

bool Invert2D(const KV2DTransform& t, KV2DTransform* out) {
    const float* w = t.m;
    const float det = Determinant(w);
    if (!InvertibleDeterminant(det)) return false;
    out->m[0] = w[3] / det;
    out->m[1] = -w[1] / det;
    out->m[2] = -w[2] / det;
    out->m[3] = w[0] / det;
    out->m[4] = (w[2] * w[5] - w[3] * w[4]) / det;
    out->m[5] = (w[1] * w[4] - w[0] * w[5]) / det;
    return true;
}

KV2DTempl<float> Apply2D(const KV2DTransform& t, float u, float v) {
    return {t.m[0] * u + t.m[2] * v + t.m[4], t.m[1] * u + t.m[3] * v + t.m[5]};
}

void TransformPoint2D(const KV2DTempl<float>& position, const KV2DTempl<float>& scale, float angle,
                      const KV2DTempl<int32_t>& pivot, KV2DTransform* out) {
    TransformPoint2DTurned(position, scale, std::cos(angle), std::sin(angle), pivot, out);
}

void TransformPoint2DTurned(const KV2DTempl<float>& position, const KV2DTempl<float>& scale, float c, float s,
                            const KV2DTempl<int32_t>& pivot, KV2DTransform* out) {
    const float cx = float(pivot.x), cy = float(pivot.y);
    const float sx = scale.x, sy = scale.y;
    out->m[0] = sx * c;
    out->m[1] = sx * s;
    out->m[2] = -sy * s;
    out->m[3] = sy * c;
    // Example: angle π/2, scale 1, pivot (10, 0) and position 0 give {0, 1, −1, 0, 10, −10}, which
    // keeps the pivot at (10, 0) and sends the origin to (10, −10).
    out->m[4] = position.x + cx * sx * (1.0f - c) + cy * sy * s;
    out->m[5] = position.y - cx * sx * s + cy * sy * (1.0f - c);
}

void TransformPoint2DInt(const KV2DTempl<int32_t>& position, const KV2DTempl<float>& scale, float angle,
                         const KV2DTempl<int32_t>& pivot, KV2DTransform* out) {
    TransformPoint2D({float(position.x), float(position.y)}, scale, angle, pivot, out);
}

int32_t RoundCoordinate(float v) { return SaturateCoordinate(double(v >= 0.0f ? v + 0.5f : v - 0.5f)); }

// Negative halves go up, not away from zero: −2.5 becomes −2.0, so −2, and −1.2 becomes −0.7,
// which truncates to 0.
int32_t RoundHalfUp(float v) { return SaturateCoordinate(double(v + 0.5f)); }

} // namespace kvl

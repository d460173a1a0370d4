#include "KVSceneCollisionManager.h"

#include <cmath>

#include "IKVUnit.h"
#include "IKVUnitMesh.h"
#include "KVPick.h"
#include "KVSceneManager.h"
#include "KVUnitFactory.h"

namespace kvl {
namespace {

IKVUnitMesh* MeshOf(IKVUnit* unit) {
    void* mesh = nullptr;
    if (!unit || unit->QueryInterface(IID_IKVUnitMesh, &mesh) != KV_OK) return nullptr;
    return static_cast<IKVUnitMesh*>(mesh);
}

// The mesh's ray test, asking for the hit nearest to the eye; a hit counts
// only on the pick ray (KVPick), with its distance from the eye.
bool RayHits(IKVUnit* unit, const KVPickRay& ray, const KV3DVector& direction, KV3DVector* hit, float* distance) {
    IKVUnitMesh* mesh = MeshOf(unit);
    KV3DVector at;
    if (!mesh || mesh->IntersectRay(&ray.origin, &direction, &at, nullptr, true) != KV_OK) return false;
    if (!KVPick::Reaches(ray, at, distance)) {
        // The nearest is a surface through the eye, which is nothing ahead
        // of it: what lies beyond is asked for from past the eye.
        if (!KVPick::AtEye(ray, at)) return false;
        const KV3DVector start = KVPick::PastEye(ray);
        if (mesh->IntersectRay(&start, &direction, &at, nullptr, true) != KV_OK) return false;
        if (!KVPick::Reaches(ray, at, distance)) return false;
    }
    *hit = at;
    return true;
}

} // namespace

IKVUnit* KVSceneCollisionManager::RayCamera(const KVScreenPoint& point) {
    if (!m_scene) return nullptr;
    IKVUnit* camera = m_scene->FindCamera(point);
    return camera ? camera : m_scene->FindCamera();
}

int32_t KVSceneCollisionManager::GetPickRay(const KVScreenPoint& point, KVPickRay* out) {
    IKVUnit* unit = RayCamera(point);
    void* camera = nullptr;
    if (!unit || unit->QueryInterface(IID_IKVUnitCamera, &camera) != KV_OK || !camera || !out) return KV_FAILED;
    return static_cast<IKVUnitCamera*>(camera)->GetPickRay(point.x, point.y, out);
}

int32_t KVSceneCollisionManager::Pick(const KVScreenPoint& point, KV3DVector* hit, IKVUnit* mesh) {
    KVPickRay ray;
    ray.far = {1.0f, 1.0f, 1.0f};
    if (GetPickRay(point, &ray) != KV_OK) return KV_FAILED;
    KV3DVector direction{ray.far.x - ray.origin.x, ray.far.y - ray.origin.y, ray.far.z - ray.origin.z};
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // A ray without length (or from a camera with broken planes) has no
    // direction to test along.
    if (!(length > 0.0f) || !std::isfinite(length)) return KV_FAILED;
    const float scale = 1.0f / length;
    direction = {direction.x * scale, direction.y * scale, direction.z * scale};
    KV3DVector scratch;
    if (!hit) hit = &scratch;
    float distance = 0.0f;
    if (mesh) return RayHits(mesh, ray, direction, hit, &distance) ? KV_OK : KV_NOT_FOUND;

    KVUnitFactory* factory = KVUnitFactory::Instance();
    if (!factory) return KV_NOT_FOUND;
    // Only what the camera of the ray draws lies under the point.
    IKVUnit* camera = m_scene ? m_scene->DrawingCamera(RayCamera(point)) : nullptr;
    KVUnitQuery query;
    query.mode = KVUnitQuery::BY_CLASS_INDEX | KVUnitQuery::WITH_DERIVED;
    query.classIndex = factory->FindClassByName("Mesh");
    int32_t result = KV_NOT_FOUND;
    float nearest = 0.0f;
    int32_t index = -1;
    for (int32_t r = factory->FirstUnit(&query, &index); r == KV_OK; r = factory->NextUnit(&query, &index)) {
        IKVUnit* unit = factory->GetUnit(index);
        KV3DVector at;
        // Of meshes at the same distance the first in the walk stays.
        if (KVSceneManager::MayBeHit(unit) && (!camera || KVSceneManager::CameraDraws(camera, unit)) &&
            RayHits(unit, ray, direction, &at, &distance) &&
            (result != KV_OK || distance < nearest)) {
            result = KV_OK;
            nearest = distance;
            *hit = at;
        }
    }
    factory->EndQuery(&query);
    return result;
}

} // namespace kvl

#pragma once
// Finds the 3D point under a screen point: the camera's pick ray against
// mesh units.
#include <cstdint>
#include "../kernel/IKVUnknown.h"
#include "IKVSceneManager.h"
#include "IKVUnitCamera.h"

namespace kvl {

constexpr KVInterfaceId IID_IKVSceneCollisionManager = MakeId(0x006C48EA, 0x751B07C0);

class IKVSceneCollisionManager : public virtual IKVUnknown {
public:
    // 0 and the ray through the game point of the camera it is seen
    // through (KVSceneManager::FindCamera(point): the pointer event's
    // while one is delivered), else of the scene's camera (FindCamera()),
    // wherever the point lies; 1 without a camera.
    virtual int32_t GetPickRay(const KVScreenPoint& point, KVPickRay* out) = 0;
    // 0 and the hit point when the ray hits the mesh unit (whatever its
    // state), or without one the "Mesh" unit a pick may meet
    // (KVSceneManager::MayBeHit: enabled, visible, not passed by) and the
    // ray's camera draws (KVSceneManager::CameraDraws) that it hits nearest
    // the eye (the first in the factory's walk of those at the same
    // distance); 4 no hit; 1 no ray.
    // Only hits on the pick ray count, between the eye and the far point
    // (KVPick): a mesh behind the eye, or one beyond the far plane, is no
    // hit, and a mesh nearer the eye hides the ones behind it.
    virtual int32_t Pick(const KVScreenPoint& point, KV3DVector* hit, IKVUnit* mesh) = 0;

protected:
    virtual ~IKVSceneCollisionManager() = default;
};

} // namespace kvl

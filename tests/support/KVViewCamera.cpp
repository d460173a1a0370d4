/*
 * Adds one Camera unit through the writer. Each attribute entry pairs an id, a type and a count
 * with its stored values: position (0,10,0), target at the origin, up (0,0,-1), the viewport and
 * the active flag.
 */
#include "support/KVViewCamera.h"

#include "units/KVAttributeDesc.h"
#include "units/KVUnit3D.h"
#include "units3d/KVUnitCamera.h"

namespace kvtest {

using namespace kvl;

void AddViewCamera(KVSceneUnitsWriter* units, const std::string& name, uint64_t uid, const KVViewport& v) {
    // The viewport goes in as four S32 values in the order left, top, right, bottom.
    units->AddClassUnit(KVUnitCamera::kClassId, "Camera", name, uid,
                        {{{KVUnit3D::kPositionId, KVATTR_F32, 3}, KVStored::F32s({0.0f, 10.0f, 0.0f})},
                         {{KVUnitCamera::kTargetId, KVATTR_F32, 3}, KVStored::F32s({0.0f, 0.0f, 0.0f})},
                         {{KVUnitCamera::kUpId, KVATTR_F32, 3}, KVStored::F32s({0.0f, 0.0f, -1.0f})},
                         {{KVUnitCamera::kViewportId, KVATTR_S32, 4}, KVStored::I32s({v.left, v.top, v.right, v.bottom})},
                         {{KVUnitCamera::kActiveId, KVATTR_BOOLEAN, 1}, KVStored::Bool(true)}});
}

} // namespace kvtest

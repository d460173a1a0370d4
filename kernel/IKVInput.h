#pragma once
// The input module as native parties see it: listener registration and the
// pointer position in game coordinates.
#include <cstdint>
#include "IKVUnknown.h"

namespace kvl {

class IKVInputListener;
class IKVUnit;

constexpr KVInterfaceId IID_IKVInput = MakeId(0x0024904E, 0xF642BD10);

struct InputState {
    int32_t x = 0;
    int32_t y = 0;
};

class IKVInput : public virtual IKVUnknown {
public:
    // Adds the mask to the listener's entry, or appends an entry to the
    // normal list. 0.
    virtual int32_t AddListener(uint32_t mask, IKVInputListener* listener) = 0;
    // 0, or 4 when the listener has no entry.
    virtual int32_t RemoveListener(IKVInputListener* listener) = 0;
    virtual InputState* GetInputState() = 0;
    // While a pointer or touch event is delivered: the camera its position
    // is seen through (IKVInputScene::CameraAt, the nearest when no
    // viewport holds it), the one a listener's point test takes, and the
    // one every game point a script asks about meanwhile is seen through
    // (KVSceneManager::FindCamera); null outside a delivery, or without
    // an active camera (the scene's choice then).
    virtual IKVUnit* GetEventCamera() = 0;
    // While a pointer or touch event is delivered: whether a viewport holds
    // its position (IKVInputScene::IsInView); when none does, the point is
    // inside no unit. True outside a delivery.
    virtual bool IsEventInView() = 0;
    // The pointer's last device position as the screen stands now: true,
    // its game point and the camera it is seen through (null without an
    // active camera), when a viewport holds it; false when none does or
    // the pointer was never seen.
    virtual bool GetPointerView(int32_t* gameX, int32_t* gameY, IKVUnit** camera) = 0;

protected:
    virtual ~IKVInput() = default;
};

} // namespace kvl

#pragma once
// Script events that the media modules send to a unit they were given by
// index: the unit is looked up in the unit factory's table when the event
// is due, so a unit closed in the meantime gets nothing (KVEventUnit).
#include <cstdint>

namespace kvl {

class IKVUnit;
class IKVUnitRef;

// Calls the unit's script function of that name without arguments; false
// when no unit is at the index.
bool RaiseUnitEvent(int32_t unitIndex, const char* functionName);

// A unit a script named for an event due later. It lets go of the unit when
// the unit closes, so that a unit made later at the same index is never
// taken for it: the event then reaches no one.
class KVEventUnit {
public:
    KVEventUnit() = default;
    // The unit at that index (-1: none).
    explicit KVEventUnit(int32_t unitIndex);
    KVEventUnit(const KVEventUnit& other);
    KVEventUnit& operator=(const KVEventUnit& other);
    ~KVEventUnit();

    // The unit's index while it lives, else -1.
    int32_t Index() const;
    // RaiseUnitEvent on the unit while it lives; false when it is gone.
    bool Raise(const char* functionName) const;

private:
    IKVUnitRef* m_ref = nullptr;
};

// An event of a unit with a "UnitNotify" attribute (sound units, external
// types): raised without arguments on the unit that `notify` names when it
// names a live unit, else on the host itself.
void RaiseNotifyEvent(IKVUnit* host, IKVUnitRef* notify, const char* functionName);

} // namespace kvl

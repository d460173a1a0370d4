#pragma once
// An ordered array of unit references: the Children of a unit and the value
// of every unit-array attribute. Each element owns one count of its
// reference and knows the slot it lies in; the array knows the unit and the
// attribute that hold it. Elements leave near either end cheaply (the
// children of a closing level leave one after another, first to last), so
// each one is told its slot, which the array turns into its position.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../kernel/KVGapVector.h"

namespace kvl {

class IKVUnitRef;

class KVUnitRefArray {
public:
    KVUnitRefArray() = default;
    ~KVUnitRefArray();
    KVUnitRefArray(const KVUnitRefArray&) = delete;
    KVUnitRefArray& operator=(const KVUnitRefArray&) = delete;

    void SetOwner(int32_t ownerUnit, uint64_t attributeId) {
        m_owner = ownerUnit;
        m_attributeId = attributeId;
    }
    int32_t GetOwner() const { return m_owner; }
    const uint64_t* GetAttributeId() const { return &m_attributeId; }

    size_t Size() const { return m_refs.size() - m_front; }
    bool Empty() const { return m_refs.size() == m_front; }
    IKVUnitRef* At(size_t position) const { return position < Size() ? m_refs[m_front + position] : nullptr; }
    // The position of the element in the slot a reference was told, or -1.
    int32_t PositionOfSlot(int32_t slot) const {
        return slot >= int32_t(m_front) && size_t(slot) < m_refs.size() ? slot - int32_t(m_front) : -1;
    }

    // Takes over one count of the reference and tells it its slot.
    void Append(IKVUnitRef* ref);
    // Releases the element at that position; later elements follow it
    // (those that move are told their new slots).
    void RemoveAt(size_t position);
    // Removes the reference when it still lies in the slot it was told.
    void Remove(IKVUnitRef* ref, int32_t slot);
    // Releases every element, last first.
    void ReleaseAll();
    // Makes this array hold clones of every reference of the source, with
    // the source's owner.
    void CloneFrom(const KVUnitRefArray& source);

private:
    // The elements lie from m_front on (KVGapVector.h); the room before it
    // is left by removals at the front. Kept apart so that the array stays
    // as small as a plain vector and its owner: every unit holds two.
    std::vector<IKVUnitRef*> m_refs;
    uint32_t m_front = 0;
    int32_t m_owner = -1;
    uint64_t m_attributeId = 0;
};

} // namespace kvl

#pragma once
// An ordered array of unit references: the Children of a unit and the value
// of every unit-array attribute. Each element owns one count of its
// reference and knows the slot it lies in; the array knows the unit and the
// attribute that hold it. Elements leave from anywhere in constant time,
// amortised: the children of a closing level leave one after another, and a
// game closes the bullets under one parent in whatever order they hit.
//
// Layout (the rule every member keeps):
// - m_refs[m_front, end) holds the elements in order, with m_holes null
//   entries among them: holes left by removals from the middle. A removal
//   near either end moves the few elements on that side instead
//   (KVGapVector.h), leaving room before m_front. Neither the first nor the
//   last entry of the range is a hole, so an array without elements holds
//   no holes.
// - Every element was told the slot (index into m_refs) it lies in, so that
//   Remove(ref, slot) finds it without a search.
// - A positional read (At, PositionOfSlot) first closes every hole at once,
//   telling each moved element its new slot: a run of removals costs one
//   pass. Size and Empty need no pass. Holes are also closed once they are
//   as many as the elements, so that they never hold more room than that.
#include <cstddef>
#include <cstdint>
#include <vector>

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

    size_t Size() const { return m_refs.size() - m_front - m_holes; }
    bool Empty() const { return m_refs.size() == m_front; }
    IKVUnitRef* At(size_t position) const {
        if (position >= Size()) return nullptr;
        if (m_holes) CloseHoles(0);
        return m_refs[m_front + position];
    }
    // The position of the element in the slot a reference was told, or -1.
    int32_t PositionOfSlot(int32_t slot) const;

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
    // Releases the element in that slot (one that holds an element).
    void RemoveSlot(size_t slot);
    // Drops the holes at either end of the elements.
    void TrimEnds();
    // Closes every hole, the room at the front too, telling moved elements
    // their new slots; returns the new slot of the element that lay in
    // `follow`. Readers close holes too, hence const.
    size_t CloseHoles(size_t follow) const;

    // Kept apart rather than in a KVGapVector so that the array stays small:
    // every unit holds two. Mutable: a reader closes the holes.
    mutable std::vector<IKVUnitRef*> m_refs;
    mutable uint32_t m_front = 0;
    mutable uint32_t m_holes = 0;
    int32_t m_owner = -1;
    uint64_t m_attributeId = 0;
};

} // namespace kvl

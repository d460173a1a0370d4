#include "KVUnitRefArray.h"

#include <algorithm>

#include "../kernel/KVGapVector.h"
#include "IKVUnitRef.h"
#include "KVUnitFactory.h"

namespace kvl {

namespace {

// A removal this close to either end moves the elements on that side
// rather than leaving a hole: a list emptied from one end, with reads in
// between, never closes holes.
constexpr size_t kShiftUpTo = 8;
// Holes are closed on removal once there are at least this many and at
// least as many as elements.
constexpr size_t kCloseFrom = 16;

} // namespace

KVUnitRefArray::~KVUnitRefArray() { ReleaseAll(); }

int32_t KVUnitRefArray::PositionOfSlot(int32_t slot) const {
    if (slot < int32_t(m_front) || size_t(slot) >= m_refs.size() || !m_refs[size_t(slot)]) return -1;
    size_t at = size_t(slot);
    if (m_holes) at = CloseHoles(at);
    return int32_t(at - m_front);
}

void KVUnitRefArray::Append(IKVUnitRef* ref) {
    if (!ref) return;
    m_refs.push_back(ref);
    ref->SetArraySlot(this, int32_t(m_refs.size() - 1));
}

void KVUnitRefArray::RemoveAt(size_t position) {
    if (position >= Size()) return;
    if (m_holes) CloseHoles(0);
    RemoveSlot(m_front + position);
}

void KVUnitRefArray::Remove(IKVUnitRef* ref, int32_t slot) {
    if (ref && slot >= int32_t(m_front) && size_t(slot) < m_refs.size() && m_refs[size_t(slot)] == ref)
        RemoveSlot(size_t(slot));
}

void KVUnitRefArray::RemoveSlot(size_t slot) {
    IKVUnitRef* ref = m_refs[slot];
    const size_t before = slot - m_front;
    const size_t after = m_refs.size() - 1 - slot;
    if (std::min(before, after) <= kShiftUpTo) {
        GapErase(m_refs, m_front, before, [this](IKVUnitRef* moved, size_t to) {
            if (moved) moved->SetArraySlot(this, int32_t(to));
        });
        TrimEnds();
    } else {
        m_refs[slot] = nullptr;
        ++m_holes;
        if (m_holes >= kCloseFrom && m_holes >= Size()) CloseHoles(0);
    }
    // A reference that lives on elsewhere must not remove itself from this
    // array later.
    ref->SetArraySlot(nullptr, -1);
    ref->Release();
}

void KVUnitRefArray::TrimEnds() {
    while (m_holes && m_front < m_refs.size() && !m_refs[m_front]) {
        ++m_front;
        --m_holes;
    }
    while (m_holes && !m_refs.empty() && !m_refs.back()) {
        m_refs.pop_back();
        --m_holes;
    }
    if (m_front == m_refs.size()) {
        m_refs.clear();
        m_front = 0;
    }
}

size_t KVUnitRefArray::CloseHoles(size_t follow) const {
    auto* self = const_cast<KVUnitRefArray*>(this);
    size_t to = 0;
    size_t followed = follow;
    for (size_t from = m_front; from < m_refs.size(); ++from) {
        IKVUnitRef* ref = m_refs[from];
        if (!ref) continue;
        if (from == follow) followed = to;
        if (from != to) {
            m_refs[to] = ref;
            ref->SetArraySlot(self, int32_t(to));
        }
        ++to;
    }
    m_refs.resize(to);
    m_front = 0;
    m_holes = 0;
    return followed;
}

void KVUnitRefArray::ReleaseAll() {
    while (!Empty()) RemoveSlot(m_refs.size() - 1);
}

void KVUnitRefArray::CloneFrom(const KVUnitRefArray& source) {
    if (&source == this) return;
    ReleaseAll();
    m_owner = source.m_owner;
    m_attributeId = source.m_attributeId;
    KVUnitFactory* factory = KVUnitFactory::Instance();
    for (size_t i = 0; i < source.Size(); ++i) {
        IKVUnitRef* ref = source.At(i);
        IKVUnitRef* copy = factory ? factory->MakeUnitRef(m_owner, &m_attributeId) : nullptr;
        if (!copy) continue;
        copy->SetIndex(ref->GetIndex());
        Append(copy);
    }
}

} // namespace kvl

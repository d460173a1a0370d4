#include "KVUnitRefArray.h"
#include "IKVUnitRef.h"
#include "KVUnitFactory.h"

namespace kvl {

KVUnitRefArray::~KVUnitRefArray() { ReleaseAll(); }

void KVUnitRefArray::Append(IKVUnitRef* ref) {
    if (!ref) return;
    m_refs.push_back(ref);
    ref->SetArraySlot(this, int32_t(m_refs.size() - 1));
}

void KVUnitRefArray::RemoveAt(size_t position) {
    if (position >= Size()) return;
    IKVUnitRef* ref = m_refs[m_front + position];
    GapErase(m_refs, m_front, position,
             [this](IKVUnitRef* moved, size_t slot) { moved->SetArraySlot(this, int32_t(slot)); });
    // A reference that lives on elsewhere must not remove itself from this
    // array later.
    ref->SetArraySlot(nullptr, -1);
    ref->Release();
}

void KVUnitRefArray::Remove(IKVUnitRef* ref, int32_t slot) {
    const int32_t position = PositionOfSlot(slot);
    if (position >= 0 && At(size_t(position)) == ref) RemoveAt(size_t(position));
}

void KVUnitRefArray::ReleaseAll() {
    while (!Empty()) RemoveAt(Size() - 1);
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

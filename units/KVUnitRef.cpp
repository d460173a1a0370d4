/*
 * A counted reference to a unit by index. While it points at a unit, it listens to that unit and
 * keeps the unit's uid for links. It passes drops and changes to its owner only while the owner
 * still sits at its recorded index. Repoint is the path that changes the index: it unregisters,
 * adjusts the static counters for Layer and RenderTarget attributes, registers again, and leaves
 * its array when it points nowhere.
 */
#include "KVUnitRef.h"
#include "IKVUnit.h"
#include "KVUnit.h"
#include "KVUnitDisplay2D.h"
#include "KVUnitDisplay3D.h"
#include "KVUnitFactory.h"
#include "KVUnitRefArray.h"

namespace kvl {

std::atomic<int32_t> KVUnitRef::s_aimed[2];

void KVUnitRef::CountAimed(uint64_t attributeId, int32_t change) {
    if (attributeId == KVUnit::kLayerId)
        s_aimed[kLayers].fetch_add(change, std::memory_order_relaxed);
    else if (attributeId == KVUnitDisplay2D::kRenderTargetId || attributeId == KVUnitDisplay3D::kRenderTargetId)
        s_aimed[kRenderTargets].fetch_add(change, std::memory_order_relaxed);
}

KVUnitRef::KVUnitRef(IKVUnit* owner, uint64_t attributeId) : m_attributeId(attributeId) { Init(owner, nullptr); }

KVUnitRef::~KVUnitRef() {
    Unregister();
    // A reference destroyed while pointing at a unit takes its count back, so AnyAimed does not
    // stay true for it.
    if (m_index != -1) CountAimed(m_attributeId, -1);
}

void KVUnitRef::Init(IKVUnit* owner, const uint64_t* attributeId) {
    m_owner = owner;
    m_ownerIndex = owner ? owner->GetIndex() : -1;
    // Moves an aimed reference's count from its old attribute to the new one; a reference at -1
    // counts for neither.
    if (attributeId && *attributeId != m_attributeId && m_index != -1) {
        CountAimed(m_attributeId, -1);
        CountAimed(*attributeId, 1);
    }
    if (attributeId) m_attributeId = *attributeId;
}

KVUnit* KVUnitRef::LiveOwner() {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    IKVUnit* unit = factory && m_owner ? factory->GetUnit(m_ownerIndex) : nullptr;
    // The factory's unit at the recorded index must be the same object as m_owner; otherwise the
    // owner is treated as gone.
    return unit && unit == m_owner ? unit->GetUnit() : nullptr;
}

int32_t KVUnitRef::QueryInterface(const KVInterfaceId& id, void** out) {
    if (id == IID_KVUnitRef) return AnswerInterface(static_cast<IKVUnitRef*>(this), out);
    if (out) *out = nullptr;
    return KV_NOT_SUPPORTED;
}

int32_t KVUnitRef::Release() {
    int32_t left = --m_refCount;
    // The destructor is private, so deletion goes only through the last Release.
    if (left == 0) delete this;
    return left;
}

IKVUnitRef* KVUnitRef::Clone() {
    KVUnitRef* copy = new KVUnitRef(m_owner, m_attributeId);
    // The copy gets its index through SetIndex, so it registers as a listener and is counted on
    // its own.
    copy->SetIndex(m_index);
    return copy;
}

void KVUnitRef::Unregister() {
    if (!m_registered) return;
    KVUnitFactory* factory = KVUnitFactory::Instance();
    if (factory && factory->IsValidUnit(m_index))
        if (IKVUnit* unit = factory->GetUnit(m_index)) unit->RemoveListener(this);
    m_registered = false;
}

void KVUnitRef::Repoint(int32_t index, bool force) {
    if (index == m_index && !force) return;
    Unregister();
    // The counter moves only between -1 and an index: 5 to 7 leaves it, 5 to -1 subtracts one, -1
    // to 5 adds one.
    if ((m_index != -1) != (index != -1)) CountAimed(m_attributeId, index != -1 ? 1 : -1);
    m_index = index;
    KVUnitFactory* factory = KVUnitFactory::Instance();
    // An index that names no unit keeps no uid: a stale one would be
    // stored as a link to the former target.
    m_uid = 0;
    if (IKVUnit* unit = factory && index != -1 ? factory->GetUnit(index) : nullptr) {
        unit->AddListener(this);
        m_uid = unit->GetUnit()->GetUid();
    }
    m_registered = true;
    // An array element that points nowhere leaves its array; that may be
    // the last count of this reference, so nothing is touched afterwards.
    if (m_index == -1 && m_array) m_array->Remove(this, m_slot);
}

int32_t KVUnitRef::GetArrayPosition() const { return m_array ? m_array->PositionOfSlot(m_slot) : -1; }

int32_t KVUnitRef::RegisterLink(const uint64_t* uid) {
    m_uid = uid ? *uid : 0;
    // A uid of 0 names no unit, so no pending link is queued.
    if (m_uid == 0) return KV_OK;
    if (KVUnitFactory* factory = KVUnitFactory::Instance()) factory->AddPendingLink(this);
    return KV_OK;
}

int32_t KVUnitRef::UnlinkUnit(IKVUnit* unit, int32_t code) {
    (void)unit;
    (void)code;
    // Repoint may remove this reference from its array, which releases one count; holding a count
    // keeps the object alive for the owner's notice.
    Retain();
    Repoint(-1, false);
    if (KVUnit* owner = LiveOwner()) owner->OnReferenceDropped(this);
    Release();
    return KV_OK;
}

int32_t KVUnitRef::OnUnitChanged(IKVUnit* unit, int32_t code) {
    (void)unit;
    (void)code;
    if (KVUnit* owner = LiveOwner()) owner->OnReferenceChanged(this);
    return KV_OK;
}

} // namespace kvl

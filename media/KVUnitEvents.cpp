/*
 * Raises script events on units named by index, and looks each unit up in the unit factory at the
 * moment the event fires instead of keeping a unit pointer. RaiseUnitEvent sends a call with no
 * arguments through the Lua binding's CallEvent. KVEventUnit holds a reference-counted unit ref
 * whose index is read again on each Raise, and its copies share that one ref. RaiseNotifyEvent
 * calls the script function directly on a unit, with no Lua call record.
 */
#include "KVUnitEvents.h"

#include "../KVLua/IKVLua.h"
#include "../kernel/KVCore.h"
#include "../units/IKVUnit.h"
#include "../units/IKVUnitFactory.h"
#include "../units/IKVUnitRef.h"

namespace kvl {

bool RaiseUnitEvent(int32_t unitIndex, const char* functionName) {
    if (unitIndex < 0) return false;
    IKVUnitFactory* factory = QueryCoreInterface<IKVUnitFactory>(IID_IKVUnitFactory);
    if (!factory || !factory->IsValidUnit(unitIndex)) return false;
    IKVUnit* unit = factory->GetUnit(unitIndex);
    IKVLua* lua = GetLuaBinding();
    if (!unit || !lua) return false;
    EventCall call;
    call.unit = unit;
    call.functionName = functionName;
    call.argumentCount = 0;
    lua->CallEvent(&call);
    return true;
}

KVEventUnit::KVEventUnit(int32_t unitIndex) {
    if (unitIndex < 0) return;
    IKVUnitFactory* factory = QueryCoreInterface<IKVUnitFactory>(IID_IKVUnitFactory);
    if (!factory || !factory->IsValidUnit(unitIndex)) return;
    // The ref is made empty and then pointed at the unit, so Index returns -1 whenever the ref
    // reports no unit.
    m_ref = factory->MakeUnitRef(-1, nullptr);
    if (m_ref) m_ref->SetIndex(unitIndex);
}

KVEventUnit::KVEventUnit(const KVEventUnit& other) : m_ref(other.m_ref) {
    if (m_ref) m_ref->Retain();
}

// Retaining the other ref before releasing this one means self-assignment never drops the last
// reference in between.
KVEventUnit& KVEventUnit::operator=(const KVEventUnit& other) {
    if (other.m_ref) other.m_ref->Retain();
    if (m_ref) m_ref->Release();
    m_ref = other.m_ref;
    return *this;
}

KVEventUnit::~KVEventUnit() {
    if (m_ref) m_ref->Release();
}

int32_t KVEventUnit::Index() const { return m_ref ? m_ref->GetIndex() : -1; }

bool KVEventUnit::Raise(const char* functionName) const { return RaiseUnitEvent(Index(), functionName); }

void RaiseNotifyEvent(IKVUnit* host, IKVUnitRef* notify, const char* functionName) {
    IKVUnit* target = host;
    const int32_t index = notify ? notify->GetIndex() : -1;
    if (index != -1) {
        // A target that went away leaves the event with the host.
        IKVUnitFactory* factory = QueryCoreInterface<IKVUnitFactory>(IID_IKVUnitFactory);
        // When the factory is missing or has no unit at the index, the host keeps the event.
        if (IKVUnit* named = factory ? factory->GetUnit(index) : nullptr) target = named;
    }
    if (target) target->CallScriptFunction(functionName, 0, 0, nullptr, nullptr);
}

} // namespace kvl

// Units and their scripts: the script flag, the binding of a unit to the
// script table of its name, and what the script binding asks of units.
#include "../KVLua/KVLua.h"
#include "IKVUnitRef.h"
#include "KVAttributeManipulator.h"
#include "KVUnit.h"
#include "KVUnitFactory.h"

namespace kvl {

namespace {

bool GlobalDefined(const std::string& name) {
    KVLua* lua = KVLua::Instance();
    // False without a Lua instance or for an empty name, so a unit with no name is never scripted
    // through its name.
    return lua && !name.empty() && lua->IsGlobalDefined(name.c_str());
}

void SetScripted(KVUnit* unit, bool scripted) {
    uint32_t flags = unit->GetFlags();
    // Only the scripted bit changes; every other flag is kept.
    unit->SetFlags(scripted ? flags | KVUNIT_SCRIPTED : flags & ~uint32_t(KVUNIT_SCRIPTED));
}

} // namespace

void KVUnitFactory::UpdateScriptFlag(KVUnit* unit) {
    if (!unit) return;
    // The lookups below may run a script's finalizer (any Lua allocation
    // may), which may close or rename the unit: held, with its texts copied.
    KVUnitHold hold(unit);
    const KVUnitClass* record = GetClass(unit->GetClassIndex());
    const std::string name = unit->GetName();
    const std::string alias = unit->GetAliasName();
    KVLua* lua = KVLua::Instance();
    // The sources are checked in this order: the class's scripted mark, a global named like the
    // unit, then an aside namespace kept for the unit's index.
    bool scripted = (record && record->scripted) || GlobalDefined(name) ||
                    (lua && lua->HasAsideNamespace(unit->GetIndex()));
    // The alias is tried only when nothing above matched. For example, unit "Door01" with alias
    // "Door" counts as scripted if a global "Door" exists, or if the unit found by the name "Door"
    // has a scripted class.
    if (!scripted && !alias.empty()) {
        IKVUnit* named = nullptr;
        scripted = GlobalDefined(alias) || (FindUnitByName(alias, nullptr, &named) == KV_OK && named &&
                                            GetClass(named->GetClassIndex()) &&
                                            GetClass(named->GetClassIndex())->scripted);
    }
    SetScripted(unit, scripted);
}

void KVUnitFactory::BindScripts(KVUnit* unit) {
    // The one rule of the flag: handlers kept only in the alias's namespace
    // count from the unit's first event on.
    KVUnitHold hold(unit);  // as in UpdateScriptFlag
    // The flag is set before the binding, and the binding is updated only when a global of the
    // unit's own name exists.
    UpdateScriptFlag(unit);
    if (GlobalDefined(unit->GetName()))
        if (KVLua* lua = KVLua::Instance()) lua->UpdateUnitBinding(unit);
}

void KVUnitFactory::RebindScripts() {
    // Class marks are recomputed first, because UpdateScriptFlag reads record->scripted for each
    // unit rebound below.
    for (KVUnitClass& record : m_classes) record.scripted = GlobalDefined(record.name);
    for (int32_t index : LiveIndices())
        if (IKVUnit* unit = GetUnit(index)) BindScripts(unit->GetUnit());
}

int32_t KVUnitFactory::GetUnitIndex(IKVUnit* unit) { return unit ? unit->GetIndex() : -1; }

// Reads only the stored flag, with no Lua lookup. The answer stays as it is until UpdateScriptFlag
// runs again.
bool KVUnitFactory::HasScript(IKVUnit* unit) { return unit && (unit->GetFlags() & KVUNIT_SCRIPTED); }

void KVUnitFactory::OnScriptTableAdopted(IKVUnit* unit) {
    if (!unit) return;
    // The flag last: its lookups may end a unit that a finalizer closed.
    unit->GetUnit()->AskForUpdateAgain();
    UpdateScriptFlag(unit->GetUnit());
}

IKVUnit* KVUnitFactory::FindDelegate(IKVUnit* unit, const char* functionName) {
    const int32_t delegate = unit ? unit->GetUnit()->FindDelegate(functionName) : -1;
    // A negative delegate index, or one whose slot is empty, gives null.
    return delegate < 0 ? nullptr : GetUnit(delegate);
}

namespace {
// A static empty string, so the reference-returning getters below have something to return for a
// null unit or class.
const std::string kNoText;
} // namespace

const std::string& KVUnitFactory::GetUnitName(IKVUnit* unit) { return unit ? unit->GetName() : kNoText; }

const std::string& KVUnitFactory::GetAliasName(IKVUnit* unit) {
    return unit ? unit->GetUnit()->GetAliasName() : kNoText;
}

const std::string& KVUnitFactory::GetClassName(IKVUnit* unit) {
    const KVUnitClass* record = unit ? GetClass(unit->GetClassIndex()) : nullptr;
    return record ? record->name : kNoText;
}

void KVUnitFactory::RetainUnit(IKVUnit* unit) {
    if (unit) unit->Retain();
}

void KVUnitFactory::ReleaseUnit(IKVUnit* unit) {
    if (unit) unit->Release();
}

bool KVUnitFactory::IsEffectivelyEnabled(IKVUnit* unit) { return unit && unit->IsEnabled(); }

int32_t KVUnitFactory::FindUnitIndex(const char* name, const char* className) {
    IKVUnit* unit = nullptr;
    // Answers -1 for a null name or no match. Otherwise it prefers units the same way
    // FindUnitByName does.
    if (!name || FindUnitByName(name, className, &unit) != KV_OK || !unit) return -1;
    return unit->GetIndex();
}

void* KVUnitFactory::GetExtraData(IKVUnit* unit) { return unit ? unit->GetExtraData() : nullptr; }

int32_t KVUnitFactory::GetUnitClass(IKVUnit* unit) { return unit ? unit->GetClassIndex() : -1; }

const char* KVUnitFactory::GetClassNameAt(int32_t classIndex) {
    const KVUnitClass* record = GetClass(classIndex);
    // The pointer lives as long as the class record's name is not changed.
    return record ? record->name.c_str() : nullptr;
}

int32_t KVUnitFactory::GetBaseClass(int32_t classIndex) {
    const KVUnitClass* record = GetClass(classIndex);
    return record ? record->baseClass : -1;
}

int32_t KVUnitFactory::FindParameter(IKVUnit* unit, const char* name) {
    // Answers -1 for a null unit, a null name, or a unit without a parameter table.
    KVUnitParameters* table = unit && name ? unit->GetUnit()->GetParameters() : nullptr;
    return table ? table->Find(name) : -1;
}

namespace {

KVUnitParameter* ParameterAt(KVUnitFactory* factory, int32_t unitIndex, int32_t position, IKVUnit** outUnit) {
    IKVUnit* unit = factory->GetUnit(unitIndex);
    KVUnitParameters* table = unit ? unit->GetUnit()->GetParameters() : nullptr;
    // Hands out the unit even when it has no parameter table, so callers get it either way.
    if (outUnit) *outUnit = unit;
    return table ? table->At(position) : nullptr;
}

} // namespace

bool KVUnitFactory::GetParameter(int32_t unitIndex, int32_t position, KVScriptParameter* out) {
    KVUnitParameter* entry = ParameterAt(this, unitIndex, position, nullptr);
    if (!entry || !out) return false;
    out->kind = int32_t(entry->kind);
    out->count = int32_t(entry->values.size());
    // Points into the entry's vector, so it is valid only until that vector changes. An empty
    // entry gives null with a count of 0.
    out->values = entry->values.empty() ? nullptr : entry->values.data();
    return true;
}

void KVUnitFactory::NotifyParameterChanged(int32_t unitIndex, int32_t position) {
    IKVUnit* unit = nullptr;
    KVUnitParameter* entry = ParameterAt(this, unitIndex, position, &unit);
    // Nothing is called for an entry without a change callback.
    if (entry && entry->changed) entry->changed(unit, entry->user);
}

KVUnitRefArray* KVUnitFactory::FindUnitArray(int32_t owner, uint64_t attributeId, int32_t* outPosition) {
    IKVUnit* unit = GetUnit(owner);
    if (!unit) return nullptr;
    int32_t position = FindAttributePosition(unit->GetClassIndex(), attributeId);
    // The position is written even when no unit-array holder exists there.
    if (outPosition) *outPosition = position;
    return static_cast<KVUnitRefArray*>(GetHolderAt(owner, position, KVATTR_ARRAY_UNIT));
}

int32_t KVUnitFactory::GetUnitArraySize(int32_t owner, uint64_t attributeId) {
    KVUnitRefArray* array = FindUnitArray(owner, attributeId);
    // -1 means there is no such array, which is distinct from an empty one of size 0.
    return array ? int32_t(array->Size()) : -1;
}

int32_t KVUnitFactory::GetUnitArrayElement(int32_t owner, uint64_t attributeId, int32_t position) {
    // A negative position answers -1 before any lookup.
    KVUnitRefArray* array = position >= 0 ? FindUnitArray(owner, attributeId) : nullptr;
    IKVUnitRef* ref = array ? array->At(size_t(position)) : nullptr;
    return ref ? ref->GetIndex() : -1;
}

int32_t KVUnitFactory::SetUnitArrayElement(int32_t owner, uint64_t attributeId, int32_t position, int32_t unitIndex) {
    int32_t attribute = -1;
    KVUnitRefArray* array = position >= 0 ? FindUnitArray(owner, attributeId, &attribute) : nullptr;
    if (!array) return KV_INVALID;
    // The edit goes to a copy, which is then written back through SetAttributeElement, so the
    // array changes through the attribute's own set path.
    KVUnitRefArray copy;
    copy.CloneFrom(*array);
    copy.SetOwner(owner, attributeId);
    if (IsValidUnit(unitIndex)) {
        while (copy.Size() <= size_t(position)) copy.Append(MakeUnitRef(owner, &attributeId));
        if (IKVUnitRef* ref = copy.At(size_t(position))) ref->SetIndex(unitIndex);
    } else {
        // An invalid unit index removes the element instead of storing it.
        copy.RemoveAt(size_t(position));
    }
    int32_t result = SetAttributeElement(owner, attribute, 0, &copy);
    // The copy's references are released whatever SetAttributeElement answered.
    copy.ReleaseAll();
    return result;
}

} // namespace kvl

// Where attribute values live for a unit, how a write reaches them (directly
// or through a staging copy and the setter), and the value boxes of the
// storage-kind-2 attributes.
#include <cstring>

#include "../KVLua/KVLua.h"
#include "../kernel/KVCore.h"
#include "../kernel/KVFormat.h"
#include "IKVAttributeLua.h"
#include "KVAttributeManipulator.h"
#include "KVUnit.h"
#include "KVUnitFactory.h"

namespace kvl {

namespace {

// Where the stored value of an attribute without a getter lies, or null.
inline void* StoredHolder(KVUnit* unit, const KVAttributeDesc& desc) {
    // Each storage kind reads desc.offset its own way: as a byte offset into the unit, as a byte
    // offset into the extra data, or as an index into the unit's component boxes.
    switch (desc.storageKind) {
    case KVSTORE_UNIT:
        // Offsets count from the start of the base unit, the first base of
        // every unit class.
        return reinterpret_cast<uint8_t*>(unit) + desc.offset;
    case KVSTORE_EXTRA:
        // A unit without extra data has no holder for its extra attributes, so the caller gets
        // null rather than an offset from null.
        if (void* extra = unit->GetExtraData()) return static_cast<uint8_t*>(extra) + desc.offset;
        return nullptr;
    case KVSTORE_COMPONENT: {
        auto& components = unit->GetComponents();
        // For component attributes the offset is the component number that AddAttribute assigned.
        // It must fall inside the unit's box list and the box must exist; the value is whatever
        // that box hands back.
        if (desc.offset >= 0 && size_t(desc.offset) < components.size() && components[size_t(desc.offset)])
            return components[size_t(desc.offset)]->GetValue();
        return nullptr;
    }
    default:
        return nullptr;
    }
}

} // namespace

// An attribute with a getter reports KV_OK yet leaves *out untouched. Callers therefore set their
// holder to null first and treat a null holder as nothing to read or write. Only a stored
// attribute with no storage gives KV_NO_HOLDER.
int32_t KVUnitFactory::GetHolder(KVUnit* unit, const KVAttributeDesc& desc, void** out) {
    if (desc.getter) return KV_OK;
    void* holder = StoredHolder(unit, desc);
    if (!holder) return KV_NO_HOLDER;
    if (out) *out = holder;
    return KV_OK;
}

// Returns null unless the unit index is valid, the position names an attribute of the unit's
// class, that attribute's type code equals typeCode, and the value is stored. Only then can the
// caller cast the pointer to the type it asked for.
void* KVUnitFactory::GetHolderAt(int32_t unitIndex, int32_t position, int32_t typeCode) {
    if (!IsValidUnit(unitIndex)) return nullptr;
    KVUnit* unit = GetUnit(unitIndex)->GetUnit();
    const KVAttributeDesc* desc = GetAttribute(unit->GetClassIndex(), position);
    void* holder = nullptr;
    if (!desc || desc->typeCode != typeCode || GetHolder(unit, *desc, &holder) != KV_OK) return nullptr;
    return holder;
}

// Unlike GetHolder, an attribute with a getter fails here with KV_NO_HOLDER. When the attribute
// has a setter and a manipulator, the caller writes into a clone instead of the stored value. It
// must then hand that clone to EndWrite with the same descriptor.
int32_t KVUnitFactory::GetWriteHolder(KVUnit* unit, const KVAttributeDesc& desc, void** out) {
    void* holder = nullptr;
    int32_t result = GetHolder(unit, desc, &holder);
    // A KV_OK with a null holder can only be the getter case, so it is turned into KV_NO_HOLDER.
    if (result != KV_OK || !holder) return result == KV_OK ? KV_NO_HOLDER : result;
    if (desc.setter && desc.manipulator) holder = desc.manipulator->Clone(holder);
    if (out) *out = holder;
    return KV_OK;
}

void KVUnitFactory::EndWrite(KVUnit* unit, const KVAttributeDesc& desc, void* holder) {
    (void)unit;
    // Frees under exactly the condition GetWriteHolder cloned under, so a holder that is the
    // stored value itself is left alone.
    if (desc.setter && desc.manipulator && holder) desc.manipulator->Free(holder);
}

// The set paths in this file use this staging form of GetWriteHolder. The copy is staged into the
// caller's KVStagingCopy, so nothing is freed afterwards, but the holder is used only while that
// staging object lives. out must not be null.
inline int32_t KVUnitFactory::BeginWrite(KVUnit* unit, const KVAttributeDesc& desc, KVStagingCopy* staging,
                                        void** out) {
    void* holder = desc.getter ? nullptr : StoredHolder(unit, desc);
    if (!holder) return KV_NO_HOLDER;
    if (desc.setter && desc.manipulator) holder = desc.manipulator->Stage(holder, staging);
    *out = holder;
    return KV_OK;
}

// The read hook gets the unit or its extra data, matching where the value lies; component and
// other storage kinds get no hook call.
void KVUnitFactory::PrepareRead(KVUnit* unit, const KVAttributeDesc& desc) {
    if (!desc.readHook) return;
    if (desc.storageKind == KVSTORE_UNIT)
        desc.readHook(unit);
    else if (desc.storageKind == KVSTORE_EXTRA)
        desc.readHook(unit->GetExtraData());
}

// Component values live in their boxes and count as written. With a setter, the setter receives
// the unit, the holder and the current m_reason, and its result is returned. Without one the value
// was written in place, and only the changed hook hears of it.
int32_t KVUnitFactory::ApplyAttribute(KVUnit* unit, const KVAttributeDesc& desc, void* holder) {
    if (desc.storageKind == KVSTORE_COMPONENT) return KV_OK;
    if (desc.setter) return desc.setter(unit, holder, m_reason);
    if (desc.changedHook) {
        if (desc.storageKind == KVSTORE_UNIT)
            desc.changedHook(unit);
        else if (desc.storageKind == KVSTORE_EXTRA)
            desc.changedHook(unit->GetExtraData());
    }
    return KV_OK;
}

// Writes one raw element through the manipulator, and the staging object stays alive until
// ApplyAttribute has run. Failures before the write return KV_INVALID, KV_NOT_FOUND or
// BeginWrite's code. After the write the setter's result is not passed on.
int32_t KVUnitFactory::SetAttributeElement(int32_t unitIndex, int32_t position, int32_t element, const void* value) {
    if (!IsValidUnit(unitIndex)) return KV_INVALID;
    KVUnit* unit = GetUnit(unitIndex)->GetUnit();
    const KVAttributeDesc* desc = GetAttribute(unit->GetClassIndex(), position);
    if (!desc || !desc->manipulator) return KV_NOT_FOUND;
    // The manipulator belongs to the attribute descriptor, not to one unit, so the unit it works
    // for is set before each use.
    desc->manipulator->SetUnit(unitIndex);
    KVStagingCopy staging;
    void* holder = nullptr;
    int32_t result = BeginWrite(unit, *desc, &staging, &holder);
    if (result != KV_OK) return result;
    desc->manipulator->CopyElement(holder, element, value);
    ApplyAttribute(unit, *desc, holder);
    return KV_OK;
}

// Every failure here ends quietly in KV_OK. Of the write paths in this file, only this one sends
// the values-changed notice.
int32_t KVUnitFactory::SetAttributeText(int32_t unitIndex, int32_t position, int32_t element, const std::string& text,
                                        bool byListed) {
    if (!IsValidUnit(unitIndex)) return KV_OK;
    KVUnit* unit = GetUnit(unitIndex)->GetUnit();
    if (byListed) {
        const KVUnitClass* record = GetClass(unit->GetClassIndex());
        if (!record || position < 0 || position >= record->listedCount) return KV_OK;
        // With byListed, position counts listed attributes only; listedMap of slot n holds the
        // position of the n-th listed attribute, as AddAttribute fills it.
        position = record->attributes[size_t(position)].listedMap;
    }
    const KVAttributeDesc* desc = GetAttribute(unit->GetClassIndex(), position);
    if (!desc || !desc->manipulator) return KV_OK;
    desc->manipulator->SetUnit(unitIndex);
    KVStagingCopy staging;
    void* holder = nullptr;
    if (BeginWrite(unit, *desc, &staging, &holder) != KV_OK) return KV_OK;
    desc->manipulator->ParseElement(holder, text, element);
    ApplyAttribute(unit, *desc, holder);
    if (KVCore* core = KVCore::Instance()) core->Notify(KVNOTICE_VALUES_CHANGED, unitIndex, nullptr);
    return KV_OK;
}

bool KVUnitFactory::FillNameEntry(AttributeNameEntry& entry, int32_t classIndex, const char* name) {
    KVUnitClass* record = GetClass(classIndex);
    if (!record) return false;
    auto at = record->attributeNames.Find(name);
    // An unknown name is cached as position -1, which GetAttribute turns into a null descriptor.
    // Later misses for that name reuse the entry until the generation or the slot's contents
    // change.
    const KVAttributeSlot slot = at.Empty() ? KVAttributeSlot{-1, 0} : at.Value();
    entry.generation = m_attributeGeneration;
    entry.classIndex = classIndex;
    entry.name = name;
    entry.element = slot.element;
    entry.desc = GetAttribute(classIndex, slot.position);
    return true;
}

// A name-entry slot is trusted only when it was filled under the current attribute generation, for
// this class and for exactly this name; otherwise it is refilled. Attributes without the script
// flag are hidden from scripts.
inline const KVAttributeDesc* KVUnitFactory::FindScriptAttribute(KVUnit* unit, const char* name) {
    if (!unit || !name) return nullptr;
    const int32_t classIndex = unit->GetClassIndex();
    AttributeNameEntry& entry = NameEntry(classIndex, name);
    if (entry.generation != m_attributeGeneration || entry.classIndex != classIndex ||
        std::strcmp(entry.name.c_str(), name) != 0) {
        if (!FillNameEntry(entry, classIndex, name)) return nullptr;
    }
    const KVAttributeDesc* desc = entry.desc;
    if (!desc || !desc->HasFlag(KVAF_SCRIPT)) return nullptr;
    // Shared state: the element the name picked (for example 1 for "Position_Y") is left for the
    // caller's next step, so another lookup in between would replace it.
    m_lastElement = entry.element;
    return desc;
}

// Picks the element that the preceding FindScriptAttribute left in m_lastElement. Attributes with
// a getter, and those without a manipulator, have no element holder.
inline void* KVUnitFactory::ElementHolder(KVUnit* unit, const KVAttributeDesc& desc) {
    KVAttributeManipulator* manipulator = desc.manipulator.get();
    if (desc.getter || !manipulator) return nullptr;
    manipulator->SetUnit(unit->GetIndex());
    void* holder = StoredHolder(unit, desc);
    return holder ? manipulator->ElementAt(holder, m_lastElement) : nullptr;
}

int32_t KVUnitFactory::FindAttribute(KVUnit* unit, const char* name, const KVAttributeDesc** outDesc,
                                     void** outHolder) {
    const KVAttributeDesc* desc = FindScriptAttribute(unit, name);
    // 1 rather than a KV_ code marks a name that scripts cannot see.
    if (!desc) return 1;
    if (outDesc) *outDesc = desc;
    // A write finds its holder itself.
    if (outHolder) *outHolder = ElementHolder(unit, *desc);
    return KV_OK;
}

void KVUnitFactory::PushAttributeValue(KVUnit* unit, const KVAttributeDesc& desc, void* holder) {
    IKVLua* lua = GetLuaBinding();
    if (!lua) return;
    // A computed value is pushed by type code: a real for F32, an integer for S32 and text for
    // every other type. No read hook runs for it.
    if (desc.getter) {
        KVAttributeComputed value;
        desc.getter(unit, &value);
        if (desc.typeCode == KVATTR_F32)
            lua->PushNumber(double(value.real));
        else if (desc.typeCode == KVATTR_S32)
            lua->PushInteger(value.integer);
        else
            lua->PushString(value.text.c_str());
        return;
    }
    // The read hook runs before the push so it can bring the stored value up to date; a missing
    // manipulator or holder pushes nil.
    PrepareRead(unit, desc);
    if (!desc.manipulator || !holder) {
        lua->PushNil();
        return;
    }
    desc.manipulator->SetUnit(unit->GetIndex());
    desc.manipulator->PushValue(lua, holder);
}

void KVUnitFactory::ReportReadOnly(const char* name) {
    if (IKVLua* lua = GetLuaBinding()) lua->FormatLocation(Format("Attribute {0} is read only.", name));
}

inline void KVUnitFactory::SetAttributeValue(KVUnit* unit, const KVAttributeDesc& desc, const char* name,
                                             int32_t element) {
    // A read-only attribute only raises a located script error naming it; nothing is staged or
    // applied.
    if (desc.HasFlag(KVAF_READ_ONLY)) {
        ReportReadOnly(name);
        return;
    }
    KVAttributeManipulator* manipulator = desc.manipulator.get();
    if (!manipulator) return;
    // A value read as text may allocate, and a script's finalizer run then
    // may close the unit: it is held across such a write. (Held by hand:
    // a scoped hold keeps this hot write from being inlined.)
    const bool hold = !manipulator->GetsPlainValue();
    if (hold) unit->Retain();
    manipulator->SetUnit(unit->GetIndex());
    {
        KVStagingCopy staging;
        void* holder = nullptr;
        if (BeginWrite(unit, desc, &staging, &holder) == KV_OK) {
            // The element the script named (a bit of a flags word is
            // remembered by the lookup instead).
            if (void* target = manipulator->ElementAt(holder, element)) {
                // With a binding the value is taken from it; without one, the manipulator's own
                // GetFromLua fills the target.
                if (IKVLua* lua = GetLuaBinding())
                    manipulator->GetValue(lua, target);
                else
                    manipulator->GetFromLua(target);
            }
            // Applied even when ElementAt gave no target and nothing was written.
            ApplyAttribute(unit, desc, holder);
        }
    }
    if (hold) unit->Release();
}

int32_t KVUnitFactory::PushAttributeToLua(IKVUnit* unit, const char* name) {
    // A null unit gives a null object, which FindScriptAttribute rejects, so 1 comes back.
    KVUnit* object = unit ? unit->GetUnit() : nullptr;
    const KVAttributeDesc* desc = FindScriptAttribute(object, name);
    if (!desc) return 1;
    KVAttributeManipulator* manipulator = desc->manipulator.get();
    // Attributes with a getter, and those without a manipulator, go through the general push with
    // no holder.
    if (desc->getter || !manipulator) {
        PushAttributeValue(object, *desc, nullptr);
        return KV_OK;
    }
    // PushAttributeValue's steps, with the unit's index asked once.
    const int32_t index = object->GetIndex();
    manipulator->SetUnit(index);
    void* holder = StoredHolder(object, *desc);
    // The element chosen by the lookup's name, picked as ElementHolder picks it.
    if (holder) holder = manipulator->ElementAt(holder, m_lastElement);
    IKVLua* lua = GetLuaBinding();
    if (!lua) return KV_OK;
    PrepareRead(object, *desc);
    if (!holder) {
        lua->PushNil();
        return KV_OK;
    }
    // Set again after the read hook, just as PushAttributeValue sets it only after PrepareRead.
    manipulator->SetUnit(index);
    manipulator->PushValue(lua, holder);
    return KV_OK;
}

int32_t KVUnitFactory::SetAttributeFromLua(IKVUnit* unit, const char* name) {
    KVUnit* object = unit ? unit->GetUnit() : nullptr;
    const KVAttributeDesc* desc = FindScriptAttribute(object, name);
    if (!desc) return 1;
    // The element comes from the lookup that just ran, through m_lastElement.
    SetAttributeValue(object, *desc, name, m_lastElement);
    return KV_OK;
}

// Goes by position rather than name, so there is no script-flag check, and the holder is the whole
// value rather than one element. A missing binding or attribute gives KV_NOT_FOUND, and a missing
// holder pushes nil.
int32_t KVUnitFactory::PushAttributeByIndex(KVUnit* unit, int32_t position) {
    const KVAttributeDesc* desc = unit ? GetAttribute(unit->GetClassIndex(), position) : nullptr;
    if (!GetLuaBinding() || !desc) return KV_NOT_FOUND;
    void* holder = nullptr;
    if (!desc->getter) GetHolder(unit, *desc, &holder);
    PushAttributeValue(unit, *desc, holder);
    return KV_OK;
}

int32_t KVUnitFactory::SetAttributeFromLuaByIndex(KVUnit* unit, int32_t position) {
    const KVAttributeDesc* desc = unit ? GetAttribute(unit->GetClassIndex(), position) : nullptr;
    if (!GetLuaBinding() || !desc) return KV_NOT_FOUND;
    // Element 0 is written, and the descriptor's own name is used for the read-only message.
    SetAttributeValue(unit, *desc, desc->name.c_str(), 0);
    return KV_OK;
}

// Boxes are appended in the class's component order. StoredHolder finds a box by its component
// number, so boxes and numbers line up only when the unit's list starts empty.
void KVUnitFactory::BuildAttributeLuaObjects(KVUnit* unit) {
    KVUnitClass* record = unit ? GetClass(unit->GetClassIndex()) : nullptr;
    if (!record) return;
    unit->GetComponents().reserve(unit->GetComponents().size() + record->components.size());
    for (size_t i = 0; i < record->components.size(); ++i) AddAttributeLuaObject(unit, int32_t(i));
}

void KVUnitFactory::AddAttributeLuaObject(KVUnit* unit, int32_t component) {
    KVUnitClass* record = unit ? GetClass(unit->GetClassIndex()) : nullptr;
    if (!record || component < 0 || size_t(component) >= record->components.size()) return;
    // components maps a component number to that attribute's position in the class.
    const KVAttributeDesc& desc = record->attributes[size_t(record->components[size_t(component)])];
    if (!desc.manipulator) return;
    desc.manipulator->SetUnit(unit->GetIndex());
    // NewBox runs with the manipulator set to this unit.
    unit->GetComponents().emplace_back(desc.manipulator->NewBox());
}

void KVUnitFactory::ReleaseAttributeLuaObjects(KVUnit* unit) {
    // Units whose class is unknown keep their boxes.
    if (unit && GetClass(unit->GetClassIndex())) unit->GetComponents().clear();
}

} // namespace kvl

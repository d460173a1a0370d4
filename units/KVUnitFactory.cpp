/*
 * Runs the unit factory's life cycle in phases. Init phase 0 resets the run state and connects the
 * Lua, profiler and resource hooks, and phase 1 registers the script library. Phase 2 resets
 * again, declares the Check property, binds the core's log switch and builds the class table once,
 * and phase 4 raises class init. Release phase 4 switches every unit off, drops the factory's
 * references and clears the classes. Loops that may free units walk a snapshot taken by
 * LiveIndices.
 */
#include "KVUnitFactory.h"

#include "../KVLua/KVLua.h"
#include "../kernel/IKVLog.h"
#include "../kernel/KVProfiler.h"
#include "../kernel/KVProperties.h"
#include "../kernel/KVResources.h"
#include "IKVUnitRef.h"
#include "KVAttributeManipulator.h"
#include "KVUnit.h"

namespace kvl {

namespace {

// The name of the unit at an index, for the resource manager's messages;
// the index itself when no unit holds it.
std::string UnitNameForMessages(int32_t unitIndex) {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    IKVUnit* unit = factory ? factory->GetUnit(unitIndex) : nullptr;
    return unit ? unit->GetName() : std::to_string(unitIndex);
}

bool UnitNameForProfiler(uint32_t unitIndex, std::string* name) {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    // Indices above INT32_MAX are rejected before the narrowing cast: 0x80000000, for example,
    // would otherwise become a negative index.
    IKVUnit* unit = factory && unitIndex <= uint32_t(INT32_MAX) ? factory->GetUnit(int32_t(unitIndex)) : nullptr;
    if (!unit) return false;
    // A null name lets a caller ask only whether a unit holds the index.
    if (name) *name = unit->GetName();
    return true;
}

} // namespace

KVUnitFactory::KVUnitFactory() = default;

void KVUnitFactory::LogError(const std::string& text) {
    if (IKVLog* log = GetLog()) log->WriteString(text, KVLOG_ERROR, 0);
}

KVUnitFactory::~KVUnitFactory() {
    // Whatever the release phases left (a factory that never ran them).
    for (int32_t index : LiveIndices())
        if (IKVUnit* unit = GetUnit(index)) unit->GetUnit()->DropFactoryReference();
    m_units.Clear();
    m_roots.Clear();
    ClearPendingLinks();
    // Each unresolved link holds a reference, released here before the list is emptied.
    for (IKVUnitRef* ref : m_unresolvedLinks) ref->Release();
    m_unresolvedLinks.clear();
    m_classes.clear();
    AttributesChanged();
    // Undoes the script side of ConnectKernelHooks, so Lua no longer reaches this factory.
    if (KVLua* lua = KVLua::Instance()) lua->SetScriptUnits(nullptr);
}

int32_t KVUnitFactory::QueryInterface(const KVInterfaceId& id, void** out) {
    if (id == IID_IKVUnitFactory) return AnswerInterface(static_cast<IKVUnitFactory*>(this), out);
    // Only IKVUnitFactory is answered; for any other id the out pointer is nulled.
    if (out) *out = nullptr;
    return KV_NOT_SUPPORTED;
}

// Shared by phases 0 and 2, so each project load starts with no selected or active unit and with
// no loading, deferring or releasing flags.
void KVUnitFactory::ResetRunState() {
    m_firstLoadedUnit = -1;
    m_loadedCount = 0;
    m_loading = false;
    m_closingKvl = KVCLOSE_NORMAL;
    m_selectedUnit = -1;
    m_activeUnit = -1;
    m_reason = 0;
    m_deferEnables = false;
    m_rootsSuspended = false;
    m_releasing = false;
}

void KVUnitFactory::ConnectKernelHooks() {
    if (KVLua* lua = KVLua::Instance()) lua->SetScriptUnits(this);
    if (KVProfiler* profiler = KVProfiler::Instance()) profiler->SetUnitLookup(UnitNameForProfiler);
    if (KVResources* resources = KVResources::Instance()) resources->SetUnitNameFunction(UnitNameForMessages);
}

int32_t KVUnitFactory::Init(int32_t phase) {
    switch (phase) {
    case 0:
        ResetRunState();
        ConnectKernelHooks();
        break;
    case 1:
        if (IKVLua* lua = GetLuaBinding()) lua->RegisterLibrary("KVUnitFactory", this);
        break;
    case 2: {
        ResetRunState();
        if (KVProperties* properties = KVProperties::Instance()) {
            properties->DeclareProperty(
                DescribeProperty(&m_repair, PROPERTY_BOOLEAN, "Check", "Check", "Units", kCheckPropertyId));
            // The core's switch; it lives as long as the core.
            PropertyTarget target;
            // The pointer is kept only when the property exists and is boolean; otherwise
            // m_logEnabled is left as it was.
            if (properties->FindProperty(kLogEnabledPropertyId, &target) == KV_OK && target.type == PROPERTY_BOOLEAN)
                m_logEnabled = static_cast<const bool*>(target.target);
        }
        // Phase 2 follows every project load; the class table is built once.
        if (m_classes.empty()) RegisterAllClasses();
        break;
    }
    case 4:
        RaiseClassInit();
        break;
    default:
        break;
    }
    return KV_OK;
}

int32_t KVUnitFactory::Release(int32_t phase) {
    switch (phase) {
    // Only phase 4 does anything; other phases return KV_OK with no effect.
    case 4:
        ReleaseUnits();
        // The attributes' manipulators go with the classes.
        m_classes.clear();
        AttributesChanged();
        // The core's switch is dropped so nothing reads it after release.
        m_logEnabled = nullptr;
        break;
    default:
        break;
    }
    return KV_OK;
}

// A copy is taken up front, so callers that free units never walk the Head/Next chain while it
// changes.
std::vector<int32_t> KVUnitFactory::LiveIndices() {
    std::vector<int32_t> indexes;
    indexes.reserve(m_units.Size());
    for (int32_t i = m_units.Head(); i != -1; i = m_units.Next(i)) indexes.push_back(i);
    return indexes;
}

void KVUnitFactory::ReleaseUnits() {
    ReleaseAllUnits();
    ClearPendingLinks();
    for (IKVUnitRef* ref : m_unresolvedLinks) ref->Release();
    m_unresolvedLinks.clear();
    m_units.Clear();
    m_roots.Clear();
    m_names.Clear();
    // All names are cleared, so each class's name counter restarts at 1.
    for (KVUnitClass& record : m_classes) record.nameCounterFloor = 1;
}

void KVUnitFactory::ReleaseAllUnits() {
    // While m_releasing is set, Switch skips its enabling branch, so no unit comes back on during
    // release.
    m_releasing = true;
    m_rootsSuspended = true;
    // The whole game goes off first, with its events.
    for (int32_t index : LiveIndices()) {
        IKVUnit* unit = GetUnit(index);
        if (!unit) continue;
        // Clearing the parent flag on every unit, not only on roots, turns each one off whatever
        // its own wanted state.
        unit->GetUnit()->SetParentEnabled(false);
        unit->GetUnit()->ApplyEnabledState();
    }
    // Units released earlier in a loop may have taken others along.
    m_closingKvl = KVCLOSE_SHUTDOWN;
    // A fresh snapshot for each pass: this one drops runtime units not marked to be kept at
    // shutdown, seen as a shutdown close.
    for (int32_t index : LiveIndices()) {
        IKVUnit* unit = GetUnit(index);
        if (unit && (unit->GetFlags() & KVUNIT_RUNTIME) && !(unit->GetFlags() & KVUNIT_KEPT_AT_SHUTDOWN))
            unit->GetUnit()->DropFactoryReference();
    }
    m_closingKvl = KVCLOSE_NORMAL;
    // The last pass, back under a normal close, drops every unit whose owner has not released it
    // already; units taken along earlier fail the GetUnit check.
    for (int32_t index : LiveIndices()) {
        IKVUnit* unit = GetUnit(index);
        if (unit && !(unit->GetFlags() & KVUNIT_OWNER_RELEASED)) unit->GetUnit()->DropFactoryReference();
    }
    m_rootsSuspended = false;
}

} // namespace kvl

// Finding units: the name index, uids, filtered queries, iterators over
// the unit table and the root list, and the selected unit.
#include <algorithm>
#include <cstdint>

#include "../kernel/KVCore.h"
#include "KVUnit.h"
#include "KVUnitFactory.h"
#include "KVUnitIterator.h"

namespace kvl {

// Indexes the unit under its current name. A unit with an empty name is never indexed. Several
// units may share a name: each one is a separate entry under that name.
void KVUnitFactory::AddToNameIndex(KVUnit* unit) {
    if (unit && !unit->GetName().empty()) m_names.Insert(unit->GetName(), unit->GetIndex());
}

// Walks the entries stored under the unit's current name and erases only the one holding this
// unit's index, so other units of the same name stay findable. If no entry holds the index,
// nothing changes and no counter is freed.
void KVUnitFactory::RemoveFromNameIndex(KVUnit* unit) {
    if (!unit || unit->GetName().empty()) return;
    for (auto at = m_names.Find(unit->GetName()); !at.Empty(); at = NameTrie<int32_t>::NextOfName(at)) {
        if (at.Value() != unit->GetIndex()) continue;
        m_names.Erase(at);
        NoteNameFreed(unit->GetName());
        return;
    }
}

void KVUnitFactory::NoteNameFreed(const std::string& name) {
    // A name a unit made at run time would take: a class name, then a
    // counter as CreateUnit writes it (at least three digits, no more
    // leading zeros than that). Class names may end in digits themselves.
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    // Trailing digits run from `digits` to the end; fewer than three cannot be a counter that
    // CreateUnit wrote.
    if (name.size() - digits < 3) return;
    for (KVUnitClass& record : m_classes) {
        const size_t prefix = record.name.size();
        const size_t count = name.size() - prefix;
        // The class name must reach at least to where the trailing digits start, and may take some
        // of them. For the name "Box2005", class "Box2" reads counter 5 and class "Box" reads
        // counter 2005, so both floors may drop.
        if (prefix < digits || count < 3 || count > 10 || name.compare(0, prefix, record.name) != 0) continue;
        // CreateUnit pads to three digits, so a longer counter never starts with '0'.
        if (count > 3 && name[prefix] == '0') continue;
        int64_t counter = 0;
        for (size_t i = prefix; i < name.size(); ++i) counter = counter * 10 + (name[i] - '0');
        // Counter 0 is never issued, because CreateUnit starts at 1. The upper bound keeps the
        // narrowing cast exact.
        if (counter < 1 || counter >= INT32_MAX) continue;
        // Lowering the floor makes CreateUnit's search start at the freed counter. CreateUnit
        // still skips any name that is taken. For example, freeing "Sprite012" with a floor of 40
        // sets the floor to 12.
        record.nameCounterFloor = std::min(record.nameCounterFloor, int32_t(counter));
    }
}

void KVUnitFactory::RenameUnit(KVUnit* unit, const std::string& name) {
    // The same name keeps the unit's place among the units of that name.
    if (!unit || unit->GetName() == name) return;
    // Must run while the unit still reports its old name, since the removal looks up entries by
    // GetName().
    RemoveFromNameIndex(unit);
    if (unit && !name.empty()) m_names.Insert(name, unit->GetIndex());
}

int32_t KVUnitFactory::FindUnitByName(const std::string& name, const char* className, IKVUnit** out) {
    if (out) *out = nullptr;
    // A unit of an unloading scene file is found only when no other unit
    // of the name is: a level loaded again from its unload's "OnDisable"
    // answers with its new units.
    KVUnit* unloading = nullptr;
    // Entries of the name are checked in the index's order. Hidden units and units no longer found
    // by scripts are skipped. The class must match by exact name, so derived classes do not count.
    for (auto at = m_names.Find(name); !at.Empty(); at = NameTrie<int32_t>::NextOfName(at)) {
        KVUnit* unit = UnitObject(at.Value());
        if (!unit || (unit->GetFlags() & KVUNIT_HIDDEN) || !unit->IsFoundByScripts()) continue;
        if (className) {
            const KVUnitClass* record = GetClass(unit->GetClassIndex());
            if (!record || record->name != className) continue;
        }
        if (unit->IsUnloading()) {
            if (!unloading) unloading = unit;
            continue;
        }
        if (out) *out = unit;
        return KV_OK;
    }
    if (!unloading) return KV_NOT_FOUND;
    if (out) *out = unloading;
    return KV_OK;
}

IKVUnit* KVUnitFactory::FindUnitByUid(uint64_t uid) {
    KVUnit* unloading = nullptr;
    // Scans the whole unit table, not an index. Hidden units are not skipped here, unlike in the
    // name lookup. Returns null when no unit has the uid.
    for (int32_t i = m_units.Head(); i != -1; i = m_units.Next(i)) {
        KVUnit* unit = *m_units.At(i);
        if (!unit || unit->GetUid() != uid || !unit->IsFoundByScripts()) continue;
        if (!unit->IsUnloading()) return unit;
        if (!unloading) unloading = unit;
    }
    return unloading;
}

bool KVUnitFactory::IsHiddenUnit(int32_t unitIndex) {
    IKVUnit* unit = GetUnit(unitIndex);
    return unit && (unit->GetFlags() & KVUNIT_HIDDEN);
}

bool KVUnitFactory::IsClosing(int32_t unitIndex) {
    // False for an empty slot. True while the unit is still in the table but scripts no longer
    // find it.
    const KVUnit* unit = UnitObject(unitIndex);
    return unit && !unit->IsFoundByScripts();
}

bool KVUnitFactory::IsLeaving(int32_t unitIndex) {
    const KVUnit* unit = UnitObject(unitIndex);
    return unit && !unit->IsFoundByLinks();
}

void KVUnitFactory::MarkClosing(int32_t unitIndex) {
    if (KVUnit* unit = UnitObject(unitIndex)) unit->MarkGone();
}

// Modes are checked in order. BY_NAME wins over everything else. Without BY_CLASS_ID, the class
// index is compared and hidden units match too. With BY_CLASS_ID, hidden units never match, and
// WITH_DERIVED widens the test to IsKindOf.
bool KVUnitFactory::Matches(const KVUnitQuery& query, int32_t unitIndex) {
    KVUnit* unit = UnitObject(unitIndex);
    if (!unit) return false;
    bool hidden = (unit->GetFlags() & KVUNIT_HIDDEN) != 0;
    if (query.mode & KVUnitQuery::BY_NAME) return !hidden && unit->IsFoundByScripts() && unit->GetName() == query.text;
    if (!(query.mode & KVUnitQuery::BY_CLASS_ID)) return unit->GetClassIndex() == query.classIndex;
    if (hidden) return false;
    if (query.mode & KVUnitQuery::WITH_DERIVED) return unit->IsKindOf(query.classId);
    const KVUnitClass* record = GetClass(unit->GetClassIndex());
    return record && record->id == query.classId;
}

// Starts a query. At least one of BY_NAME, BY_CLASS_ID or BY_CLASS_INDEX must be set. An empty
// table answers KV_NOT_FOUND without making a cursor.
int32_t KVUnitFactory::FirstUnit(KVUnitQuery* query, int32_t* outIndex) {
    if (outIndex) *outIndex = -1;
    if (!query) return KV_FAILED;
    query->cursor.reset();
    if (!(query->mode & (KVUnitQuery::BY_NAME | KVUnitQuery::BY_CLASS_ID)) &&
        !(query->mode & KVUnitQuery::BY_CLASS_INDEX))
        return KV_FAILED;
    if (m_units.Size() == 0) return KV_NOT_FOUND;
    query->cursor = m_units.Begin();
    int32_t result = NextUnit(query, outIndex);
    // With no first match the cursor is dropped at once, so the caller need not end the query.
    if (result != KV_OK) EndQuery(query);
    return result;
}

// Resumes from the cursor. A query that was never begun or has been ended answers KV_NOT_FOUND.
int32_t KVUnitFactory::NextUnit(KVUnitQuery* query, int32_t* outIndex) {
    if (outIndex) *outIndex = -1;
    if (!query || !query->cursor) return KV_NOT_FOUND;
    KVUnitCursorState& cursor = *query->cursor;
    for (; !cursor.AtEnd(); cursor.Next()) {
        int32_t index = cursor.Current();
        if (!Matches(*query, index)) continue;
        // Steps past the match before returning, so the next call does not return the same unit
        // again.
        cursor.Next();
        if (outIndex) *outIndex = index;
        return KV_OK;
    }
    return KV_NOT_FOUND;
}

void KVUnitFactory::EndQuery(KVUnitQuery* query) {
    if (query) query->cursor.reset();
}

// Allocates a new iterator with new on each call.
IKVUnitIterator* KVUnitFactory::NewUnitIterator() { return new KVUnitIterator(m_units, false); }

IKVUnitIterator* KVUnitFactory::NewRootIterator() { return new KVUnitIterator(m_roots, true); }

int32_t KVUnitFactory::SelectUnit(int32_t unitIndex) {
    // The previous active unit hears its deactivation first, with the previous selected index,
    // even when the same unit is selected again.
    if (IKVUnit* active = GetUnit(m_activeUnit)) active->GetUnit()->OnActivated(false, m_selectedUnit);
    IKVUnit* selected = GetUnit(unitIndex);
    // An empty or invalid index clears both the selection and the active unit, and still answers
    // KV_OK.
    if (!selected) {
        m_selectedUnit = -1;
        m_activeUnit = -1;
        return KV_OK;
    }
    m_selectedUnit = unitIndex;
    int32_t target = selected->GetNotifyTarget();
    // The active unit can differ from the selected one. Selecting unit 5 whose notify target is 2
    // stores 5 as selected and 2 as active. Unit 2 then gets OnActivated(true, 5).
    m_activeUnit = target == -1 ? unitIndex : target;
    if (IKVUnit* active = GetUnit(m_activeUnit)) active->GetUnit()->OnActivated(true, unitIndex);
    return KV_OK;
}

} // namespace kvl

// Namespace tables and their shared metatable, the globals' lookup, the
// global functions "unit", "log" and "namespace", the unit operations and
// the class tables. Units themselves are reached through IKVScriptUnits.
#include <cstring>
#include <utility>

#include "../kernel/KVFormat.h"
#include "IKVScriptUnits.h"
#include "KVLua.h"
#include "KVLuaInternal.h"

namespace kvl {

using namespace luadetail;

namespace {

// Unit indices past this are not worth a cached name.
constexpr int32_t kMaxCachedUnit = 1 << 20;

// Pushes an array of the keys of the table at the index (text keys only
// when asked), the binding's own left out, and gives their count: a table
// gains no keys while it is walked, so the walk comes first.
int GatherKeys(lua_State* L, int table, bool textOnly) {
    lua_newtable(L);
    const int keys = lua_gettop(L);
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, table)) {
        lua_pop(L, 1);
        const bool text = lua_type(L, -1) == LUA_TSTRING;
        if (text ? std::strcmp(lua_tostring(L, -1), kBindingKey) == 0 : textOnly) continue;
        lua_pushvalue(L, -1);
        lua_rawseti(L, keys, ++count);
    }
    return count;
}

// "A:B" split at its first colon; false without one.
bool SplitAtColon(const std::string& text, std::string* before, std::string* after) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    *before = text.substr(0, colon);
    *after = text.substr(colon + 1);
    return true;
}

} // namespace

bool KVLua::TakeNamedTable(int table, IKVUnit* unit, int32_t unitIndex, const std::string& givenName,
                           NamedTableMoment moment, int previous) {
    lua_State* L = m_state;
    if (!L || !lua_istable(L, table) || !lua_checkstack(L, 4)) return false;
    table = AbsoluteIndex(L, table);
    // A bound table met again, the common case: it takes nothing.
    if (moment == MET && lua_getmetatable(L, table)) {
        lua_pop(L, 1);
        return false;
    }
    // Copied before anything below allocates (see IKVScriptUnits::GetUnitName).
    const std::string name = givenName;
    if (previous) previous = AbsoluteIndex(L, previous);
    // A namespace made with CreateNamespace waits for its unit as a plain
    // table does. Only a name taken asks for the binding: a meeting, made
    // for every unit every frame, takes plain tables alone and asks only
    // for a metatable.
    UnitBinding* binding = moment == NAME_TAKEN ? GetUnitBinding(L, table) : nullptr;
    const bool unbound = binding && binding->unitIndex == -1;
    if (!unbound && !IsPlainTable(L, table)) return false;
    // A read has no side effects: the table waits for the next meeting.
    if (moment == MET && ReadingMember()) return false;
    if (unbound) {
        binding->unitIndex = unitIndex;
    } else {
        lua_pushstring(L, kBindingKey);
        binding = PushNewUnitBinding(L, unitIndex, 0, name.data(), name.size());
        lua_rawset(L, table);
        lua_pushstring(L, kUnitMetatableName);
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_istable(L, -1))
            lua_setmetatable(L, table);
        else
            lua_pop(L, 1);
    }
    // Found again: the steps above allocate, and a finalizer run then may
    // have closed the unit (a unit gone is told nothing).
    if (unit && m_units && m_units->GetUnit(unitIndex) == unit) m_units->OnScriptTableAdopted(unit);
    // Both walks run protected: a write may reach a unit's setter, and any
    // step may run out of memory.
    int arguments = 0;
    if (moment == MET) {
        // What the script wrote into the table under attribute names reaches
        // the unit now, and leaves the table so it never hides them.
        lua_pushcfunction(L, WriteAdoptedKeys);
        lua_pushvalue(L, table);
        arguments = 1;
    } else if (previous && lua_istable(L, previous) && !lua_rawequal(L, previous, table)) {
        lua_pushcfunction(L, MovePreviousKeys);
        lua_pushvalue(L, previous);
        lua_pushvalue(L, table);
        arguments = 2;
    } else {
        return true;
    }
    if (ProtectedCall(L, arguments, 0) != 0) {
        ReportError(ErrorText(L, -1).c_str());
        lua_pop(L, 1);
    }
    return true;
}

int KVLua::MovePreviousKeys(lua_State* L) {
    // Slot 1 the unit's table until now, slot 2 the prepared one.
    lua_settop(L, 2);
    const int count = GatherKeys(L, 1, false);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, 3, i);
        // The prepared namespace keeps its own value of a key.
        lua_pushvalue(L, 4);
        lua_rawget(L, 2);
        const bool prepared = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!prepared) {
            lua_pushvalue(L, 4);
            lua_pushvalue(L, 4);
            lua_rawget(L, 1);
            lua_rawset(L, 2);
        }
        lua_pushnil(L);
        lua_rawset(L, 1);
        lua_settop(L, 3);
    }
    return 0;
}

bool KVLua::ReadingMember() {
    lua_State* L = m_state;
    lua_Debug ar;
    if (!L || !lua_getstack(L, 0, &ar) || !lua_checkstack(L, 1) || !lua_getinfo(L, "f", &ar)) return false;
    const lua_CFunction running = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    return running && (running == UnitTableIndex || running == GlobalsIndex || running == UnitArrayIndex ||
                       running == ParameterIndex || IsProxyReader(running));
}

int KVLua::WriteAdoptedKeys(lua_State* L) {
    lua_settop(L, 1);
    const int count = GatherKeys(L, 1, true);
    // Each one written again through the unit's metatable: an attribute or
    // computed member takes the value, anything else is stored back.
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, 2, i);
        lua_pushvalue(L, 3);
        lua_rawget(L, 1);
        if (!lua_isnil(L, 4)) {
            lua_pushvalue(L, 3);
            lua_pushnil(L);
            lua_rawset(L, 1);
            lua_settable(L, 1);
        }
        lua_settop(L, 2);
    }
    return 0;
}

bool KVLua::AdoptNamedTable(IKVUnit* unit, int32_t unitIndex) {
    lua_State* L = m_state;
    if (!L || !m_units || !unit || !lua_checkstack(L, 4)) return false;
    PushOwnNamespace(unit, unitIndex);
    const bool adopted = TakeNamedTable(-1, unit, unitIndex, m_units->GetUnitName(unit), MET);
    lua_pop(L, 1);
    return adopted;
}

void KVLua::CreateUnitMetatable() {
    lua_State* L = m_state;
    lua_pushstring(L, kUnitMetatableName);
    lua_newtable(L);
    // Each function keeps the binding key as a ready Lua string.
    const lua_CFunction functions[] = {UnitTableIndex, UnitTableNewIndex, UnitTableEquals};
    const char* names[] = {"__index", "__newindex", "__eq"};
    for (int i = 0; i < 3; ++i) {
        lua_pushstring(L, kBindingKey);
        lua_pushcclosure(L, functions[i], 1);
        lua_setfield(L, -2, names[i]);
    }
    lua_rawset(L, LUA_GLOBALSINDEX);
}

int32_t KVLua::CreateNamespaceTable(const char* name, int32_t unitIndex, bool onlyIfAbsent) {
    lua_State* L = m_state;
    if (!L || !name) return KV_INVALID;
    const int32_t result = PushNamespaceTable(name, unitIndex, onlyIfAbsent);
    lua_pop(L, 1);
    return result;
}

int32_t KVLua::PushNamespaceTable(const char* givenName, int32_t unitIndex, bool onlyIfAbsent) {
    lua_State* L = m_state;
    if (!lua_checkstack(L, 6)) {
        lua_pushnil(L);
        return KV_FAILED;
    }
    // Copied before anything below allocates (see IKVScriptUnits::GetUnitName).
    const std::string name = givenName;
    lua_pushlstring(L, name.data(), name.size());
    if (onlyIfAbsent) {
        lua_pushvalue(L, -1);
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (!lua_isnil(L, -1)) {
            lua_remove(L, -2);
            return KV_OK;
        }
        lua_pop(L, 1);
    }
    // The name stays on the stack as the key: nothing is looked up again
    // after the table is made, so a finalizer run meanwhile changes nothing.
    PushNewNamespace(name.c_str(), unitIndex);
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
    lua_remove(L, -2);
    m_namespacesToInit.Add(name);
    return KV_OK;
}

void KVLua::PushNewNamespace(const char* givenName, int32_t unitIndex) {
    lua_State* L = m_state;
    // Copied before anything below allocates (see IKVScriptUnits::GetUnitName).
    const std::string text = givenName;
    const char* name = text.c_str();
    size_t length = text.size();
    lua_newtable(L);
    PushNewUnitBinding(L, unitIndex, 0, name, length);
    lua_setfield(L, -2, kBindingKey);
    lua_pushstring(L, kUnitMetatableName);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    lua_setmetatable(L, -2);
}

int32_t KVLua::RemoveGlobal(const char* name) {
    if (!m_state || !name) return KV_INVALID;
    lua_pushstring(m_state, name);
    lua_pushnil(m_state);
    lua_rawset(m_state, LUA_GLOBALSINDEX);
    m_namespacesToInit.Remove(name);
    return KV_OK;
}

bool KVLua::IsGlobalDefined(const char* givenName) {
    if (!m_state || !givenName) return false;
    // Copied before the push allocates (see IKVScriptUnits::GetUnitName).
    const std::string name = givenName;
    lua_pushlstring(m_state, name.data(), name.size());
    lua_rawget(m_state, LUA_GLOBALSINDEX);
    bool defined = !lua_isnil(m_state, -1);
    lua_pop(m_state, 1);
    return defined;
}

int32_t KVLua::RegisterClassFunction(int32_t classIndex, const char* name, KVClassFunction fn) {
    if (classIndex < 0 || !name) return KV_INVALID;
    if (m_classFunctions.size() <= size_t(classIndex)) m_classFunctions.resize(size_t(classIndex) + 1);
    m_classFunctions[size_t(classIndex)].push_back(ClassFunctionEntry{name, fn, nullptr});
    return KV_OK;
}

int32_t KVLua::AddClassValue(int32_t classIndex, const char* name, KVClassValueFunction fn) {
    if (classIndex < 0 || !name) return KV_INVALID;
    if (m_classFunctions.size() <= size_t(classIndex)) m_classFunctions.resize(size_t(classIndex) + 1);
    m_classFunctions[size_t(classIndex)].push_back(ClassFunctionEntry{name, nullptr, fn});
    return KV_OK;
}

int32_t KVLua::RegisterClassEntry(int32_t classIndex, const char* name, KVClassEntryAccessor accessor) {
    if (classIndex < 0 || !name) return KV_INVALID;
    if (m_classEntries.size() <= size_t(classIndex)) m_classEntries.resize(size_t(classIndex) + 1);
    m_classEntries[size_t(classIndex)].push_back(ClassEntry{name, accessor});
    return KV_OK;
}

void KVLua::PushInterned(InternedText& slot, const std::string& text) {
    lua_State* L = m_state;
    if (slot.ref != LUA_NOREF && slot.text == text) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, slot.ref);
        return;
    }
    lua_pushlstring(L, text.data(), text.size());
    if (slot.ref != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, slot.ref);
    lua_pushvalue(L, -1);
    slot.ref = luaL_ref(L, LUA_REGISTRYINDEX);
    slot.text = text;
}

void KVLua::PushUnitNameText(int32_t unitIndex, const char* name, size_t length) {
    lua_State* L = m_state;
    if (unitIndex >= 0 && size_t(unitIndex) < m_unitNames.size()) {
        const int ref = m_unitNames[size_t(unitIndex)];
        if (ref != LUA_NOREF) {
            // The kept string is checked by its own bytes, which the lookup
            // by it reads anyway: a unit renamed, or another unit at the
            // index, is seen without a copy of the text beside it. Nothing
            // here allocates, so the text is read before any script runs.
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            size_t keptLength = 0;
            const char* kept = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &keptLength) : nullptr;
            if (kept && keptLength == length && std::memcmp(kept, name, length) == 0) return;
            lua_pop(L, 1);
        }
    }
    PushNewUnitNameText(unitIndex, name, length);
}

void KVLua::PushNewUnitNameText(int32_t unitIndex, const char* name, size_t length) {
    // Pushing a string may collect garbage, and a script's finalizer may
    // then rename the unit whose text this is: the text is copied first.
    const std::string text(name, length);
    lua_State* L = m_state;
    const bool cached = unitIndex >= 0 && unitIndex < kMaxCachedUnit;
    if (cached && size_t(unitIndex) < m_unitNames.size() && m_unitNames[size_t(unitIndex)] != LUA_NOREF) {
        luaL_unref(L, LUA_REGISTRYINDEX, m_unitNames[size_t(unitIndex)]);
        m_unitNames[size_t(unitIndex)] = LUA_NOREF;
    }
    lua_pushlstring(L, text.data(), text.size());
    if (!cached) return;
    lua_pushvalue(L, -1);
    // Found again by index: a finalizer may have named more units.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    if (m_unitNames.size() <= size_t(unitIndex)) m_unitNames.resize(size_t(unitIndex) + 1, LUA_NOREF);
    int& slot = m_unitNames[size_t(unitIndex)];
    if (slot != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, slot);
    slot = ref;
}

void KVLua::PushUnitName(IKVUnit* unit, int32_t unitIndex) {
    const std::string& name = m_units->GetUnitName(unit);
    PushUnitNameText(unitIndex, name.data(), name.size());
}

namespace {
// The registry key of the namespaces set aside, by unit index.
const char* const kAsideKey = "kv.asideNamespaces";
} // namespace

void KVLua::PushOwnNamespace(IKVUnit* unit, int32_t unitIndex) {
    lua_State* L = m_state;
    PushUnitName(unit, unitIndex);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (m_asideCount == 0 || unitIndex < 0) return;
    UnitBinding* binding = lua_istable(L, -1) ? GetUnitBinding(L, -1) : nullptr;
    if (binding && binding->unitIndex == unitIndex) return;
    lua_pushstring(L, kAsideKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, unitIndex);
        if (lua_istable(L, -1)) {
            lua_replace(L, -3);
            lua_pop(L, 1);
            return;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

bool KVLua::HasAsideNamespace(int32_t unitIndex) {
    if (!PushAsideNamespace(unitIndex)) return false;
    lua_pop(m_state, 1);
    return true;
}

bool KVLua::PushAsideNamespace(int32_t unitIndex) {
    lua_State* L = m_state;
    if (!L || m_asideCount == 0 || unitIndex < 0 || !lua_checkstack(L, 2)) return false;
    lua_pushstring(L, kAsideKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, unitIndex);
        UnitBinding* binding = lua_istable(L, -1) ? GetUnitBinding(L, -1) : nullptr;
        if (binding && binding->unitIndex == unitIndex) {
            lua_replace(L, -2);
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return false;
}

void KVLua::CloseAsideNamespace(int32_t unitIndex) {
    lua_State* L = m_state;
    if (!L || m_asideCount == 0 || unitIndex < 0 || !lua_checkstack(L, 3)) return;
    lua_pushstring(L, kAsideKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, unitIndex);
        UnitBinding* own = lua_istable(L, -1) ? GetUnitBinding(L, -1) : nullptr;
        if (own && own->unitIndex == unitIndex) own->unitIndex = kClosedUnit;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    SetAsideNamespace(unitIndex, -1);
    lua_pop(L, 1);
}

void KVLua::OnUnitRemoved(int32_t unitIndex) { CloseAsideNamespace(unitIndex); }

bool KVLua::IsAsideNamespace(int32_t unitIndex, int table) {
    lua_State* L = m_state;
    if (!L || m_asideCount == 0 || unitIndex < 0 || !lua_checkstack(L, 2)) return false;
    table = AbsoluteIndex(L, table);
    lua_pushstring(L, kAsideKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool aside = false;
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, unitIndex);
        aside = lua_rawequal(L, -1, table) != 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return aside;
}

void KVLua::SetAsideNamespace(int32_t unitIndex, int table) {
    lua_State* L = m_state;
    if (!L || unitIndex < 0 || !lua_checkstack(L, 4)) return;
    table = AbsoluteIndex(L, table);
    lua_pushstring(L, kAsideKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        if (lua_isnil(L, table)) return;
        lua_newtable(L);
        lua_pushstring(L, kAsideKey);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(L, -1, unitIndex);
    const bool had = !lua_isnil(L, -1);
    lua_pop(L, 1);
    lua_pushvalue(L, table);
    lua_rawseti(L, -2, unitIndex);
    lua_pop(L, 1);
    m_asideCount += (lua_isnil(L, table) ? 0 : 1) - (had ? 1 : 0);
}

void KVLua::PushBindingName(lua_State* L, const char* name, int32_t unitIndex) {
    // Another state has a registry of its own.
    if (L != m_state) {
        lua_pushstring(L, name);
        return;
    }
    PushUnitNameText(unitIndex, name, std::strlen(name));
}

void KVLua::PushClassName(int32_t classIndex, const std::string& name) {
    if (classIndex < 0 || classIndex >= kMaxCachedUnit) {
        lua_pushlstring(m_state, name.data(), name.size());
        return;
    }
    if (m_classNames.size() <= size_t(classIndex)) m_classNames.resize(size_t(classIndex) + 1);
    PushInterned(m_classNames[size_t(classIndex)], name);
}

void KVLua::PushEventName(const char* name) {
    // The per-frame event, named by the binding's own constant.
    if (name == kUpdateEventName) {
        if (m_updateEventName.ref != LUA_NOREF)
            lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_updateEventName.ref);
        else
            PushInterned(m_updateEventName, name);
        return;
    }
    // Most recently used first: a frame raises the same event on many units.
    const size_t count = sizeof m_eventNames / sizeof m_eventNames[0];
    for (size_t i = 0; i < count; ++i) {
        InternedText& slot = m_eventNames[i];
        if (slot.ref == LUA_NOREF || std::strcmp(slot.text.c_str(), name) != 0) continue;
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, slot.ref);
        if (i > 0) std::swap(m_eventNames[i], m_eventNames[0]);
        return;
    }
    // The least recently used entry makes room.
    for (size_t i = count - 1; i > 0; --i) std::swap(m_eventNames[i], m_eventNames[i - 1]);
    PushInterned(m_eventNames[0], name);
}

void KVLua::PushCallName(lua_State* L, size_t slot, const char* name) {
    // Another state has a registry of its own.
    if (L != m_state) {
        lua_pushstring(L, name);
        return;
    }
    InternedText& text = m_callNames[slot];
    if (text.ref != LUA_NOREF && std::strcmp(text.text.c_str(), name) == 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, text.ref);
        return;
    }
    PushInterned(text, name);
}

void KVLua::ForgetInternedTexts() {
    // The references died with the state that held them.
    m_unitNames.clear();
    m_classNames.clear();
    for (InternedText& slot : m_eventNames) slot = InternedText();
    m_updateEventName = InternedText();
    for (InternedText& slot : m_callNames) slot = InternedText();
}

// The global named after a valid unit, made a namespace bound to the unit
// when it is absent; nil for an index that names no unit.
void KVLua::PushUnitTable(int32_t unitIndex) {
    lua_State* L = m_state;
    IKVUnit* unit = m_units ? m_units->GetUnit(unitIndex) : nullptr;
    if (!unit) {
        lua_pushnil(L);
        return;
    }
    // Held, and its name copied: the steps below allocate (see
    // IKVScriptUnits::GetUnitName).
    KVScriptUnitHold hold(m_units, unit);
    PushOwnNamespace(unit, unitIndex);
    const std::string name = m_units->GetUnitName(unit);
    UnitBinding* binding = lua_istable(L, -1) ? GetUnitBinding(L, -1) : nullptr;
    if (m_units->IsClosing(unitIndex) && !(binding && binding->unitIndex == unitIndex)) {
        // A closing unit's events after its table went (a hovered unit's
        // "OnMouseOff" as its index is freed) get a table kept aside, never
        // under its name: one stored there would outlive the unit, where a
        // unit loaded since may not have claimed the name yet. It goes dead
        // as the unit leaves the table (OnUnitRemoved).
        lua_pop(L, 1);
        PushNewNamespace(name.c_str(), unitIndex);
        SetAsideNamespace(unitIndex, -1);
        return;
    }
    if (binding && binding->unitIndex != unitIndex && m_units->IsLeaving(unitIndex) &&
        m_units->GetUnit(binding->unitIndex)) {
        // The name went to a unit loaded since: the leaving one gets a table
        // of its own, aside, until it closes.
        lua_pop(L, 1);
        PushNewNamespace(name.c_str(), unitIndex);
        SetAsideNamespace(unitIndex, -1);
        return;
    }
    const bool own = binding && binding->unitIndex == unitIndex;
    if (!own && (name == "self" || (!lua_isnil(L, -1) && !IsTableForUnit(-1)))) {
        // No table can stand under the name: a value the game or Lua holds
        // there (print, say, or the globals) is not one, and a global "self"
        // would hide the running unit from every handler. The unit's table
        // is kept aside.
        lua_pop(L, 1);
        PushNewNamespace(name.c_str(), unitIndex);
        SetAsideNamespace(unitIndex, -1);
        NoteUnitNamespace(-1, unitIndex);
        return;
    }
    if (!lua_isnil(L, -1)) {
        // A published table another unit of the name took and left (closed
        // or renamed away) waits unbound: the next unit of the name met
        // takes it, as a unit loaded under the name would.
        const bool left = binding && binding->unitIndex == -1 && IsPublishedName(name);
        TakeNamedTable(-1, unit, unitIndex, name, left ? NAME_TAKEN : MET);
        return;
    }
    lua_pop(L, 1);
    // The table made is the one pushed, whatever a finalizer does to the
    // global or the unit's name meanwhile.
    PushNamespaceTable(name.c_str(), unitIndex, true);
    NoteUnitNamespace(-1, unitIndex);
}

bool KVLua::IsTableForUnit(int index) const {
    lua_State* L = m_state;
    index = AbsoluteIndex(L, index);
    if (!lua_istable(L, index)) return false;
    // A namespace (a unit's, or one waiting for its unit) is one.
    if (GetUnitBinding(L, index)) return true;
    if (!lua_getmetatable(L, index)) return true;
    // A table with a metatable of the game's (an object it made), or the
    // globals, is the game's.
    lua_pop(L, 1);
    return false;
}

void KVLua::NoteUnitNamespace(int table, int32_t unitIndex) {
    lua_State* L = m_state;
    UnitBinding* binding = lua_istable(L, table) ? GetUnitBinding(L, table) : nullptr;
    IKVUnit* unit = binding && binding->unitIndex == unitIndex ? m_units->GetUnit(unitIndex) : nullptr;
    if (unit && !m_units->HasScript(unit)) m_units->OnScriptTableAdopted(unit);
}

int32_t KVLua::LookupUnitForGlobal(const char* name) {
    return m_units && name ? m_units->FindUnitIndex(name, nullptr) : -1;
}

int32_t KVLua::UpdateUnitBinding(IKVUnit* unit) {
    lua_State* L = m_state;
    if (!L || !m_units || !unit || !lua_checkstack(L, 2)) return KV_INVALID;
    // A copy: the steps below allocate (see IKVScriptUnits::GetUnitName).
    const std::string name = m_units->GetUnitName(unit);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, LUA_GLOBALSINDEX);
    UnitBinding* binding = lua_istable(L, -1) ? GetUnitBinding(L, -1) : nullptr;
    const int32_t unitIndex = m_units->GetUnitIndex(unit);
    const bool leaving = binding && binding->unitIndex >= 0 && binding->unitIndex != unitIndex &&
                         m_units->GetUnit(binding->unitIndex) && m_units->IsLeaving(binding->unitIndex);
    if (!binding || binding->unitIndex == -1) {
        TakeNamedTable(-1, unit, unitIndex, name, NAME_TAKEN);
    } else if (name == binding->name && !leaving) {
        binding->unitIndex = unitIndex;
    } else if (leaving) {
        // The leaving unit keeps its table until it closes.
        SetAsideNamespace(binding->unitIndex, -1);
        lua_pop(L, 1);
        return CreateNamespaceTable(name.c_str(), unitIndex, false);
    } else {
        // Another unit's table stored under this name stays that unit's.
        lua_pop(L, 1);
        return CreateNamespaceTable(name.c_str(), unitIndex, false);
    }
    lua_pop(L, 1);
    return KV_OK;
}

int32_t KVLua::OnUnitRenamed(IKVUnit* unit, const char* newName) {
    lua_State* L = m_state;
    if (!L || !m_units || !unit || !newName || !lua_checkstack(L, 8)) return KV_INVALID;
    std::string oldName = m_units->GetUnitName(unit);
    if (oldName == newName) return KV_OK;
    const int32_t unitIndex = m_units->GetUnitIndex(unit);
    const bool oldPublished = IsPublishedName(oldName);
    const int top = lua_gettop(L);
    const int old = top + 1;
    // The unit's table may be kept aside (see PushUnitTable).
    PushOwnNamespace(unit, unitIndex);
    lua_pushstring(L, newName);
    lua_rawget(L, LUA_GLOBALSINDEX);
    // A published global, or a value no table can be (a game's function),
    // is neither taken nor written over.
    const bool newHeld = IsPublishedName(newName) || (!lua_isnil(L, top + 2) && !IsTableForUnit(top + 2));
    // The unit's own table: bound to it, or a plain one not met yet.
    UnitBinding* own = lua_istable(L, old) ? GetUnitBinding(L, old) : nullptr;
    const bool owned = own ? own->unitIndex == unitIndex : !oldPublished && IsPlainTable(L, old);
    const bool oldAside = owned && own && IsAsideNamespace(unitIndex, old);
    if (owned && oldPublished && !oldAside) {
        // A published table the unit took stays where it was, unbound; the
        // unit finds a table under its new name as a unit without one does
        // (kept aside when that name is held too).
        own->unitIndex = -1;
        if (newHeld) {
            PushNewNamespace(newName, unitIndex);
            SetAsideNamespace(unitIndex, -1);
            NoteUnitNamespace(-1, unitIndex);
        } else {
            TakeNamedTable(top + 2, unit, unitIndex, newName, NAME_TAKEN);
        }
        lua_settop(L, top);
        return KV_OK;
    }
    if (oldAside) {
        // Its own table, kept aside, goes with it.
        lua_pushnil(L);
        SetAsideNamespace(unitIndex, -1);
        lua_pop(L, 1);
    }
    // The old name's global is the game's again when the unit's table was
    // never stored there.
    auto dropOldGlobal = [&] {
        if (oldPublished || oldAside) return;
        lua_pushlstring(L, oldName.data(), oldName.size());
        lua_pushnil(L);
        lua_rawset(L, LUA_GLOBALSINDEX);
    };
    if (newHeld) {
        // The unit's table is kept aside under the new name, found by it as
        // before.
        if (owned) {
            dropOldGlobal();
            RenameBinding(old, newName);
            SetAsideNamespace(unitIndex, old);
        }
        lua_settop(L, top);
        return KV_OK;
    }
    if (TakeNamedTable(top + 2, unit, unitIndex, newName, NAME_TAKEN, owned ? old : 0)) {
        if (owned) {
            dropOldGlobal();
            RenameBinding(old, newName);
        }
        lua_settop(L, top);
        return KV_OK;
    }
    lua_settop(L, old);
    // Only a table moves: a function the game keeps under the old name
    // stays the game's, and so does another unit's table (a unit of the same
    // name took it), which its unit keeps.
    if (lua_istable(L, old) && (owned || (!oldPublished && !own))) {
        lua_pushstring(L, newName);
        lua_pushvalue(L, old);
        lua_rawset(L, LUA_GLOBALSINDEX);
        dropOldGlobal();
        RenameBinding(old, newName);
    }
    lua_settop(L, top);
    return KV_OK;
}

void KVLua::RenameBinding(int table, const char* newName) {
    lua_State* L = m_state;
    UnitBinding* old = lua_istable(L, table) ? GetUnitBinding(L, table) : nullptr;
    if (!old) return;
    // Read before anything allocates: a finalizer may unbind the old record.
    const int32_t unitIndex = old->unitIndex;
    const uint32_t changeCounter = old->changeCounter;
    table = AbsoluteIndex(L, table);
    size_t length = std::strlen(newName);
    lua_pushstring(L, kBindingKey);
    PushNewUnitBinding(L, unitIndex, changeCounter, newName, length);
    lua_rawset(L, table);
}

int32_t KVLua::OnUnitClosed(IKVUnit* unit) {
    lua_State* L = m_state;
    if (!L || !m_units || !unit || !lua_checkstack(L, 4)) return KV_INVALID;
    // A copy: the steps below allocate (see IKVScriptUnits::GetUnitName).
    const std::string name = m_units->GetUnitName(unit);
    const int32_t unitIndex = m_units->GetUnitIndex(unit);
    // A table set aside for the unit closes with it.
    CloseAsideNamespace(unitIndex);
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, LUA_GLOBALSINDEX);
    UnitBinding* binding = lua_istable(L, -1) ? GetUnitBinding(L, -1) : nullptr;
    const bool published = IsPublishedName(name);
    bool kept = published;
    if (binding && binding->unitIndex >= 0 && binding->unitIndex == unitIndex)
        // A published table stays the game's: unbound, as before the unit.
        binding->unitIndex = published ? -1 : kClosedUnit;
    else if (binding)
        kept = kept || m_units->GetUnit(binding->unitIndex) != nullptr;
    else if (!lua_isnil(L, -1))
        // A value that is no plain table (a function, a number, a table of
        // the script's with a metatable) was never the unit's table.
        kept = kept || !IsPlainTable(L, -1) || m_units->FindUnitIndex(name.c_str(), nullptr) >= 0;
    lua_pop(L, 1);
    if (!kept) RemoveGlobal(name.c_str());
    return KV_OK;
}

int32_t KVLua::PushUnit(int32_t unitIndex) {
    if (!m_state || !lua_checkstack(m_state, 2)) return KV_FAILED;
    if (unitIndex == -1) {
        lua_pushnil(m_state);
        return KV_OK;
    }
    PushUnitTable(unitIndex);
    return KV_OK;
}

int32_t KVLua::ToUnit(int32_t position) {
    lua_State* L = m_state;
    position = L ? AbsoluteIndex(L, position) : 0;
    if (!IsStackIndex(L, position)) return -1;
    switch (lua_type(L, position)) {
    case LUA_TTABLE: {
        if (UnitBinding* binding = GetUnitBinding(L, position))
            return binding->unitIndex >= 0 ? binding->unitIndex : -1;
        return UnitOfPlainTable(position, true);
    }
    case LUA_TSTRING:
    case LUA_TNUMBER: {
        // Read from a copy: a number argument stays a number.
        lua_pushvalue(L, position);
        size_t length = 0;
        const char* raw = lua_tolstring(L, -1, &length);
        std::string text(raw, length);
        lua_pop(L, 1);
        return FindUnit(text.c_str());
    }
    default:
        return -1;
    }
}

int32_t KVLua::UnitOfPlainTable(int position, bool take) {
    lua_State* L = m_state;
    if (!L || !m_units || !IsPlainTable(L, position) || !lua_checkstack(L, 3)) return -1;
    position = AbsoluteIndex(L, position);
    // The table carries no name: every global holding it is looked at, and
    // only a name holding it is looked up as a unit.
    int32_t unitIndex = -1;
    std::string name;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX)) {
        const bool named = lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, position);
        lua_pop(L, 1);
        if (!named) continue;
        const int32_t found = LookupUnitForGlobal(lua_tostring(L, -1));
        if (found < 0 || found == unitIndex) continue;
        if (unitIndex >= 0) {
            // Two units' names: neither is meant more than the other.
            lua_pop(L, 1);
            return -1;
        }
        unitIndex = found;
        name = lua_tostring(L, -1);
    }
    if (unitIndex >= 0 && take) TakeNamedTable(position, m_units->GetUnit(unitIndex), unitIndex, name, MET);
    return unitIndex;
}

int32_t KVLua::FindUnit(const char* name) {
    std::string text = name ? name : "";
    std::string className;
    std::string unitName;
    int32_t unitIndex = -1;
    if (m_units) {
        if (SplitAtColon(text, &className, &unitName))
            unitIndex = m_units->FindUnitIndex(unitName.c_str(), className.c_str());
        else
            unitIndex = m_units->FindUnitIndex(text.c_str(), nullptr);
    }
    if (unitIndex < 0) {
        ReportError((text + " : unknown unit").c_str());
        return -1;
    }
    AdoptNamedTable(m_units->GetUnit(unitIndex), unitIndex);
    return unitIndex;
}

int32_t KVLua::ToClassIndex(int32_t position) {
    lua_State* L = m_state;
    position = L ? AbsoluteIndex(L, position) : 0;
    if (!m_units || !IsStackIndex(L, position)) return -1;
    int32_t count = m_units->GetClassCount();
    if (lua_type(L, position) == LUA_TNUMBER) {
        int32_t classIndex = NumberToIndex(lua_tonumber(L, position));
        // Negative numbers name no class either.
        return classIndex >= 0 && classIndex < count ? classIndex : -1;
    }
    if (lua_type(L, position) != LUA_TSTRING) return -1;
    size_t length = 0;
    const char* text = lua_tolstring(L, position, &length);
    for (int32_t i = 0; i < count; ++i) {
        const char* name = m_units->GetClassNameAt(i);
        if (name && std::strlen(name) == length && std::memcmp(name, text, length) == 0) return i;
    }
    return -1;
}

int32_t KVLua::CheckUnit(int32_t unitIndex) {
    IKVUnit* unit = m_units ? m_units->GetUnit(unitIndex) : nullptr;
    if (!unit) {
        ReportError("Unit doesn't exist anymore");
        return 1;
    }
    if (m_units->IsClosing(unitIndex)) {
        FormatLocation(Format("Unit {0} is closing and doesn't exist anymore", m_units->GetUnitName(unit)));
        return 1;
    }
    return KV_OK;
}

int KVLua::GlobalsIndex(lua_State* L) {
    KVLua* self = Instance();
    ThreadScope thread(self, L);
    lua_settop(L, 2);
    const char* key = KeyText(L, 2);
    if (!self || !key) {
        lua_pushnil(L);
        return 1;
    }
    if (std::strcmp(key, "self") == 0) {
        if (self->m_runningUnits.empty()) {
            lua_pushnil(L);
        } else {
            self->PushUnitTable(self->m_runningUnits.back().unitIndex);
        }
        return 1;
    }
    int32_t unitIndex = self->LookupUnitForGlobal(key);
    if (unitIndex >= 0 && self->PushAsideNamespace(unitIndex)) {
        // A unit whose table is kept aside (its name held something else
        // until the game cleared it) is given that table; the name stays
        // free for the game.
        return 1;
    }
    if (unitIndex >= 0) self->CreateNamespaceTable(key, unitIndex, true);
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    if (unitIndex >= 0) self->NoteUnitNamespace(-1, unitIndex);
    return 1;
}

void KVLua::RegisterGlobalFunctions() {
    lua_State* L = m_state;
    lua_pushcfunction(L, GlobalUnit);
    lua_setfield(L, LUA_GLOBALSINDEX, "unit");
    for (LibraryEntry& entry : m_libraries) {
        if (entry.name != "KVLog") continue;
        for (auto& record : entry.functions) {
            if (std::strcmp(record->name, "Log") != 0) continue;
            lua_pushlightuserdata(L, record.get());
            lua_pushcclosure(L, CallLibraryFunction, 1);
            lua_setfield(L, LUA_GLOBALSINDEX, "log");
            break;
        }
        break;
    }
    lua_pushcfunction(L, GlobalNamespace);
    lua_setfield(L, LUA_GLOBALSINDEX, "namespace");
    // Published too, after the scripts' main chunks.
    for (const char* name : {"unit", "log", "namespace"}) m_publishedNames.insert(name);
}

int KVLua::GlobalUnit(lua_State* L) {
    KVLua* self = Instance();
    ThreadScope thread(self, L);
    if (!self || self->CheckArgCount(1, false)) return 0;
    int32_t unitIndex = -1;
    if (lua_type(L, 1) == LUA_TNUMBER) {
        unitIndex = NumberToIndex(lua_tonumber(L, 1));
    } else if (lua_type(L, 1) == LUA_TSTRING && self->m_units) {
        // Here the unit's name comes first and its class after the colon.
        std::string text = lua_tostring(L, 1);
        std::string unitName;
        std::string className;
        if (SplitAtColon(text, &unitName, &className))
            unitIndex = self->m_units->FindUnitIndex(unitName.c_str(), className.c_str());
        else
            unitIndex = self->LookupUnitForGlobal(text.c_str());
    }
    if (unitIndex < 0) {
        lua_pushnil(L);
    } else {
        self->PushUnitTable(unitIndex);
    }
    return 1;
}

int KVLua::GlobalNamespace(lua_State* L) {
    KVLua* self = Instance();
    ThreadScope thread(self, L);
    if (!self || self->CheckArgCount(1, false)) return 0;
    if (!lua_isstring(L, 1)) {
        self->ArgumentError(1);
        return 0;
    }
    lua_pushvalue(L, 1);
    lua_rawget(L, LUA_GLOBALSINDEX);
    return 1;
}

} // namespace kvl

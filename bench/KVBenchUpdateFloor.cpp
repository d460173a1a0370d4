/*
 * Runs a bare Lua state through the least work a scripted update of units needs, as a floor to
 * measure the engine against. The constructor makes one global table per name, all sharing one
 * metatable whose __newindex closure sends "Position_X" writes into that unit's native Record. It
 * then runs the scripts and installs the depth hook last. Update pushes each unit's OnUpdate with
 * dt and total and calls it protected, counting failures instead of stopping.
 */
#include "KVBenchUpdateFloor.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvbench {
namespace {

// The key under which each unit's table holds its record.
constexpr const char* kRecordKey = "record";

// The call depth the hook keeps, as a binding keeping "self" must.
int g_depth = 0;

// Any event other than a call counts as a return, so the hook must be set with only the call and
// return masks.
void CountDepth(lua_State*, lua_Debug* ar) {
    if (ar->event == LUA_HOOKCALL)
        ++g_depth;
    else
        --g_depth;
}

// __newindex of every unit table; upvalue 1 is the record key.
int NewIndex(lua_State* L) {
    // A table with no record key gives nil here, lua_touserdata yields null and the write is
    // dropped; a value that is not a number is stored as 0.
    if (lua_type(L, 2) == LUA_TSTRING && std::strcmp(lua_tostring(L, 2), "Position_X") == 0) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_rawget(L, 1);
        auto* record = static_cast<UpdateFloor::Record*>(lua_touserdata(L, -1));
        if (record) record->x = float(lua_tonumber(L, 3));
        return 0;
    }
    // Every other key is stored raw, trimmed to key and value, so the metamethod is not entered
    // again.
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

void Fail(lua_State* L, const char* what) {
    std::fprintf(stderr, "update floor: %s: %s\n", what, lua_tostring(L, -1));
    std::abort();
}

} // namespace

UpdateFloor::UpdateFloor(const std::vector<std::string>& names, const std::vector<std::string>& scripts)
    : m_L(luaL_newstate()), m_records(names.size()) {
    lua_State* L = m_L;
    luaL_openlibs(L);
    lua_newtable(L);
    lua_pushstring(L, kRecordKey);
    lua_pushcclosure(L, NewIndex, 1);
    lua_setfield(L, -2, "__newindex");
    // The absolute index stays valid while the loop pushes above it.
    const int metatable = lua_gettop(L);
    for (size_t i = 0; i < names.size(); ++i) {
        // One copy of the name goes into the registry so Update can push the same interned string;
        // the other is the key for the global.
        lua_pushlstring(L, names[i].data(), names[i].size());
        lua_pushvalue(L, -1);
        m_names.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        lua_newtable(L);
        lua_pushstring(L, kRecordKey);
        lua_pushlightuserdata(L, &m_records[i]);
        lua_rawset(L, -3);
        lua_pushvalue(L, metatable);
        lua_setmetatable(L, -2);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    // Pops the metatable; each table still refers to it.
    lua_pop(L, 1);
    lua_pushstring(L, "OnUpdate");
    m_event = luaL_ref(L, LUA_REGISTRYINDEX);
    for (const std::string& script : scripts) {
        if (luaL_loadbuffer(L, script.data(), script.size(), "floor") != 0) Fail(L, "load");
        if (lua_pcall(L, 0, 0, 0) != 0) Fail(L, "run");
    }
    // g_depth is shared by every instance in the process.
    lua_sethook(L, CountDepth, LUA_MASKCALL | LUA_MASKRET, 0);
}

UpdateFloor::~UpdateFloor() { lua_close(m_L); }

void UpdateFloor::Update(double dt, double total) {
    lua_State* L = m_L;
    for (int name : m_names) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, name);
        lua_rawget(L, LUA_GLOBALSINDEX);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_event);
        lua_rawget(L, -2);
        // Drops the unit's table so only the function sits below the two arguments; a nil OnUpdate
        // fails the call and counts as an error.
        lua_remove(L, -2);
        lua_pushnumber(L, dt);
        lua_pushnumber(L, total);
        if (lua_pcall(L, 2, 0, 0) != 0) {
            ++m_errors;
            // Pops the error message so the stack stays level from unit to unit.
            lua_pop(L, 1);
        }
    }
}

} // namespace kvbench

// A byte table handed to a native function as the script file object's
// Write takes it (its type asked, then its bytes read), in a script state
// of 5,000 globals, against reading the same bytes in a loop inside Lua.
// Asking a table's type never walks the globals, however many there are.
#include <lua.hpp>

#include <string>
#include <vector>

#include "KVBench.h"
#include "KVBenchUnits.h"
#include "KVLua/KVLua.h"

namespace {

constexpr int kWrites = 2000;

int TakeBytes(lua_State* L) {
    kvl::KVLua* lua = kvl::KVLua::Instance();
    kvl::ScriptType type = kvl::SCRIPT_UNKNOWN;
    lua->GetArgType(1, &type);
    std::vector<uint8_t> bytes;
    if (type == kvl::SCRIPT_TABLE || type == kvl::SCRIPT_UNIT) lua->ToByteArray(1, &bytes);
    lua_pushinteger(L, lua_Integer(bytes.size()));
    return 1;
}

lua_State* State() {
    static lua_State* state = nullptr;
    if (state) return state;
    state = kvbench::UnitState();
    lua_register(state, "TakeBytes", TakeBytes);
    const std::string n = std::to_string(kWrites);
    luaL_dostring(state, ("for i = 1, 5000 do _G['Global' .. i] = {i} end\n"
                          "bytes = {}\nfor i = 1, 64 do bytes[i] = i end\n"
                          "function ThroughNative() local t = bytes for i = 1, " + n + " do TakeBytes(t) end end\n"
                          "function InLua() local t, s = bytes, 0\n"
                          "  for i = 1, " + n + " do for j = 1, #t do s = s + t[j] end end end\n")
                             .c_str());
    return state;
}

void Run(const char* function) { kvbench::CallGlobal(State(), function); }

kvbench::Figure ByteTableFigure() {
    kvbench::Figure f;
    f.name = "a 64-byte table's type asked and bytes read natively, among 5,000 globals";
    f.baselineName = "the same bytes read in a loop inside Lua";
    f.target = 3;
    f.baseline = [] { Run("InLua"); };
    f.subject = [] { Run("ThroughNative"); };
    return f;
}

} // namespace

KV_BENCH_FIGURE(ByteTableFigure);

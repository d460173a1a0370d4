// Reading and writing one float attribute of a unit from Lua, against the
// same on a field of a plain Lua table in the same script state.
#include <lua.hpp>

#include <string>

#include "KVBench.h"
#include "KVBenchUnits.h"
#include "KVLua/KVLua.h"
#include "units/KVAttributeDesc.h"
#include "units/KVUnit.h"
#include "units/KVUnitFactory.h"

namespace {

// Each Lua function repeats its loop this many times per call, so a subject and its baseline
// always do equal work.
constexpr int kRounds = 10000;

// A class derived from "Unit" with the float attribute "Alpha", and one
// unit of it named "Gauge"; the loops in Lua.
lua_State* State() {
    // Built on the first call only; every figure in the file shares this state, the Gauge unit and
    // the plain table.
    static lua_State* state = nullptr;
    if (state) return state;
    state = kvbench::UnitState();
    kvl::KVUnitFactory* factory = kvl::KVUnitFactory::Instance();
    kvl::KVUnitClassDesc desc;
    desc.name = "Gauge";
    // The class index filled in by RegisterClass is what both the attribute and the unit creation
    // below are tied to.
    desc.baseClass = kvl::KVUnit::GetUnitClassIndex();
    desc.id = 0x0047415547454245ull;
    int32_t classIndex = -1;
    factory->RegisterClass(desc, &classIndex);
    factory->AddDynamicAttribute("Alpha", classIndex, 0x00414C5048414245ull, kvl::KVATTR_F32, false);
    kvl::KVUnit* unit = nullptr;
    // Made without a name and named afterwards; the scripts reach it through the global Gauge, so
    // the two names must match.
    factory->CreateUnit(classIndex, &unit, kvl::KVCREATE_RUNTIME | kvl::KVCREATE_NO_NAME, -1, 0);
    unit->SetName("Gauge");
    std::string n = std::to_string(kRounds);
    // The round count is spliced into each loop bound, so 10000 gives "for i = 1, 10000".
    // plain.Alpha keeps growing across runs, because the table is never reset.
    luaL_dostring(state, ("plain = {Alpha = 0}\n"
                          "function OnUnit() local u = Gauge for i = 1, " + n + " do u.Alpha = u.Alpha + 1 end end\n"
                          "function OnTable() local t = plain for i = 1, " + n + " do t.Alpha = t.Alpha + 1 end end\n"
                          "function ReadUnit() local u, s = Gauge, 0 for i = 1, " + n + " do s = s + u.Alpha end end\n"
                          "function ReadTable() local t, s = plain, 0 for i = 1, " + n + " do s = s + t.Alpha end end\n"
                          "function WriteUnit() local u = Gauge for i = 1, " + n + " do u.Alpha = i end end\n"
                          "function WriteTable() local t = plain for i = 1, " + n + " do t.Alpha = i end end\n")
                             .c_str());
    return state;
}

// Runs the global with no arguments; CallGlobal drops any error, so a failing script only shows as
// a shorter time.
void Run(const char* function) { kvbench::CallGlobal(State(), function); }

kvbench::Figure AttributeFigure() {
    kvbench::Figure f;
    f.name = "u.Alpha = u.Alpha + 1 on a unit's float attribute";
    f.baselineName = "the same on a plain Lua table field";
    f.target = 5;
    f.baseline = [] { Run("OnTable"); };
    f.subject = [] { Run("OnUnit"); };
    return f;
}

// Splits the increment above into its read half, with no write to the attribute.
kvbench::Figure ReadFigure() {
    kvbench::Figure f;
    f.name = "s = s + u.Alpha, a read of a unit's float attribute";
    f.baselineName = "the same on a plain Lua table field";
    f.target = 0;
    f.baseline = [] { Run("ReadTable"); };
    f.subject = [] { Run("ReadUnit"); };
    return f;
}

// The write half: a loop counter is stored and nothing is read back.
kvbench::Figure WriteFigure() {
    kvbench::Figure f;
    f.name = "u.Alpha = i, a write of a unit's float attribute";
    f.baselineName = "the same on a plain Lua table field";
    f.target = 0;
    f.baseline = [] { Run("WriteTable"); };
    f.subject = [] { Run("WriteUnit"); };
    return f;
}

} // namespace

KV_BENCH_FIGURE(AttributeFigure);
KV_BENCH_FIGURE(ReadFigure);
KV_BENCH_FIGURE(WriteFigure);

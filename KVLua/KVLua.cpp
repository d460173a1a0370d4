/*
 * Creates, fills and closes the Lua state behind the script binding, and runs the module's
 * start-up and release phases. Libraries registered with RegisterLibrary are kept as entries; each
 * time a state is set up, PublishLibrary turns each entry into a global table of closures. Those
 * closures all enter CallLibraryFunction, which finds its native function through a record pointer
 * held as an upvalue. Those records must outlive every closure of the state, so they are freed
 * only when the state closes or the functions are deleted. The luadetail helpers mark unit-bound
 * tables with a size-checked userdata and read that mark back.
 */
#include "KVLua.h"

#include <cstdlib>
#include <cstring>

#include "../kernel/IKVCore.h"
#include "../kernel/IKVLog.h"
#include "../kernel/IKVProperties.h"
#include "../kernel/KVCore.h"
#include "../kernel/KVFormat.h"
#include "../kernel/KVPath.h"
#include "IKVScriptUnits.h"
#include "KVArith.h"
#include "KVLuaInternal.h"
#include "KVLuaState.h"

namespace kvl {

namespace luadetail {

const char kUnitBindingTag[] = "unit binding";

// The block ends right after the name's terminating zero, so for a name of length 4 it is
// offsetof(UnitBinding, name) + 5 bytes; the userdata is left on top of the stack.
UnitBinding* PushNewUnitBinding(lua_State* L, int32_t unitIndex, uint32_t changeCounter, const char* name,
                                size_t length) {
    auto* binding = static_cast<UnitBinding*>(lua_newuserdata(L, offsetof(UnitBinding, name) + length + 1));
    binding->tag = kUnitBindingTag;
    binding->unitIndex = unitIndex;
    binding->changeCounter = changeCounter;
    std::memcpy(binding->name, name, length);
    binding->name[length] = 0;
    return binding;
}

// Reads the mark with a raw get, so no metamethod runs, and leaves the stack as it found it. A
// non-table gives null; keyIndex, when not 0, is the stack slot of the key to use instead of
// kBindingKey.
UnitBinding* GetUnitBinding(lua_State* L, int index, int keyIndex) {
    if (lua_type(L, index) != LUA_TTABLE) return nullptr;
    // Made absolute because the key pushed next would shift a negative index.
    index = AbsoluteIndex(L, index);
    if (keyIndex)
        lua_pushvalue(L, keyIndex);
    else
        lua_pushlstring(L, kBindingKey, std::strlen(kBindingKey));
    lua_rawget(L, index);
    UnitBinding* binding = nullptr;
    // Only a userdata of the binding's own making: its mark, and a name
    // that ends within its size (the block is allocated to the name's end).
    // A light userdata has a pointer but a size of 0.
    auto* candidate = static_cast<UnitBinding*>(lua_touserdata(L, -1));
    // For a full userdata, lua_objlen gives the block size; a light userdata gives 0 and so is
    // refused.
    const size_t size = candidate ? lua_objlen(L, -1) : 0;
    if (size > offsetof(UnitBinding, name) && candidate->tag == kUnitBindingTag &&
        reinterpret_cast<const char*>(candidate)[size - 1] == 0)
        binding = candidate;
    lua_pop(L, 1);
    return binding;
}

// True only for a table that has no metatable and no binding mark; false also when the stack
// cannot grow by the one slot the raw get needs.
bool IsPlainTable(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TTABLE || !lua_checkstack(L, 1)) return false;
    index = AbsoluteIndex(L, index);
    if (lua_getmetatable(L, index)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushlstring(L, kBindingKey, std::strlen(kBindingKey));
    lua_rawget(L, index);
    const bool plain = lua_isnil(L, -1);
    lua_pop(L, 1);
    return plain;
}

// Keeps zero bytes inside the message by using its length; lua_tolstring also turns a number into
// its text in place.
std::string ErrorText(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    if (!text) return "(error object is not a string)";
    return std::string(text, length);
}

// Drops the first character of a chunk name such as "@script/a.lua", giving "script/a.lua"; a null
// or empty source gives an empty string.
std::string SourceWithoutPrefix(const char* source) {
    if (!source || !*source) return std::string();
    return std::string(source + 1);
}

// Follows the lua_Alloc contract: a new size of 0 frees the block and answers null, and any other
// size reallocates it. realloc with a null block allocates, and a null answer is taken by Lua as
// an allocation error.
void* ScriptAllocator(void* user, void* block, size_t oldSize, size_t newSize) {
    (void)user;
    (void)oldSize;
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

// Stack level 0 exists only while some function runs on L; a null L gives false.
bool HasRunningFunction(lua_State* L) {
    lua_Debug ar;
    return L && lua_getstack(L, 0, &ar) != 0;
}

} // namespace luadetail

using namespace luadetail;

namespace {

struct StandardLibrary {
    const char* name;
    lua_CFunction open;
};

// SetupState opens exactly these five, in this order, passing each its name.
const StandardLibrary kStandardLibraries[] = {
    {"base", luaopen_base}, {"table", luaopen_table}, {"string", luaopen_string},
    {"math", luaopen_math}, {"debug", luaopen_debug},
};

} // namespace

// The constructor makes this object the global binding; the destructor clears the binding only
// while it is still this object, so a binding set later survives.
KVLua::KVLua() { SetLuaBinding(this); }

KVLua::~KVLua() {
    CloseState();
    if (GetLuaBinding() == this) SetLuaBinding(nullptr);
}

int32_t KVLua::QueryInterface(const KVInterfaceId& id, void** out) {
    if (id == IID_IKVLua) return AnswerInterface(static_cast<IKVLua*>(this), out);
    if (out) *out = nullptr;
    return KV_NOT_SUPPORTED;
}

// Phase 0 makes the KVArith instance that phase 1 registers; phase 3 builds the state, which
// publishes every library registered by then.
int32_t KVLua::Init(int32_t phase) {
    switch (phase) {
    case 0:
        m_errorHook = nullptr;
        m_scriptsLoading = false;
        m_mainChunkRunning = false;
        CloseState();
        // A new game names its own scripts.
        m_loadedScripts.clear();
        m_unknownSources = false;
        if (!m_debugState) m_debugState.reset(new ScriptDebugState);
        CreateArithLibrary();
        break;
    case 1:
        m_firstErrorLogWrite = true;
        if (IKVFile* file = QueryCoreInterface<IKVFile>(IID_IKVFile)) m_file = file;
        RegisterLibrary("KVLua", this);
        RegisterArithLibrary();
        break;
    case 2:
        m_scriptDirectory = "script/";
        m_commonScriptDirectory = "script/";
        m_eventLoading = false;
        m_logOnDisk = false;
        m_debugStack = false;
        // Defaults to true for project file versions below 0x20003.
        m_oldUnitArray = m_projectFileVersion < 0x20003;
        DeclareProperties();
        if (m_debugState) m_debugState->Reset();
        m_currentFunctionName = nullptr;
        m_eventCallStack.clear();
        m_eventCallDepth = 0;
        break;
    case 3:
        SetupState();
        break;
    default:
        break;
    }
    return KV_OK;
}

// Phase 1 builds a fresh state and binds units to their new tables; phase 2 closes it and drops
// the function records but keeps the library entries, so a later set-up rebuilds them.
int32_t KVLua::Release(int32_t phase) {
    switch (phase) {
    case 1:
        SetupState();
        RebindUnitScripts();
        break;
    case 2:
        CloseState();
        DeleteLibraryFunctions();
        m_firstErrorLogWrite = true;
        break;
    case 4:
        DeleteArithLibrary();
        CloseState();
        DeleteLibraryFunctions();
        m_debugState.reset();
        break;
    default:
        break;
    }
    return KV_OK;
}

void KVLua::CreateArithLibrary() {
    if (!KVArith::Instance()) new KVArith();
}

void KVLua::RegisterArithLibrary() {
    if (KVArith* arith = KVArith::Instance()) RegisterLibrary("KVArith", arith);
}

void KVLua::DeleteArithLibrary() {
    // Its entry must not outlive it: a later set-up would publish a freed table.
    if (KVArith::Instance()) UnregisterLibrary("KVArith");
    // Deleting a null instance does nothing.
    delete KVArith::Instance();
}

void KVLua::RebindUnitScripts() {
    if (m_units) m_units->RebindScripts();
}

void KVLua::DeclareProperties() {
    IKVProperties* properties = QueryCoreInterface<IKVProperties>(IID_IKVProperties);
    if (!properties) properties = m_properties;
    if (!properties) return;
    struct Key {
        void* target;
        int32_t type;
        const char* displayName;
        const char* key;
        uint64_t id;
        int32_t flags;
    };
    const Key keys[] = {
        {&m_scriptDirectory, PROPERTY_STRING, "Script directory", "ScriptDirectory", 0x0051584A7596BEA0ull, 2},
        {&m_eventLoading, PROPERTY_BOOLEAN, "OnInit/OnEnable called during loading", "EventLoading",
         0x0000193C795F2303ull, 0},
        {&m_logOnDisk, PROPERTY_BOOLEAN, "Log On Disk", "LogOnDisk", 0x0052B76CA53C6170ull, 0},
        {&m_commonScriptDirectory, PROPERTY_STRING, "Common script directory", "CommonScriptDirectory",
         0x003FFE7D6800F33Cull, 2},
        {&m_debugStack, PROPERTY_BOOLEAN, "Debug stack", "DebugStack", 0x002271E25FC4BB6Aull, 0},
        {&m_oldUnitArray, PROPERTY_BOOLEAN, "Old unit array", "OldUnitArray", 0x0016F8A7BA3A355Dull, 0},
    };
    for (const Key& k : keys) {
        properties->DeclareProperty(DescribeProperty(k.target, k.type, k.displayName, k.key, "Script", k.id, k.flags));
    }
}

// Duplicates are not checked: each entry of one name is published in turn, and the last one's
// table ends up in the global. A null name is stored as an empty one.
int32_t KVLua::RegisterLibrary(const char* name, KVLuaLibrary* library) {
    LibraryEntry entry;
    entry.name = name ? name : "";
    entry.library = library;
    m_libraries.push_back(std::move(entry));
    return KV_OK;
}

// Removes only the first entry of that name.
int32_t KVLua::UnregisterLibrary(const char* name) {
    if (!name) return KV_NOT_FOUND;
    for (auto it = m_libraries.begin(); it != m_libraries.end(); ++it) {
        if (it->name != name) continue;
        // The published table stays in the state, so its closures keep
        // pointing at these records until the state closes.
        for (auto& record : it->functions) m_retiredFunctions.push_back(std::move(record));
        m_libraries.erase(it);
        return KV_OK;
    }
    return KV_NOT_FOUND;
}

void KVLua::DeleteLibraryFunctions() {
    for (LibraryEntry& entry : m_libraries) {
        // With built cleared, the next PublishLibrary asks the library for its functions again.
        entry.functions.clear();
        entry.built = false;
    }
    m_retiredFunctions.clear();
}

// Points the binding's m_state at the calling coroutine, so interface calls made by the native
// function work on that thread's stack.
void KVLua::ThreadScope::Enter(lua_State* L) {
    // Only threads of the main state share its registry.
    if (lua_topointer(L, LUA_REGISTRYINDEX) != lua_topointer(m_lua->m_state, LUA_REGISTRYINDEX)) return;
    m_thread = L;
    m_previous = m_lua->m_state;
    m_lua->m_state = L;
}

void KVLua::ThreadScope::Leave() {
    // A state made again meanwhile stays.
    if (m_lua->m_state == m_thread) m_lua->m_state = m_previous;
}

// The light userdata in upvalue 1 is the LibraryFunction record that PublishLibrary made.
int KVLua::CallLibraryFunction(lua_State* L) {
    KVLua* self = Instance();
    auto* record = static_cast<LibraryFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!self || !record || !record->function) return 0;
    ThreadScope thread(self, L);
    // Saved and restored around the call, so after a nested library call the outer function's name
    // is current again.
    const char* previous = self->m_currentFunctionName;
    self->m_currentFunctionName = record->name;
    KVDeferredDeletes::Enter();
    int results = record->function();
    KVDeferredDeletes::Leave();
    self->m_currentFunctionName = previous;
    int top = lua_gettop(L);
    // Clamped to what is on the stack: a function that answers 3 with only 1 value pushed returns
    // 1, and a negative answer returns 0.
    if (results < 0) results = 0;
    if (results > top) results = top;
    return results;
}

// Leaves the stack balanced: it pushes the name and a new table, then stores the pair in the
// globals with a raw set. A library without a function table still gets an empty table, with a
// warning. The function list must end with a null name.
void KVLua::PublishLibrary(LibraryEntry& entry) {
    lua_State* L = m_state;
    lua_pushstring(L, entry.name.c_str());
    lua_newtable(L);
    const KVLuaFunctionEntry* table = nullptr;
    if (entry.library) entry.library->GetLuaFunctions(&table);
    if (!table) {
        if (IKVLog* log = GetLog()) {
            log->WriteStringLevel(Format("No Lua functions defined for {0} library", entry.name), KVLOG_WARNING);
        }
    } else {
        // Records are made once per entry, so republishing into a new state reuses them.
        if (!entry.built) {
            for (const KVLuaFunctionEntry* pair = table; pair->name; ++pair) {
                entry.functions.emplace_back(new LibraryFunction{pair->name, pair->function, entry.library});
            }
            entry.built = true;
        }
        for (auto& record : entry.functions) {
            lua_pushlightuserdata(L, record.get());
            lua_pushcclosure(L, CallLibraryFunction, 1);
            lua_setfield(L, -2, record->name);
        }
    }
    lua_rawset(L, LUA_GLOBALSINDEX);
}

void KVLua::SetupState() {
    CloseState();
    lua_State* L = lua_newstate(ScriptAllocator, nullptr);
    // m_state stays null here, since CloseState already cleared it.
    if (!L) {
        if (IKVLog* log = GetLog()) log->WriteStringLevel("Unable to create the script state", KVLOG_ERROR);
        return;
    }
    m_state = L;
    for (const StandardLibrary& library : kStandardLibraries) {
        lua_pushcfunction(L, library.open);
        lua_pushstring(L, library.name);
        lua_call(L, 1, 0);
    }
    // Drops anything the library openers left on the stack.
    lua_settop(L, 0);
    // Protected calls made by scripts restore "self" after an error too.
    lua_pushcfunction(L, ScriptPcall);
    lua_setfield(L, LUA_GLOBALSINDEX, "pcall");
    lua_pushcfunction(L, ScriptXpcall);
    lua_setfield(L, LUA_GLOBALSINDEX, "xpcall");
    // Files scripts run by themselves are known by name too: an error in
    // one of two files whose names end alike is put on neither.
    lua_pushcfunction(L, ScriptDofile);
    lua_setfield(L, LUA_GLOBALSINDEX, "dofile");
    lua_pushcfunction(L, ScriptLoadfile);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadfile");
    // Coroutines resumed by scripts count their calls too.
    InstallCoroutineFunctions();
    CreateSuspendedUnits();
    for (LibraryEntry& entry : m_libraries) PublishLibrary(entry);

    // The call hook is put on when a running unit is pushed.
    m_mainState = L;
    m_runningThread = L;
    m_threadFloor = 0;
    m_countingCalls = false;

    lua_newtable(L);
    lua_pushcfunction(L, GlobalsIndex);
    lua_setfield(L, -2, "__index");
    // Set after the libraries are published, so publishing never meets GlobalsIndex.
    lua_setmetatable(L, LUA_GLOBALSINDEX);

    CreateUnitMetatable();
    CreateNamespaceTable("Application", -1, false);
    // "self" names the running unit: no unit's table is ever stored there.
    m_publishedNames = {"self"};
    // Collects every string-keyed global that exists before any script is loaded. The value is
    // popped and the key kept for lua_next. The type is checked first because lua_tostring would
    // turn a number key into a string and break the traversal.
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX)) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TSTRING) m_publishedNames.insert(lua_tostring(L, -1));
    }
    LoadScriptDirectory(MakeAbsolutePath(GetProjectDirectory(), m_commonScriptDirectory));
    RegisterGlobalFunctions();
}

void KVLua::CloseState() {
    if (m_state) {
        // A quit signal from here on finds no state to stop (InterruptScripts).
        m_mainState = nullptr;
        m_runningThread = nullptr;
        // Finalizers run while the state closes; they are no script calls.
        lua_sethook(m_state, nullptr, 0, 0);
        lua_close(m_state);
    }
    m_state = nullptr;
    // Freed only after lua_close, because the state's closures point at these records; the reset
    // below runs even when no state was open.
    m_retiredFunctions.clear();
    m_runningUnits.clear();
    m_callDepth = 0;
    m_countingCalls = false;
    m_mainState = nullptr;
    m_runningThread = nullptr;
    m_threadFloor = 0;
    m_namespacesToInit.Clear();
    m_asideCount = 0;
    m_currentFunctionName = nullptr;
    ForgetInternedTexts();
}

int32_t KVLua::GetLuaFunctions(const KVLuaFunctionEntry** out) {
    // Null-terminated, as PublishLibrary requires.
    static const KVLuaFunctionEntry kFunctions[] = {
        {"LoadLibrary", LibLoadLibrary},
        {"Include", LibInclude},
        {"IsFunctionExists", LibIsFunctionExists},
        {"ScriptFile", LibScriptFile},
        {"ScriptLine", LibScriptLine},
        {"GetCallstack", LibGetCallstack},
        {"CallGC", LibCallGC},
        {"CreateNamespace", LibCreateNamespace},
        {"PushSelf", LibPushSelf},
        {nullptr, nullptr},
    };
    if (out) *out = kFunctions;
    return KV_OK;
}

// Refuses null and every thread that shares the main state's registry.
void KVLua::CloseStateOn(lua_State* L) {
    // Closing any thread closes its whole state: never one of the main state's.
    if (!L || (m_mainState && lua_topointer(L, LUA_REGISTRYINDEX) == lua_topointer(m_mainState, LUA_REGISTRYINDEX)))
        return;
    lua_close(L);
}

// A null namespace makes the function a global. Otherwise the namespace table is reused, or a new
// one replaces a global of that name that is not a table. The stack ends as it began.
int32_t KVLua::RegisterFunctionOn(lua_State* L, const char* nameSpace, const char* name, KVStateFunction fn) {
    if (!L || !name || !fn) return KV_INVALID;
    if (!nameSpace) {
        lua_pushcfunction(L, fn);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
        return KV_OK;
    }
    // lua_getfield honours the globals' __index, so a missing name goes through GlobalsIndex.
    lua_getfield(L, LUA_GLOBALSINDEX, nameSpace);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_GLOBALSINDEX, nameSpace);
    }
    lua_pushcfunction(L, fn);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
    return KV_OK;
}

} // namespace kvl

// Script calls from the engine, the call/return hook that keeps "self", and
// the one path by which script errors are reported.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "../kernel/KVFormat.h"
#include "../kernel/KVPath.h"
#include "IKVScriptUnits.h"
#include "KVLua.h"
#include "KVLuaInternal.h"

namespace kvl {

using namespace luadetail;

namespace luadetail {
const char kUpdateEventName[] = "OnUpdate";
} // namespace luadetail

namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The characters of a file name of 300 Lua keeps after "..." in a message.
size_t MeasureKeptName(lua_State* L, const char* code) {
    const std::string name = "@" + std::string(300, 'a');
    int status = luaL_loadbuffer(L, code, std::strlen(code), name.c_str());
    if (status == 0) status = lua_pcall(L, 0, 0, 0);
    const char* text = status != 0 ? lua_tostring(L, -1) : nullptr;
    const std::string message = text ? text : "";
    lua_settop(L, 0);
    if (message.compare(0, 3, "...") != 0) return 0;
    return std::strspn(message.c_str() + 3, "a");
}

// Whether `text` at `at` holds ":digits:".
bool LineNumberAt(const std::string& text, size_t at) {
    if (at >= text.size() || text[at] != ':') return false;
    size_t end = at + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end > at + 1 && end < text.size() && text[end] == ':';
}

} // namespace

const std::vector<size_t>& KeptNameLengths() {
    static const std::vector<size_t> lengths = [] {
        std::vector<size_t> found;
        if (lua_State* L = luaL_newstate()) {
            for (const char* code : {"x =", "local f f()"}) {
                const size_t length = MeasureKeptName(L, code);
                if (length > 0 && std::find(found.begin(), found.end(), length) == found.end())
                    found.push_back(length);
            }
            lua_close(L);
        }
        return found;
    }();
    return lengths;
}

namespace {

// The longest overlap of the base's end with the tail's start for which
// `take` accepts the restored text: true once one does.
bool RestoreBy(const std::string& base, const std::string& message,
               const std::function<bool(size_t, const std::string&)>& take) {
    if (base.empty() || message.size() < 3) return false;
    const std::string tail = message.substr(3);
    for (size_t p = 0; p < base.size(); ++p) {
        size_t length = base.size() - p;
        if (length > tail.size()) continue;
        bool same = true;
        for (size_t i = 0; i < length && same; ++i) same = Fold(base[p + i]) == Fold(tail[i]);
        if (same && take(p, base.substr(0, p) + tail)) return true;
    }
    return false;
}

} // namespace

bool RestoreElidedPath(const std::string& base, const std::string& message, std::string* out) {
    return RestoreBy(base, message, [out](size_t, const std::string& restored) {
        if (out) *out = restored;
        return true;
    });
}

size_t CountEndingLike(const std::unordered_set<std::string>& names, const std::string& message) {
    if (message.compare(0, 3, "...") != 0) return 0;
    size_t most = 0;
    for (size_t kept : KeptNameLengths()) {
        if (!LineNumberAt(message, 3 + kept)) continue;
        size_t count = 0;
        for (const std::string& name : names)
            if (name.size() > kept && name.compare(name.size() - kept, kept, message, 3, kept) == 0) ++count;
        most = std::max(most, count);
    }
    return most;
}

bool RestoreElidedPath(const std::string& base, const std::string& message, std::string* out,
                       const std::function<bool(const std::string& path)>& names) {
    return RestoreBy(base, message, [&](size_t p, const std::string& restored) {
        for (size_t kept : KeptNameLengths()) {
            if (!LineNumberAt(restored, p + kept) || !names(restored.substr(0, p + kept))) continue;
            if (out) *out = restored;
            return true;
        }
        return false;
    });
}

int32_t KVLua::CallFunction(const char* nameSpace, const char* name, int32_t argumentCount,
                            int32_t* resultCount) {
    return CallFunctionIn(m_state, nameSpace, name, argumentCount, resultCount);
}

int32_t KVLua::CallFunctionOn(lua_State* L, const char* nameSpace, const char* name, int32_t argumentCount,
                              int32_t* resultCount) {
    ForeignCallScope foreign(L != m_state ? L : nullptr);
    return CallFunctionIn(L, nameSpace, name, argumentCount, resultCount);
}

int32_t KVLua::CallOnStartup() {
    CallFunction(nullptr, "OnStartup", 0, nullptr);
    return KV_OK;
}

int32_t KVLua::CallFunctionIn(lua_State* L, const char* nameSpace, const char* name, int32_t argumentCount,
                              int32_t* resultCount) {
    if (resultCount) *resultCount = 0;
    if (!L) return KV_FAILED;
    int top = lua_gettop(L);
    int arguments = argumentCount < 0 ? 0 : (argumentCount > top ? top : argumentCount);
    int base = top - arguments;
    if (!name || !lua_checkstack(L, 3)) {
        lua_settop(L, base);
        return KV_FAILED;
    }
    const bool mainState = L == m_state;
    if (nameSpace) {
        PushCallName(L, 0, nameSpace);
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (!lua_istable(L, -1)) {
            lua_settop(L, base);
            return KV_FAILED;
        }
        PushCallName(L, 1, name);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    } else {
        PushCallName(L, 1, name);
        lua_rawget(L, LUA_GLOBALSINDEX);
    }
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, base);
        return KV_NOT_FOUND;
    }
    // The function takes the arguments' place; only results stay behind.
    lua_insert(L, base + 1);

    if (mainState) ++m_eventCallDepth;
    int32_t result = KV_OK;
    if (ProtectedCall(L, arguments, LUA_MULTRET) != 0) {
        ReportErrorIn(L, ErrorText(L, -1));
        lua_settop(L, base);
        result = KV_FAILED;
    } else if (resultCount) {
        *resultCount = lua_gettop(L) - base;
    } else {
        lua_settop(L, base);
    }
    if (mainState) --m_eventCallDepth;
    return result;
}

KVLua::CallState KVLua::SaveCallState() const {
    CallState saved{m_callDepth, m_runningUnits.size(), RunningUnit{-1, 0, false, std::string()},
                    SaveNativeScope()};
    if (!m_runningUnits.empty()) saved.top = m_runningUnits.back();
    return saved;
}

void KVLua::RestoreCallState(const CallState& saved) {
    // Frames unwound by an error send no return events.
    m_callDepth = saved.depth;
    if (m_runningUnits.size() > saved.running) m_runningUnits.resize(saved.running);
    // An entry of the same depth may have replaced the top one.
    if (saved.running > 0 && m_runningUnits.size() == saved.running) m_runningUnits.back() = saved.top;
    // Entries that were there when the call began kept the count going
    // all along; without any, nothing needs it.
    if (m_runningUnits.empty() && m_countingCalls) StopCountingCalls();
    RestoreNativeScope(saved.natives);
}

void KVLua::RestoreNativeScope(const NativeScope& saved) {
    KVDeferredDeletes::RestoreDepth(saved.natives);
    // A state made again meanwhile stays (as ThreadScope leaves it), and
    // so does what it named.
    if (m_mainState != saved.mainState) return;
    m_state = saved.state;
    m_currentFunctionName = saved.functionName;
}

int KVLua::ProtectedCall(lua_State* L, int arguments, int results) {
    if (SkipStoppedCall(L, arguments)) return LUA_ERRRUN;
    // A state made or a call begun after a quit signal stops at once too.
    KeepScriptInterrupt(L);
    if (L != m_state) {
        const NativeScope saved = SaveNativeScope();
        const int status = lua_pcall(L, arguments, results, 0);
        if (status != 0) RestoreNativeScope(saved);
        return status;
    }
    CallState saved = SaveCallState();
    int status = lua_pcall(L, arguments, results, 0);
    if (status != 0) RestoreCallState(saved);
    return status;
}

int KVLua::ScriptPcall(lua_State* L) {
    KVLua* self = Instance();
    luaL_checkany(L, 1);
    bool main = self && L == self->m_runningThread;
    CallState saved = main ? self->SaveCallState() : CallState{0, 0, RunningUnit{-1, 0, false, std::string()}, {}};
    if (self && !main) saved.natives = self->SaveNativeScope();
    int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    if (status != 0 && main)
        self->RestoreCallState(saved);
    else if (status != 0 && self)
        self->RestoreNativeScope(saved.natives);
    lua_pushboolean(L, status == 0);
    lua_insert(L, 1);
    return lua_gettop(L);
}

int KVLua::ScriptXpcall(lua_State* L) {
    KVLua* self = Instance();
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_pushcclosure(L, GuardedErrorHandler, 1);
    lua_insert(L, 1);  // the handler below the function
    bool main = self && L == self->m_runningThread;
    CallState saved = main ? self->SaveCallState() : CallState{0, 0, RunningUnit{-1, 0, false, std::string()}, {}};
    if (self && !main) saved.natives = self->SaveNativeScope();
    int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    if (status != 0 && main)
        self->RestoreCallState(saved);
    else if (status != 0 && self)
        self->RestoreNativeScope(saved.natives);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

int32_t KVLua::CallEvent(EventCall* call) {
    if (!call) return KV_NOT_FOUND;
    if (call->resultCount) *call->resultCount = 0;
    lua_State* L = m_state;
    int32_t arguments = 0;
    if (L) {
        int top = lua_gettop(L);
        arguments = call->argumentCount < 0 ? 0 : (call->argumentCount > top ? top : call->argumentCount);
    }
    auto dropArguments = [&]() {
        if (L) lua_pop(L, arguments);
    };
    if (m_shuttingDown) {
        dropArguments();
        return KV_OK;
    }
    if (!L || !m_units || !call->unit || !call->functionName) {
        dropArguments();
        return KV_NOT_FOUND;
    }

    IKVUnit* unit = call->unit;
    if (IKVUnit* target = m_units->FindDelegate(unit, call->functionName)) {
        // Follow the chain, refusing one that comes back to a unit on it.
        std::vector<IKVUnit*> chain{unit};
        while (target) {
            for (IKVUnit* seen : chain) {
                if (seen != target) continue;
                ReportError(Format("Delegation of {0} loops back to unit {1}", call->functionName,
                                   m_units->GetUnitName(target))
                                .c_str());
                dropArguments();
                return KV_NOT_FOUND;
            }
            chain.push_back(target);
            unit = target;
            target = m_units->FindDelegate(unit, call->functionName);
        }
    }

    int32_t unitIndex = m_units->GetUnitIndex(unit);
    if (!m_units->HasScript(unit) && !AdoptNamedTable(unit, unitIndex)) {
        dropArguments();
        return KV_NOT_FOUND;
    }
    if (m_eventCallDepth == 0) RestartCallCount();
    if (!HasStackRoom(L, 8) || !PushEventFunction(unit, unitIndex, *call)) {
        dropArguments();
        return KV_NOT_FOUND;
    }
    lua_insert(L, -(arguments + 1));
    return RunEvent(unit, unitIndex, call->functionName, arguments, call->resultCount, &call->stillEnabled);
}

int32_t KVLua::CallUpdateEvent(const UpdateCaller& caller, double dt, double total) {
    lua_State* L = m_state;
    IKVUnit* unit = caller.unit;
    EventCall call;
    call.unit = unit;
    call.functionName = kUpdateEventName;
    call.argumentCount = 0;
    // A unit that forwards the event, and the cases that end before a
    // call, take the general road with the arguments pushed first.
    if (m_shuttingDown || !L || !m_units || !unit ||
        (caller.hasDelegates && m_units->FindDelegate(unit, kUpdateEventName))) {
        if (L && lua_checkstack(L, 2)) {
            lua_pushnumber(L, dt);
            lua_pushnumber(L, total);
            call.argumentCount = 2;
        }
        return CallEvent(&call);
    }
    const int32_t unitIndex = caller.index;
    if (!caller.scripted && !AdoptNamedTable(unit, unitIndex)) return KV_NOT_FOUND;
    if (m_eventCallDepth == 0) RestartCallCount();
    // The function first, then its arguments above it: nothing to move.
    if (!HasStackRoom(L, 8) || !PushEventFunction(unit, unitIndex, call)) return KV_NOT_FOUND;
    lua_pushnumber(L, dt);
    lua_pushnumber(L, total);
    return RunEvent(unit, unitIndex, kUpdateEventName, 2, nullptr, nullptr, true);
}

bool KVLua::PushEventFunction(IKVUnit* unit, int32_t unitIndex, const EventCall& call) {
    lua_State* L = m_state;
    if (!call.classOnly) {
        // A value in the unit's own namespace is called as it is.
        PushOwnNamespace(unit, unitIndex);
        if (lua_istable(L, -1)) {
            // A plain table stored under the unit's name becomes its table;
            // a table with a metatable (a bound one, the common case) never
            // does, and is asked no more. The caller made room on the stack.
            if (lua_getmetatable(L, -1))
                lua_pop(L, 1);
            else
                TakeNamedTable(-1, unit, unitIndex, m_units->GetUnitName(unit), MET);
            if (ReplaceWithField(call.functionName)) return true;
        }
        lua_pop(L, 1);
        // A unit whose table is kept aside still has the handlers the game
        // keeps in its own object under the unit's name, as it had them
        // before its table was needed.
        if (m_asideCount != 0 && PushHeldObjectFunction(unit, unitIndex, call.functionName)) return true;
    }
    PushEventName(call.functionName);
    const int key = lua_gettop(L);
    if (PushUnitScriptFunction(unit, unitIndex, key, call.classOnly)) {
        lua_replace(L, key);
        return true;
    }
    lua_pop(L, 1);
    return false;
}

bool KVLua::PushHeldObjectFunction(IKVUnit* unit, int32_t unitIndex, const char* functionName) {
    lua_State* L = m_state;
    PushUnitName(unit, unitIndex);
    lua_rawget(L, LUA_GLOBALSINDEX);
    // Only an object of the game's: a table with a metatable that is no
    // namespace, and not the globals.
    bool object = lua_istable(L, -1) && !GetUnitBinding(L, -1) && !IsTableForUnit(-1);
    if (object) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        object = !lua_rawequal(L, -1, -2);
        lua_pop(L, 1);
    }
    if (object && ReplaceWithField(functionName)) return true;
    lua_pop(L, 1);
    return false;
}

bool KVLua::ReplaceWithField(const char* functionName) {
    lua_State* L = m_state;
    PushEventName(functionName);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        lua_replace(L, -2);
        return true;
    }
    lua_pop(L, 1);
    return false;
}

int32_t KVLua::RunEvent(IKVUnit* unit, int32_t unitIndex, const char* name, int32_t argumentCount,
                        int32_t* resultCount, uint8_t* stillEnabled, bool callerHolds) {
    lua_State* L = m_state;
    int base = lua_gettop(L) - argumentCount - 1;
    ++m_eventCallDepth;
    const bool hold = unit && !callerHolds;
    if (hold) m_units->RetainUnit(unit);
    m_eventCallStack.push_back(KVEventCallEntry{unitIndex, name});

    int status = ProtectedCall(L, argumentCount, LUA_MULTRET);
    if (stillEnabled) *stillEnabled = (unitIndex == -1 || !unit) ? 1 : (m_units->IsEffectivelyEnabled(unit) ? 1 : 0);
    int32_t result = KV_OK;
    if (status != 0) {
        ReportError(ErrorText(L, -1).c_str());
        lua_settop(L, base);
        if (m_debugState) m_debugState->ResetAfterError();
        result = KV_SCRIPT_ERROR;
    } else if (resultCount) {
        *resultCount = lua_gettop(L) - base;
    } else {
        lua_settop(L, base);
    }
    m_eventCallStack.pop_back();
    if (hold) m_units->ReleaseUnit(unit);
    --m_eventCallDepth;
    return result;
}

int KVLua::UnitFunctionClosure(lua_State* L) {
    KVLua* self = Instance();
    if (!self) return 0;
    int arguments = lua_gettop(L);
    lua_checkstack(L, 3);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, lua_upvalueindex(3));
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    lua_insert(L, 1);
    int32_t unitIndex = NumberToInt32(lua_tonumber(L, lua_upvalueindex(1)));
    const char* delegate = lua_toboolean(L, lua_upvalueindex(4)) ? lua_tostring(L, lua_upvalueindex(2)) : nullptr;
    // Without the engine's call hook on this thread all through the call (a
    // script set a hook of its own, or cleared it, before or during it)
    // nothing counts the call's return: the running units are put back here
    // once it returns, so "self" is the caller's again. An error leaves
    // through the protected call that restores them.
    const bool counted = lua_gethook(L) == CallReturnHook;
    // Uncounted, the whole stack is kept (a hook put back on another thread
    // during the call may have popped entries below this call's); counted,
    // only what this call's own entry can change.
    std::vector<RunningUnit> before;
    if (!counted) before = self->m_runningUnits;
    const size_t count = self->m_runningUnits.size();
    const std::optional<RunningUnit> top =
        counted && count ? std::optional<RunningUnit>(self->m_runningUnits.back()) : std::nullopt;
    self->PushRunningUnit(unitIndex, delegate, 1);
    lua_call(L, arguments, LUA_MULTRET);
    if (!counted) {
        self->m_runningUnits = std::move(before);
    } else if (lua_gethook(L) != CallReturnHook) {
        std::vector<RunningUnit>& units = self->m_runningUnits;
        if (units.size() > count) units.resize(count);
        if (top && units.size() == count) units.back() = *top;
    }
    return lua_gettop(L);
}

void KVLua::PushRunningUnit(int32_t unitIndex, const char* delegateName, int32_t depthOffset) {
    if (!m_countingCalls) StartCountingCalls(false);
    int32_t depth = m_callDepth + depthOffset;
    RunningUnit entry{unitIndex, depth, delegateName != nullptr, delegateName ? delegateName : ""};
    if (!m_runningUnits.empty()) {
        RunningUnit& top = m_runningUnits.back();
        if (top.depth == depth) {
            top = std::move(entry);
            return;
        }
        // Inside a coroutine, only its own entries: one below it is the
        // resumer's, which its yield leaves behind.
        if (m_runningUnits.size() > m_threadFloor && top.unitIndex == unitIndex &&
            top.hasDelegate == entry.hasDelegate && top.delegateName == entry.delegateName) {
            return;
        }
    }
    m_runningUnits.push_back(std::move(entry));
}

void KVLua::CallReturnHook(lua_State* L, lua_Debug* ar) {
    KVLua* self = Instance();
    // Only the thread running now: the main state, or the coroutine a
    // script resumed (its resumer's calls wait until it gives control back).
    if (!self || !self->m_countingCalls || L != self->m_runningThread) return;
    if (ar->event == LUA_HOOKCALL) {
        ++self->m_callDepth;
    } else if (ar->event == LUA_HOOKRET || ar->event == LUA_HOOKTAILRET) {
        while (!self->m_runningUnits.empty() && self->m_runningUnits.back().depth >= self->m_callDepth) {
            self->m_runningUnits.pop_back();
        }
        --self->m_callDepth;
        if (self->m_runningUnits.empty()) self->StopCountingCalls();
    }
}

void KVLua::StartCountingCalls(bool keepDepth) {
    // Entries are only ever compared with each other and with the count
    // while it runs, so a count that starts with an empty stack may start
    // anywhere.
    if (!keepDepth) m_callDepth = 0;
    m_countingCalls = true;
    HookThread(m_mainState);
    HookThread(m_runningThread);
}

void KVLua::StopCountingCalls() {
    m_countingCalls = false;
    for (lua_State* L : {m_mainState, m_runningThread}) {
        if (L && lua_gethook(L) == CallReturnHook) lua_sethook(L, nullptr, 0, 0);
        KeepScriptInterrupt(L);
    }
}

void KVLua::ClearCallCount() {
    m_runningUnits.clear();
    if (m_countingCalls) StopCountingCalls();
    m_callDepth = 0;
}

int32_t KVLua::ReportError(const char* text) {
    ReportErrorIn(m_state, text ? text : "");
    return KV_OK;
}

int32_t KVLua::FormatLocation(const std::string& text) {
    FormatLocationIn(m_state, text);
    return KV_OK;
}

void KVLua::ReportErrorIn(lua_State* L, const std::string& text) {
    if (!IsReportingOn() || StopReportedBefore(text)) return;
    std::string restored;
    bool whole = false;
    if (text.compare(0, 3, "...") == 0 && CountEndingLike(m_loadedScripts, text) < 2) {
        // The project directory rebuilds the name, into a script given to
        // Lua or a file on disk only: a script from outside the project
        // whose tail starts like the directory's end names no file of the
        // project. When two files given to Lua end alike, which one it was
        // is not known: Lua's tail stays.
        const auto there = [this](const std::string& path) {
            std::error_code error;
            return m_unknownSources || m_loadedScripts.count(path) != 0 ||
                   std::filesystem::is_regular_file(path, error);
        };
        whole = RestoreElidedPath(GetProjectDirectory(), text, &restored, there);
    }
    WriteScriptError(L, whole ? restored : text, !whole);
}

void KVLua::FormatLocationIn(lua_State* L, const std::string& text) {
    if (IsReportingOn()) WriteScriptError(L, text, true);
}

void KVLua::WriteScriptError(lua_State* L, const std::string& text, bool withLocation) {
    std::string out;
    lua_Debug ar;
    if (withLocation && L && lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar)) {
        out = Format("{0}:{1}:", SourceWithoutPrefix(ar.source), int32_t(ar.currentline));
    }
    out += text;
    // Only the hook and "loglua.txt": games read "log.txt" apart from them.
    if (m_errorHook) m_errorHook(out.c_str());
    if (m_logOnDisk) WriteLogLua(out);
}

void KVLua::WriteLogLua(const std::string& text) {
    if (!m_file) return;
    std::string root;
    m_file->GetRootPath(&root);
    std::string path = root + "loglua.txt";
    KVFileHandle handle = m_logLuaFailure.OpenToAppend(m_file, path, m_firstErrorLogWrite);
    if (!handle) return;
    m_firstErrorLogWrite = false;
    m_logLuaFailure.WriteAndClose(m_file, handle, text + "\r\n");
}

int32_t KVLua::ReportAt(const char* source, int32_t line, const char* text) {
    if (IsReportingOn()) FormatLocation(Format("{0}:{1}:{2}", source ? source : "", line, text ? text : ""));
    return KV_OK;
}

int32_t KVLua::ReportUnsupportedType(const char* typeName, int32_t line) {
    return ReportError(
        Format("Unsupported type : {0} ({1},{2})", typeName ? typeName : "", "KVLua/KVLua", line).c_str());
}

std::string KVLua::GetCallstackText() {
    std::string out;
    if (!m_debugState) return out;
    std::vector<ScriptDebugState::Frame> frames;
    m_debugState->GetLuaCallstack(m_state, m_eventCallStack, &frames);
    for (const ScriptDebugState::Frame& frame : frames) {
        out += Format("{0}:{1} in function '{2}'", frame.source, frame.line, frame.function);
        IKVUnit* unit = m_units ? m_units->GetUnit(frame.unitIndex) : nullptr;
        if (unit) {
            out += Format(" in unit '{0}' of class '{1}'", m_units->GetUnitName(unit), m_units->GetClassName(unit));
        }
        out += "\n";
    }
    return out;
}

} // namespace kvl

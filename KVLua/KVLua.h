#pragma once
// The script binding: owns the one Lua state in which every game script
// runs, publishes the modules' script libraries, loads the script files,
// raises script events and reports script errors.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "../kernel/IKVFile.h"
#include "../kernel/IKVModule.h"
#include "../kernel/KVDeferredDeletes.h"
#include "../kernel/KVLuaLibrary.h"
#include "../kernel/KVWriteFailure.h"
#include "../kernel/Singleton.h"
#include "IKVLua.h"
#include "KVNamespaceList.h"
#include "ScriptDebugState.h"

struct lua_State;
struct lua_Debug;

namespace kvl {

class IKVProperties;
class IKVScriptUnits;

using KVErrorHook = void (*)(const char* text);
using KVStateFunction = int (*)(lua_State* L);
using KVClassFunction = int (*)(IKVUnit* unit);
using KVClassEntryAccessor = int (*)(IKVUnit* unit, int32_t read);

// A script number as a signed 32-bit integer: truncated toward zero,
// saturating at the limits; NaN gives 0.
int32_t NumberToInt32(double value);
// A script number given as an index (of a unit, a class, an element):
// NumberToInt32, except that NaN names nothing (-1) instead of index 0.
int32_t NumberToIndex(double value);
// A script number through a 64-bit integer (saturating, NaN 0), keeping its
// low 32 bits.
int32_t NumberToInt32Low(double value);
// Rebuilds a message whose file name Lua shortened to "..." plus its tail,
// using the base directory the tail continues: the longest overlap first.
// False when nothing matches.
bool RestoreElidedPath(const std::string& base, const std::string& message, std::string* out);
// The same, when the tail kept is as long as Lua keeps tails
// (KeptNameLengths) and the whole name it gives is one `names` knows: an
// outside file whose tail merely starts like the base's end (a lone "/")
// is not rebuilt into a file of the base that is not there.
bool RestoreElidedPath(const std::string& base, const std::string& message, std::string* out,
                       const std::function<bool(const std::string& path)>& names);
// How many characters of a long file name Lua keeps after "...", in
// messages of loading and of running (the library's build sets them).
const std::vector<size_t>& KeptNameLengths();
// How many of the names end with the tail Lua kept of a message's file
// name (as long as Lua keeps tails): two or more leave it unknown which
// file the message is about.
size_t CountEndingLike(const std::unordered_set<std::string>& names, const std::string& message);

class KVLua : public Singleton<KVLua>, public IKVModule, public IKVLua, public KVLuaLibrary {
public:
    KVLua();
    ~KVLua() override;

    int32_t QueryInterface(const KVInterfaceId& id, void** out) override;
    int32_t Init(int32_t phase) override;
    int32_t Release(int32_t phase) override;
    int32_t GetLuaFunctions(const KVLuaFunctionEntry** out) override;

    // IKVLua
    int32_t RegisterLibrary(const char* name, KVLuaLibrary* library) override;
    int32_t UnregisterLibrary(const char* name) override;
    int32_t AddClassValue(int32_t classIndex, const char* name, KVClassValueFunction fn) override;
    int32_t CallEvent(EventCall* call) override;
    int32_t CallFunction(const char* nameSpace, const char* name, int32_t argumentCount,
                         int32_t* resultCount) override;
    int32_t GetArgType(int32_t position, ScriptType* out) override;
    int32_t GetTop() override;
    int32_t CheckArgCount(int32_t count, bool atLeast) override;
    int32_t CheckArgType(int32_t position, ScriptType type) override;
    int32_t Pop(int32_t n) override;
    int32_t PushNumber(double value) override;
    double ToNumber(int32_t position) override;
    int32_t PushString(const char* text) override;
    const char* ToString(int32_t position) override;
    std::string ToStdString(int32_t position) override;
    int32_t PushBoolean(bool flag) override;
    bool ToBoolean(int32_t position) override;
    int32_t PushUnit(int32_t unitIndex) override;
    int32_t ToUnit(int32_t position) override;
    int32_t PushInteger(int32_t value) override;
    int32_t ToInteger(int32_t position) override;
    int32_t PushStruct(const KVStructField* fields, int32_t count, const void* data, int32_t length) override;
    int32_t PushPoint(const KVPoint3& point) override;
    int32_t PushNil() override;
    int32_t PushUnitArray(KVUnitRefArray* array, int32_t ownerUnit, uint64_t attributeId) override;
    void ToIntegerArray(int32_t position, std::vector<int32_t>* out) override;
    int32_t ToIntegerArrayImpl(int32_t position, std::vector<int32_t>* out) override;
    int32_t ToStringArray(int32_t position, std::vector<std::string>* out) override;
    int32_t ToByteArray(int32_t position, std::vector<uint8_t>* out) override;
    int32_t PushHex(const uint8_t* bytes, uint32_t count) override;
    int32_t ToBytesFromHex(int32_t position, uint8_t* buffer, uint32_t length) override;
    int32_t ToClassIndex(int32_t position) override;
    int32_t PushProxy(void* object, KVProxyGet get, KVProxySet set) override;
    void* GetUpvalueObject() override;
    int32_t PushObject(LuaObject* object, const KVLuaFunctionEntry* methods, int32_t count) override;
    LuaObject* GetSelfObject(int32_t position, int32_t* outFlag) override;
    int32_t NewTable() override;
    int32_t SetTable() override;
    int32_t PushUserdataProxy(KVProxyGet get, KVProxySet set, const void* data, int32_t length) override;
    void* GetUpvalueObject2() override;
    int32_t ReportError(const char* text) override;
    int32_t FormatLocation(const std::string& text) override;
    int32_t CheckUnit(int32_t unitIndex) override;
    int32_t FindUnit(const char* name) override;
    int32_t GetFieldString(int32_t position, const char* key, std::string* out) override;
    int32_t GetFieldBoolean(int32_t position, const char* key, uint8_t* out) override;
    int32_t GetFieldFloat(int32_t position, const char* key, float* out) override;
    int32_t GetFieldInteger(int32_t position, const char* key, int32_t* out) override;
    int32_t GetFieldInteger2(int32_t position, const char* key, int32_t* out) override;
    int32_t GetIndexString(int32_t position, int32_t index, std::string* out) override;
    int32_t GetIndexInteger(int32_t position, int32_t index, int32_t* out) override;
    int32_t GetIndexFloat(int32_t position, int32_t index, float* out) override;
    int32_t GetIndexBoolean(int32_t position, int32_t index, uint8_t* out) override;
    int32_t GetFieldUnit(int32_t position, const char* key, int32_t* out) override;
    int32_t GetFieldText(int32_t position, const char* key, std::string* out) override;
    int32_t PushField(int32_t position, const char* key) override;
    int32_t GetLength(int32_t position) override;
    int32_t ArgumentError(int32_t position) override;
    std::string ToText(int32_t position) override;
    int32_t CheckMinArgCount(int32_t count) override;

    // Script files and global calls.
    int32_t LoadScriptDirectory(const std::string& root);
    int32_t LoadScriptFile(const std::string& path, const FileFindData* info, int32_t flags);
    int32_t CallOnStartup();
    int32_t NotifyScriptCallDone() { return 0; }

    // Namespaces, globals and unit classes. A namespace made lists its name
    // among those waiting for "OnInitNamespace" once, however often a
    // table of that name is made before the next script file loads.
    int32_t CreateNamespaceTable(const char* name, int32_t unitIndex, bool onlyIfAbsent);
    // Writes the unit's current index into the table bound to its name; a
    // namespace prepared under that name becomes the unit's (TakeNamedTable,
    // NAME_TAKEN). A table bound under another unit's name (a script
    // stored Door's table under this name) stays Door's: the unit gets a
    // namespace of its own under its name. So does a unit whose name's
    // table is bound to a unit leaving (a level loaded again before its old
    // units closed): the old table is never handed to the new unit, and
    // stays its old unit's until that one closes.
    int32_t UpdateUnitBinding(IKVUnit* unit);
    // Before the unit takes a new name: a namespace prepared under the new
    // name becomes the unit's (TakeNamedTable, NAME_TAKEN) and the unit's
    // own table, if any, reads and writes through to it; otherwise the
    // unit's table moves to the new name.
    int32_t OnUnitRenamed(IKVUnit* unit, const char* newName);
    // The unit is closing: a table bound to it that scripts still hold
    // answers "Unit doesn't exist anymore" from now on, even once another
    // unit takes the index. The global of its name goes too, unless it
    // belongs to another unit that stays: bound to a live unit, or not bound
    // while a live unit of that name is left (two units of one name, one of
    // them closed, keep the other's namespace).
    int32_t OnUnitClosed(IKVUnit* unit);
    // The closed unit left the unit table: the table its last events got
    // (a closing unit's events after its table went get one kept aside,
    // never stored under its name) answers "Unit doesn't exist anymore"
    // too, before any other unit can take the index.
    void OnUnitRemoved(int32_t unitIndex);
    // Sets the global to nil; a namespace of that name no longer waits for
    // its "OnInitNamespace".
    int32_t RemoveGlobal(const char* name);
    // Namespaces made since the last script file loaded, each waiting for
    // its "OnInitNamespace".
    size_t GetWaitingNamespaceCount() const { return m_namespacesToInit.Size(); }
    bool IsGlobalDefined(const char* name);
    // The unit has a table kept aside (its name holds what no table of its
    // can be, or is "self"): a script table named like it, for its flag.
    bool HasAsideNamespace(int32_t unitIndex);
    int32_t RegisterClassFunction(int32_t classIndex, const char* name, KVClassFunction fn);
    int32_t RegisterClassEntry(int32_t classIndex, const char* name, KVClassEntryAccessor accessor);

    // Separate states (the loading animator's).
    lua_State* CreateStateFromFile(const char* path);
    void CloseStateOn(lua_State* L);
    int32_t RegisterFunctionOn(lua_State* L, const char* nameSpace, const char* name, KVStateFunction fn);
    int32_t CallFunctionOn(lua_State* L, const char* nameSpace, const char* name, int32_t argumentCount,
                           int32_t* resultCount);
    int32_t CheckArgCountOn(lua_State* L, int32_t count, bool atLeast);
    int32_t CheckArgTypeOn(lua_State* L, int32_t position, ScriptType type);
    int32_t PushStringOn(lua_State* L, const char* text);
    const char* ToStringOn(lua_State* L, int32_t position);
    int32_t PushBooleanOn(lua_State* L, bool flag);
    int32_t PushIntegerOn(lua_State* L, int32_t value);
    int32_t PushNumberOn(lua_State* L, double value);
    int32_t ToIntegerOn(lua_State* L, int32_t position);
    int32_t GetFieldBooleanOn(lua_State* L, int32_t position, const char* key, uint8_t* out);
    int32_t GetFieldFloatOn(lua_State* L, int32_t position, const char* key, float* out);
    int32_t GetFieldIntegerOn(lua_State* L, int32_t position, const char* key, int32_t* out);

    // Development helpers.
    bool EvaluateTempFunction(const char* code, std::string* result, std::string* error);
    static uint64_t HexToUInt64(const char* text);
    int32_t ReportAt(const char* source, int32_t line, const char* text);
    int32_t ReportUnsupportedType(const char* typeName, int32_t line);

    // Host connections and seams.
    void SetErrorHook(KVErrorHook hook) { m_errorHook = hook; }
    KVErrorHook GetErrorHook() const { return m_errorHook; }
    void SetFileInterface(IKVFile* file) { m_file = file; }
    void SetPropertiesInterface(IKVProperties* properties) { m_properties = properties; }
    void SetScriptUnits(IKVScriptUnits* units) { m_units = units; }
    // The program is told to quit while scripts may be running: each script
    // running now ends at its next instruction with a script error, and
    // until EndScriptInterrupt a call into a script is not made at all but
    // fails as stopped; the stop is reported once. It only sets the states'
    // hooks and a flag, which Lua allows from a signal handler.
    static void InterruptScripts();
    static void EndScriptInterrupt();
    // Set by the core from the start of its final release to its next phase 0.
    void SetShuttingDown(bool shuttingDown) { m_shuttingDown = shuttingDown; }
    void SetProjectFileVersion(uint32_t version) { m_projectFileVersion = version; }

    // What a unit calling its own update knows of itself, so that the call
    // asks the unit side nothing it knows already: its index (as
    // IKVScriptUnits::GetUnitIndex), whether it has a script table (as
    // HasScript), and whether it has any delegate at all (without one,
    // FindDelegate finds none).
    struct UpdateCaller {
        IKVUnit* unit = nullptr;
        int32_t index = -1;
        bool scripted = false;
        bool hasDelegates = false;
    };
    // Raises "OnUpdate" of a unit with the frame time and the total game
    // time, as CallEvent does (no result place); the base unit's per-frame
    // call, with its two arguments pushed here. The caller holds a
    // reference to the unit across the call (the update sweep does).
    int32_t CallUpdateEvent(const UpdateCaller& caller, double dt, double total);
    lua_State* GetState() const { return m_state; }
    // While a native function runs on a coroutine of the main state, the
    // binding's stack operations work on that coroutine's stack.
    class ThreadScope {
    public:
        // On the main state itself, the common case, there is nothing to do.
        ThreadScope(KVLua* lua, lua_State* L) : m_lua(lua) {
            if (lua && L && lua->m_state && L != lua->m_state) Enter(L);
        }
        ~ThreadScope() {
            if (m_thread) Leave();
        }
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;

    private:
        void Enter(lua_State* L);
        void Leave();
        KVLua* m_lua;
        lua_State* m_thread = nullptr;
        lua_State* m_previous = nullptr;
    };
    ScriptDebugState* GetDebugState() const { return m_debugState.get(); }
    const char* GetCurrentFunctionName() const { return m_currentFunctionName; }
    bool IsReportingOn() const { return m_errorHook != nullptr || m_logOnDisk; }
    bool IsLoadingScripts() const { return m_scriptsLoading; }
    int32_t GetEventCallDepth() const { return m_eventCallDepth; }
    std::string GetCallstackText();

    // Settings, given their defaults in phase 2 and declared as properties.
    bool GetLogOnDisk() const { return m_logOnDisk; }
    void SetLogOnDisk(bool on) { m_logOnDisk = on; }
    const std::string& GetCommonScriptDirectory() const { return m_commonScriptDirectory; }
    void SetCommonScriptDirectory(const std::string& directory) { m_commonScriptDirectory = directory; }
    bool GetOldUnitArray() const { return m_oldUnitArray; }
    void SetOldUnitArray(bool on) { m_oldUnitArray = on; }

private:
    struct LibraryFunction {
        const char* name;
        KVLuaNativeFunction function;
        KVLuaLibrary* library;
    };
    struct LibraryEntry {
        std::string name;
        KVLuaLibrary* library = nullptr;
        bool built = false;
        std::vector<std::unique_ptr<LibraryFunction>> functions;
    };
    struct ScriptFileRecord {
        std::string path;      // lower-cased: the load order
        std::string realPath;  // as listed: what is opened
        FileFindData info;
    };
    struct RunningUnit {
        int32_t unitIndex;
        int32_t depth;
        bool hasDelegate;
        std::string delegateName;
    };
    struct ClassFunctionEntry {
        std::string name;
        KVClassFunction function;
        KVClassValueFunction value;
    };
    struct ClassEntry {
        std::string name;
        KVClassEntryAccessor accessor;
    };
    // A text kept as a Lua string in the registry, pushed without being
    // hashed again while the text stays the same.
    struct InternedText {
        std::string text;
        int ref = -2;  // no reference (LUA_NOREF)
    };
    // What native functions change for their call and put back at their
    // end, which a Lua error unwinds without that end (a script's finalizer
    // may raise one inside any native): the count of native calls
    // (KVDeferredDeletes), the stack the binding works on (ThreadScope) and
    // the name of the running native function. Every protected call of the
    // binding saves it and puts it back after an error.
    struct NativeScope {
        int natives;
        lua_State* state;
        lua_State* mainState;
        const char* functionName;
    };
    NativeScope SaveNativeScope() const {
        return NativeScope{KVDeferredDeletes::Depth(), m_state, m_mainState, m_currentFunctionName};
    }
    void RestoreNativeScope(const NativeScope& saved);
    // What a protected call restores when an error unwinds frames that
    // send no return events.
    struct CallState {
        int32_t depth;
        size_t running;
        RunningUnit top;
        NativeScope natives;
    };

    // State set-up and libraries (KVLua.cpp).
    void SetupState();
    void CloseState();
    void PublishLibrary(LibraryEntry& entry);
    void DeleteLibraryFunctions();
    void DeclareProperties();
    void CreateArithLibrary();
    void RegisterArithLibrary();
    void DeleteArithLibrary();
    void RebindUnitScripts();
    static int CallLibraryFunction(lua_State* L);

    // Script files (KVLuaScripts.cpp).
    void ScanScriptDirectory();
    void LoadScriptList();
    // The whole file: KV_NOT_FOUND when it cannot be opened, KV_READ_FAILED
    // when it cannot be read to its end (neither reported, as a missing
    // script is not). A file above 64 MiB is not read (KV_WRONG_SIZE): its
    // stored size could make the loader allocate gigabytes; the callers
    // report it, so a script is never left out silently.
    int32_t ReadWholeFile(const std::string& path, std::string* out);
    // Keeps the name of a script file given to Lua, and when it `loaded`
    // (its function on top of L), the source name the chunk carries: a
    // compiled one names the file it was compiled from.
    void KeepScriptName(lua_State* L, const std::string& path, bool loaded);
    void InitNamespaces();

    // Calls, hook and reports (KVLuaEvents.cpp).
    int ProtectedCall(lua_State* L, int arguments, int results);
    int32_t CallFunctionIn(lua_State* L, const char* nameSpace, const char* name, int32_t argumentCount,
                           int32_t* resultCount);
    // The unit is held across the call unless its caller holds it already.
    int32_t RunEvent(IKVUnit* unit, int32_t unitIndex, const char* name, int32_t argumentCount,
                     int32_t* resultCount, uint8_t* stillEnabled, bool callerHolds = false);
    bool PushEventFunction(IKVUnit* unit, int32_t unitIndex, const EventCall& call);
    void PushRunningUnit(int32_t unitIndex, const char* delegateName, int32_t depthOffset);
    // Call counting (KVLuaEvents.cpp): the hook put on and taken off, and
    // the count started again with an empty stack.
    void StartCountingCalls(bool keepDepth);
    void StopCountingCalls();
    // At rest (no count, no depth, no running unit) there is nothing to do.
    void RestartCallCount() {
        if (m_countingCalls || m_callDepth != 0 || !m_runningUnits.empty()) ClearCallCount();
    }
    void ClearCallCount();
    CallState SaveCallState() const;
    void RestoreCallState(const CallState& saved);
    static int ScriptPcall(lua_State* L);
    static int ScriptXpcall(lua_State* L);
    // "dofile" and "loadfile" as scripts call them: Lua's own steps, with
    // the name of a file that loads kept as the binding's own scripts'
    // names are.
    static int ScriptDofile(lua_State* L);
    static int ScriptLoadfile(lua_State* L);
    // Lua's loadfile step; the name of a file that loaded is kept.
    static int LoadFileKept(lua_State* L, const char* name);

    // Coroutines resumed by scripts (KVLuaCoroutines.cpp): "resume" and
    // "wrap" of the coroutine library count the calls made inside the
    // coroutine while it runs, and keep what it made "self" while it waits.
    void InstallCoroutineFunctions();
    void CreateSuspendedUnits();
    static void HookThread(lua_State* L);
    static int ScriptResume(lua_State* L);
    static int ScriptWrap(lua_State* L);
    static int ScriptWrapped(lua_State* L);
    // The library's resume function, the coroutine and the arguments on
    // L's stack, replaced by its results.
    static void Resume(lua_State* L, lua_State* co);
    void KeepSuspendedUnits(lua_State* L, lua_State* co);
    void RestoreSuspendedUnits(lua_State* L, lua_State* co, int32_t base);
    void ReportErrorIn(lua_State* L, const std::string& text);
    void FormatLocationIn(lua_State* L, const std::string& text);
    void WriteScriptError(lua_State* L, const std::string& text, bool withLocation);
    void WriteLogLua(const std::string& text);
    static void CallReturnHook(lua_State* L, lua_Debug* ar);
    static int UnitFunctionClosure(lua_State* L);

    // Namespaces and unit tables (KVLuaUnits.cpp).
    void CreateUnitMetatable();
    void RegisterGlobalFunctions();
    static int GlobalUnit(lua_State* L);
    static int GlobalNamespace(lua_State* L);
    void PushUnitTable(int32_t unitIndex);
    // The one rule for a table a script stores under a unit's name: a
    // plain table (no metatable, no binding) there is that unit's table.
    // TakeNamedTable binds it (binding record, unit metatable, the unit
    // scripted); what happens to its keys depends on when the script made
    // it, told by the moment the binding takes it:
    // - NAME_TAKEN, the unit takes the name now (made, loaded, bound
    //   again, renamed or copied and renamed onto it): the table is a
    //   namespace the script prepared for the unit, and a namespace made
    //   with CreateNamespace (bound to no unit) counts as one too. It is
    //   bound as it is, every key kept, no attribute touched. `previous`,
    //   when not 0, is the table the unit had until now: the keys the
    //   prepared table lacks move into it, and `previous` is left empty so
    //   that a script holding it reads and writes through to the unit's
    //   table under its new name.
    // - MET, the unit had the name already and the binding meets it by it
    //   (its events, its update, a push, a lookup, a unit argument): the
    //   table replaced the unit's own, so what it holds under attribute and
    //   computed member names is written to the unit and leaves it, and
    //   later writes reach the unit too. Refused while one of the
    //   binding's __index metamethods runs: a read writes no attribute.
    // False when the value is no such table (nothing changed).
    //
    // Two names for one table: a table is one unit's. Once it is bound, a
    // second unit's name holding it is one more name for the first unit,
    // as Lua's assignment means (after Boxy = t; Wall = t and Boxy met,
    // Wall.Name reads "Boxy", and the unit named Wall finds Boxy's table
    // under its name). A unit that takes such a name later (made, loaded,
    // bound again) leaves the table to Boxy and gets a table of its own
    // (UpdateUnitBinding). A plain table handed where a unit is wanted carries
    // no name: it stands for the unit whose name holds it only when
    // exactly one unit's name does (UnitOfPlainTable), and for none when
    // two or more do. A type query (GetArgType) binds nothing.
    enum NamedTableMoment { NAME_TAKEN, MET };
    // CreateNamespaceTable's table (or the global it found) left on the
    // stack; nil when the stack cannot grow.
    int32_t PushNamespaceTable(const char* name, int32_t unitIndex, bool onlyIfAbsent);
    // A unit with a table named like it is scripted: the table at the index,
    // when bound to the unit, makes it so (its handlers are looked for from
    // then on). Said where a table is made for a unit that has one no
    // longer or never had one (a unit made at run time, met by its name).
    void NoteUnitNamespace(int table, int32_t unitIndex);
    // A value under a unit's name that can be the unit's table: a
    // namespace, or a plain table. Under any other value (a function the
    // game or Lua keeps, an object the game made with a metatable, the
    // globals, and under "self" always) the unit's table is kept aside, and
    // the value stays where it is.
    bool IsTableForUnit(int index) const;
    // The table kept aside for the unit, pushed; false (nothing pushed)
    // when it has none.
    bool PushAsideNamespace(int32_t unitIndex);
    // The handler of that name in the object the game keeps under the
    // unit's name (a table with a metatable of its own), pushed; false
    // (nothing pushed) without one.
    bool PushHeldObjectFunction(IKVUnit* unit, int32_t unitIndex, const char* functionName);
    // The table on top replaced by its raw field of that name; false, the
    // table left, when the field is nil.
    bool ReplaceWithField(const char* functionName);
    bool TakeNamedTable(int table, IKVUnit* unit, int32_t unitIndex, const std::string& name,
                        NamedTableMoment moment, int previous = 0);
    static int WriteAdoptedKeys(lua_State* L);
    static int MovePreviousKeys(lua_State* L);
    // A new binding record naming the same unit under the new name.
    void RenameBinding(int table, const char* newName);
    // The running native function is one of the binding's __index
    // metamethods (unit tables, globals, unit arrays, parameter arrays,
    // proxies) on m_state.
    bool ReadingMember();
    // The global named after the unit, taken (TakeNamedTable, MET) when it
    // is a plain table.
    bool AdoptNamedTable(IKVUnit* unit, int32_t unitIndex);
    // The unit a plain table at the position stands for: the one unit
    // whose name holds it (-1 when none or several do), taken
    // (TakeNamedTable, MET) when `take` is set. It walks the globals, so
    // only callers that want a unit ask it: ToUnit (taking), CheckArgType
    // for a unit (not taking).
    int32_t UnitOfPlainTable(int position, bool take);
    int32_t LookupUnitForGlobal(const char* name);
    static int GlobalsIndex(lua_State* L);
    // Interned texts: a unit's name, a class's name, an event's name.
    void PushInterned(InternedText& slot, const std::string& text);
    void PushUnitName(IKVUnit* unit, int32_t unitIndex);
    // The unit's own namespace, or nil: the global of its name, unless a
    // unit of that name loaded while this one was leaving took the name
    // (UpdateUnitBinding) and this one's table stepped aside until it
    // closes.
    void PushOwnNamespace(IKVUnit* unit, int32_t unitIndex);
    // Sets the table at that stack position aside for the unit (nil takes
    // it back).
    void SetAsideNamespace(int32_t unitIndex, int table);
    // Whether the table at the index is the one kept aside for the unit.
    bool IsAsideNamespace(int32_t unitIndex, int table);
    // The table set aside for the unit, if any, answers for no unit from
    // now on and is taken back.
    void CloseAsideNamespace(int32_t unitIndex);
    // A new table bound to the unit, on the stack, in no global.
    void PushNewNamespace(const char* name, int32_t unitIndex);
    void PushUnitNameText(int32_t unitIndex, const char* name, size_t length);
    // PushUnitNameText's path for a name not kept yet, or changed: pushes
    // it and keeps it for the unit index.
    void PushNewUnitNameText(int32_t unitIndex, const char* name, size_t length);
    // The global name of a unit table's binding (bound to that unit index,
    // or -1), sharing the unit's interned name.
    void PushBindingName(lua_State* L, const char* name, int32_t unitIndex);
    void PushClassName(int32_t classIndex, const std::string& name);
    void PushEventName(const char* name);
    // The namespace (slot 0) or function name (slot 1) of a direct call:
    // callers repeat the same names.
    void PushCallName(lua_State* L, size_t slot, const char* name);
    void ForgetInternedTexts();

    // Members of unit tables (KVLuaUnitMembers.cpp).
    static int UnitTableIndex(lua_State* L);
    static int UnitTableNewIndex(lua_State* L);
    static int UnitTableEquals(lua_State* L);
    // The steps of a member read after the table's own values: script
    // function, attribute, computed member, parameter array, class function.
    int IndexUnit(lua_State* L, IKVUnit* unit, int32_t unitIndex, int keyIndex, const char* key);
    // A closure over the unit's script function of the name at keyIndex,
    // found in its alias namespace (unless classOnly) or its class table.
    bool PushUnitScriptFunction(IKVUnit* unit, int32_t unitIndex, int keyIndex, bool classOnly);
    bool LookUpScriptFunction(int keyIndex);
    void PushScriptFunctionClosure(int32_t unitIndex, int keyIndex, bool alias, const std::string& table);
    const ClassEntry* FindClassEntry(int32_t classIndex, const char* name) const;
    bool PushClassFunction(int32_t classIndex, int32_t unitIndex, const char* name);
    bool PushParameter(IKVUnit* unit, int32_t unitIndex, const char* name);
    static int ClassFunctionClosure(lua_State* L);
    static int ParameterIndex(lua_State* L);
    static int ParameterNewIndex(lua_State* L);

    // Unit-array proxies (KVLuaUnitArrays.cpp).
    static int UnitArrayIndex(lua_State* L);
    static int UnitArrayNewIndex(lua_State* L);
    static int UnitArrayLength(lua_State* L);

    // Values (KVLuaValues.cpp).
    bool ProtectedGetField(lua_State* L, int32_t position, const char* key);

    // The "KVLua" library (KVLuaLib.cpp).
    static int LibLoadLibrary();
    static int LibInclude();
    static int LibIsFunctionExists();
    static int LibScriptFile();
    static int LibScriptLine();
    static int LibGetCallstack();
    static int LibCallGC();
    static int LibCreateNamespace();
    static int LibPushSelf();

    std::vector<LibraryEntry> m_libraries;
    std::vector<std::unique_ptr<LibraryFunction>> m_retiredFunctions;
    std::map<std::string, FileFindData> m_scriptFileIndex;
    uint32_t m_scriptFileCount = 0;
    std::string m_scriptDirectory = "script/";
    bool m_eventLoading = false;
    bool m_logOnDisk = false;
    std::string m_commonScriptDirectory = "script/";
    bool m_debugStack = false;
    KVErrorHook m_errorHook = nullptr;
    std::vector<std::vector<ClassFunctionEntry>> m_classFunctions;
    std::vector<std::vector<ClassEntry>> m_classEntries;
    int32_t m_eventCallDepth = 0;
    const char* m_currentFunctionName = nullptr;
    std::vector<KVEventCallEntry> m_eventCallStack;
    IKVFile* m_file = nullptr;
    bool m_firstErrorLogWrite = true;
    KVWriteFailure m_logLuaFailure{"loglua.txt"};
    // Three states, and which one each function compares a state with:
    // - m_state: the stack the binding works on: the main state, or the
    //   coroutine of it on which a native function runs (ThreadScope).
    //   ThreadScope (threads sharing its registry), CallFunctionIn (the
    //   event-call depth), ProtectedCall ("self" restored after an error),
    //   PushBindingName and PushCallName (names interned in its registry),
    //   CheckArgTypeOn (plain tables taken as units), CloseState.
    // - m_mainState: the state SetupState made, never a coroutine.
    //   StartCountingCalls and StopCountingCalls (the hook put on and taken
    //   off), CloseStateOn (no thread of it is closed).
    // - m_runningThread: below.
    //   CallReturnHook (only its calls are counted), ScriptPcall and
    //   ScriptXpcall ("self" restored after an error), Resume (the
    //   resumer), StartCountingCalls and StopCountingCalls.
    lua_State* m_state = nullptr;
    bool m_scriptsLoading = false;
    std::string m_currentNamespace;
    std::vector<RunningUnit> m_runningUnits;
    // The call count that keeps "self", kept by the call hook. The hook is
    // installed only while the running-unit stack holds an entry: popping
    // entries is all it does, and entries are only compared with each
    // other and with the count, so the count starts again with the first.
    int32_t m_callDepth = 0;
    bool m_countingCalls = false;
    lua_State* m_mainState = nullptr;
    // The thread whose calls are counted: the main state, or the coroutine
    // a script resumed until it yields or ends; the running-unit entries
    // below the floor are its resumer's.
    lua_State* m_runningThread = nullptr;
    size_t m_threadFloor = 0;
    bool m_mainChunkRunning = false;
    bool m_oldUnitArray = false;
    std::string m_scriptRoot;
    std::vector<ScriptFileRecord> m_scannedScripts;
    KVNamespaceList m_namespacesToInit;
    // Namespaces set aside (PushOwnNamespace), in a registry table by unit
    // index.
    int32_t m_asideCount = 0;
    // The names of the globals Lua and the engine publish before a game's
    // script runs (Lua's functions and tables, the libraries,
    // "Application", the unit metatable). A unit of such a name may take
    // the table as its own, as it takes any plain table under its name;
    // its close or rename leaves the table where it was, unbound, and never
    // removes the global.
    std::unordered_set<std::string> m_publishedNames;
    // The names of the script files this binding or a script's dofile or
    // loadfile gave Lua (and the source a compiled one names): an error
    // report rebuilds a shortened name only into one of these or a file on
    // disk, and not when two of them end alike (CountEndingLike).
    std::unordered_set<std::string> m_loadedScripts;
    // A chunk given to Lua named no source file of its own (several files
    // compiled into one): which files exist is not known, and shortened
    // names are rebuilt from the project's directory as they stand.
    bool m_unknownSources = false;
    bool IsPublishedName(const std::string& name) const { return m_publishedNames.count(name) != 0; }
    std::string m_classFunctionName;
    // Registry references to the units' names as Lua strings, by unit
    // index (LUA_NOREF for none).
    std::vector<int> m_unitNames;
    std::vector<InternedText> m_classNames;
    InternedText m_eventNames[8];
    InternedText m_updateEventName;
    InternedText m_callNames[2];

    std::unique_ptr<ScriptDebugState> m_debugState;
    IKVProperties* m_properties = nullptr;
    IKVScriptUnits* m_units = nullptr;
    bool m_shuttingDown = false;
    uint32_t m_projectFileVersion = 0x20003;
    uint32_t m_tempFunctionCounter = 0;
};

} // namespace kvl

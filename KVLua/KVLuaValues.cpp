// Argument checks and the reading and pushing of script values.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "../kernel/KVFormat.h"
#include "KVLua.h"
#include "KVLuaInternal.h"

namespace kvl {

using namespace luadetail;

namespace {

// Indexed by the ScriptType value, so the names keep the order of that enumeration; the last entry
// also serves as the fallback for any value out of range.
const char* const kTypeNames[] = {"number", "string", "boolean", "nil", "unit", "table", "unknown"};

const char* TypeName(int32_t type) {
    if (type < 0 || type > SCRIPT_UNKNOWN) return kTypeNames[SCRIPT_UNKNOWN];
    return kTypeNames[type];
}

// Expects an absolute position, because the table case pushes a key and a relative index would
// then point one slot off; an invalid position gives SCRIPT_UNKNOWN rather than raising an error.
ScriptType TypeAt(lua_State* L, int position) {
    if (!IsStackIndex(L, position)) return SCRIPT_UNKNOWN;
    switch (lua_type(L, position)) {
    case LUA_TNUMBER:
        return SCRIPT_NUMBER;
    case LUA_TSTRING:
        return SCRIPT_STRING;
    case LUA_TBOOLEAN:
        return SCRIPT_BOOLEAN;
    case LUA_TNIL:
        return SCRIPT_NIL;
    case LUA_TTABLE: {
        // A table is a unit only when it holds a non-nil value under kBindingKey. The read is raw,
        // so no __index metamethod runs, and the pushed value is popped so the stack is left as it
        // was.
        lua_pushstring(L, kBindingKey);
        lua_rawget(L, position);
        bool unit = !lua_isnil(L, -1);
        lua_pop(L, 1);
        return unit ? SCRIPT_UNIT : SCRIPT_TABLE;
    }
    default:
        return SCRIPT_UNKNOWN;
    }
}

// Maps one hex character to its value, e.g. '7' gives 7 and 'c' gives 12; a character that reaches
// the end counts as 0 rather than failing.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 0;
}

// Runs inside ProtectedCall with the table at index 1 and the key on top, so lua_gettable replaces
// the key with the value and that single result is returned.
int GetTableField(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

// Pushes the raw element of the table at the position; false when there is
// no table there.
bool PushElement(lua_State* L, int32_t position, int32_t index) {
    if (!L) return false;
    position = AbsoluteIndex(L, position);
    if (!IsStackIndex(L, position) || !lua_istable(L, position) || !lua_checkstack(L, 1)) return false;
    // A raw read: __index is not consulted, and a missing element pushes nil, which every Take
    // reader rejects.
    lua_rawgeti(L, position, index);
    return true;
}

// The Take readers read the value on top of the stack into out when it has
// the wanted type, pop it, and answer 1 when it had.
int32_t TakeString(lua_State* L, std::string* out) {
    int32_t found = 0;
    int type = lua_type(L, -1);
    // A number counts too and comes back as its text, e.g. 3 reads as "3"; the slot is converted
    // in place, which is harmless because it is popped straight after.
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        if (out) out->assign(text, length);
        found = 1;
    }
    lua_pop(L, 1);
    return found;
}

int32_t TakeBoolean(lua_State* L, uint8_t* out) {
    int32_t found = 0;
    // Strict: nil, numbers and strings are not read as booleans, so out keeps its previous value.
    if (lua_type(L, -1) == LUA_TBOOLEAN) {
        if (out) *out = lua_toboolean(L, -1) ? 1 : 0;
        found = 1;
    }
    lua_pop(L, 1);
    return found;
}

int32_t TakeFloat(lua_State* L, float* out) {
    int32_t found = 0;
    // lua_isnumber also accepts numeric strings, so a field holding "2.5" reads as 2.5.
    if (lua_isnumber(L, -1)) {
        if (out) *out = ToFloat(lua_tonumber(L, -1));
        found = 1;
    }
    lua_pop(L, 1);
    return found;
}

int32_t TakeInteger(lua_State* L, int32_t* out) {
    int32_t found = 0;
    if (lua_isnumber(L, -1)) {
        if (out) *out = NumberToInt32(lua_tonumber(L, -1));
        found = 1;
    }
    lua_pop(L, 1);
    return found;
}

} // namespace

// Truncates toward zero and saturates at the int32 limits, e.g. 3.9 gives 3, -3.9 gives -3, 3e9
// gives 2147483647 and NaN gives 0. The range checks come before the cast because an out-of-range
// double-to-int conversion is undefined.
int32_t NumberToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// Differs from NumberToInt32 only on NaN, which gives -1 so it cannot pass for index 0.
int32_t NumberToIndex(double value) { return std::isnan(value) ? -1 : NumberToInt32(value); }

// Keeps the low 32 bits instead of saturating: the value is clamped to int64, then cut to 32 bits,
// e.g. 4294967297.0 gives 1 and -1.0 gives -1.
int32_t NumberToInt32Low(double value) {
    int64_t wide;
    if (std::isnan(value)) {
        wide = 0;
    } else if (value >= 9223372036854775807.0) {
        wide = std::numeric_limits<int64_t>::max();
    } else if (value <= -9223372036854775808.0) {
        wide = std::numeric_limits<int64_t>::min();
    } else {
        wide = int64_t(value);
    }
    return int32_t(uint32_t(uint64_t(wide)));
}

// The same low 32 bits read as unsigned, so -1.0 gives 4294967295 and 4294967296.0 gives 0.
uint32_t NumberToUInt32(double value) { return uint32_t(NumberToInt32Low(value)); }

// Always answers KV_OK; the type goes only to out, and without a state it is SCRIPT_UNKNOWN.
int32_t KVLua::GetArgType(int32_t position, ScriptType* out) {
    const ScriptType type = m_state ? TypeAt(m_state, AbsoluteIndex(m_state, position)) : SCRIPT_UNKNOWN;
    if (out) *out = type;
    return KV_OK;
}

int32_t KVLua::GetTop() { return m_state ? lua_gettop(m_state) : 0; }

int32_t KVLua::CheckArgCount(int32_t count, bool atLeast) { return CheckArgCountOn(m_state, count, atLeast); }

int32_t KVLua::CheckArgCountOn(lua_State* L, int32_t count, bool atLeast) {
    int32_t top = L ? lua_gettop(L) : 0;
    // With atLeast the stack must hold count or more values, otherwise exactly count; e.g. three
    // arguments pass a check for 2 with atLeast but fail it without. Failure is reported and
    // answers 1.
    if (atLeast ? top >= count : top == count) return KV_OK;
    ReportErrorIn(L, "Invalid number of arguments");
    return 1;
}

int32_t KVLua::CheckMinArgCount(int32_t count) {
    int32_t top = m_state ? lua_gettop(m_state) : 0;
    if (top >= count) return KV_OK;
    std::string text = "The function ";
    if (m_currentFunctionName) text += m_currentFunctionName;
    // With m_currentFunctionName "Move" and count 2 this reads "The function Move expects at least
    // 2 arguments."; without a name the name part stays empty.
    text += Format(" expects at least {0} arguments.", uint32_t(count));
    FormatLocation(text);
    return 1;
}

int32_t KVLua::CheckArgType(int32_t position, ScriptType type) { return CheckArgTypeOn(m_state, position, type); }

int32_t KVLua::CheckArgTypeOn(lua_State* L, int32_t position, ScriptType type) {
    const int at = L ? AbsoluteIndex(L, position) : 0;
    ScriptType actual = L ? TypeAt(L, at) : SCRIPT_UNKNOWN;
    // Only where a unit is wanted is a plain table looked for among them;
    // the check binds nothing (ToUnit does, when the unit is taken).
    if (actual == SCRIPT_TABLE && type == SCRIPT_UNIT && L == m_state && UnitOfPlainTable(at, false) >= 0)
        actual = SCRIPT_UNIT;
    if (actual == type) return KV_OK;
    // The message quotes the position as the caller gave it, not the absolute one, e.g. "type unit
    // expected, but type number passed to the function".
    FormatLocationIn(L, Format("Argument #{0} type is invalid (type {1} expected, but type {2} passed to the function)",
                               position, TypeName(type), TypeName(actual)));
    return 1;
}

int32_t KVLua::ArgumentError(int32_t position) {
    std::string text;
    if (m_currentFunctionName) text = Format("{0} : ", m_currentFunctionName);
    // With function name "Move" and position 2 the text reads "Move : Bad or missing argument (Arg
    // #2)".
    text += Format("Bad or missing argument (Arg #{0})", position);
    FormatLocation(text);
    // A complaint always answers non-zero, whether or not it was written.
    return 1;
}

int32_t KVLua::Pop(int32_t n) {
    if (!m_state || n <= 0) return KV_OK;
    int top = lua_gettop(m_state);
    // Never pops more than the stack holds: Pop(5) with three values empties it, and a zero or
    // negative n does nothing.
    lua_pop(m_state, n > top ? top : n);
    return KV_OK;
}

int32_t KVLua::PushNumber(double value) { return PushNumberOn(m_state, value); }

int32_t KVLua::PushNumberOn(lua_State* L, double value) {
    // Each Push method first makes room for one slot and answers KV_FAILED, pushing nothing, when
    // there is no state or no room.
    if (!L || !lua_checkstack(L, 1)) return KV_FAILED;
    lua_pushnumber(L, value);
    return KV_OK;
}

double KVLua::ToNumber(int32_t position) {
    lua_State* L = m_state;
    if (!L) return 0.0;
    position = AbsoluteIndex(L, position);
    // lua_tonumber converts numeric strings and gives 0 for anything else, so a non-number and a
    // real 0 look the same here.
    return IsStackIndex(L, position) ? double(lua_tonumber(L, position)) : 0.0;
}

int32_t KVLua::PushString(const char* text) { return PushStringOn(m_state, text); }

int32_t KVLua::PushStringOn(lua_State* L, const char* text) {
    if (!L || !lua_checkstack(L, 1)) return KV_FAILED;
    if (!text) {
        lua_pushnil(L);
        return KV_OK;
    }
    // Pushing may collect garbage, and a script's finalizer run then may
    // change the engine's text given here (a unit's attribute, say): the
    // text is copied first.
    const size_t length = std::strlen(text);
    // Texts shorter than 256 bytes are copied into this stack buffer and longer ones into a heap
    // string, e.g. 255 characters use room and 256 use copy.
    char room[256];
    if (length < sizeof room) {
        std::memcpy(room, text, length);
        lua_pushlstring(L, room, length);
    } else {
        const std::string copy(text, length);
        lua_pushlstring(L, copy.data(), copy.size());
    }
    return KV_OK;
}

const char* KVLua::ToString(int32_t position) { return ToStringOn(m_state, position); }

const char* KVLua::ToStringOn(lua_State* L, int32_t position) {
    if (!L) return nullptr;
    position = AbsoluteIndex(L, position);
    // Numbers are converted to strings in place and other types give null; the pointer is Lua's
    // own and holds only while the value stays on the stack.
    return IsStackIndex(L, position) ? lua_tostring(L, position) : nullptr;
}

std::string KVLua::ToStdString(int32_t position) {
    lua_State* L = m_state;
    if (!L) return std::string();
    position = AbsoluteIndex(L, position);
    if (!IsStackIndex(L, position)) return std::string();
    size_t length = 0;
    // Unlike ToString, this keeps embedded zero bytes by taking the length from Lua, and it gives
    // an empty string where ToString gives null.
    const char* text = lua_tolstring(L, position, &length);
    return text ? std::string(text, length) : std::string();
}

int32_t KVLua::PushBoolean(bool flag) { return PushBooleanOn(m_state, flag); }

int32_t KVLua::PushBooleanOn(lua_State* L, bool flag) {
    if (!L || !lua_checkstack(L, 1)) return KV_FAILED;
    lua_pushboolean(L, flag);
    return KV_OK;
}

bool KVLua::ToBoolean(int32_t position) {
    lua_State* L = m_state;
    if (!L) return false;
    position = AbsoluteIndex(L, position);
    // Only a real true counts; unlike Lua's own truth test, 0, strings and tables give false.
    return IsStackIndex(L, position) && lua_type(L, position) == LUA_TBOOLEAN && lua_toboolean(L, position);
}

int32_t KVLua::PushInteger(int32_t value) { return PushIntegerOn(m_state, value); }

int32_t KVLua::PushIntegerOn(lua_State* L, int32_t value) { return PushNumberOn(L, double(value)); }

int32_t KVLua::ToInteger(int32_t position) { return ToIntegerOn(m_state, position); }

int32_t KVLua::ToIntegerOn(lua_State* L, int32_t position) {
    if (!L) return 0;
    position = AbsoluteIndex(L, position);
    // Numeric strings convert, other values give 0, and out-of-range numbers saturate, e.g. 1e10
    // gives 2147483647.
    return IsStackIndex(L, position) ? NumberToInt32(lua_tonumber(L, position)) : 0;
}

int32_t KVLua::PushNil() {
    if (!m_state || !lua_checkstack(m_state, 1)) return KV_FAILED;
    lua_pushnil(m_state);
    return KV_OK;
}

void KVLua::ToIntegerArray(int32_t position, std::vector<int32_t>* out) { ToIntegerArrayImpl(position, out); }

int32_t KVLua::ToIntegerArrayImpl(int32_t position, std::vector<int32_t>* out) {
    // KV_INVALID comes only from a null out; a missing state, a non-table or no stack room leave
    // out empty and still answer KV_OK.
    if (!out) return KV_INVALID;
    out->clear();
    lua_State* L = m_state;
    if (!L) return KV_OK;
    position = AbsoluteIndex(L, position);
    if (!IsStackIndex(L, position) || !lua_istable(L, position) || !lua_checkstack(L, 2)) return KV_OK;
    lua_pushnil(L);
    // lua_next visits every key, not only 1..n, in no set order, so the output follows the table's
    // traversal rather than its indices; the two checked slots hold the key and value.
    while (lua_next(L, position)) {
        // Only real numbers are kept (the string "5" is skipped), and they wrap rather than
        // saturate, e.g. 4294967297 becomes 1.
        if (lua_type(L, -1) == LUA_TNUMBER) out->push_back(NumberToInt32Low(lua_tonumber(L, -1)));
        lua_pop(L, 1);
    }
    return KV_OK;
}

int32_t KVLua::ToStringArray(int32_t position, std::vector<std::string>* out) {
    if (!out) return KV_INVALID;
    out->clear();
    lua_State* L = m_state;
    if (!L) return KV_OK;
    position = AbsoluteIndex(L, position);
    if (!IsStackIndex(L, position) || !lua_istable(L, position) || !lua_checkstack(L, 2)) return KV_OK;
    lua_pushnil(L);
    while (lua_next(L, position)) {
        int type = lua_type(L, -1);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            size_t length = 0;
            // Only the value is converted from number to text, never the key, so lua_next can
            // still continue the traversal.
            const char* text = lua_tolstring(L, -1, &length);
            out->emplace_back(text, length);
        }
        lua_pop(L, 1);
    }
    return KV_OK;
}

int32_t KVLua::ToByteArray(int32_t position, std::vector<uint8_t>* out) {
    if (!out) return KV_INVALID;
    out->clear();
    lua_State* L = m_state;
    if (!L) return KV_OK;
    position = AbsoluteIndex(L, position);
    if (!IsStackIndex(L, position) || !lua_istable(L, position) || !lua_checkstack(L, 1)) return KV_OK;
    // Walks indices 1 to the length in order, unlike the readers above, so the output has exactly
    // that many bytes and a hole becomes 0.
    const int32_t length = GetLength(position);
    out->reserve(size_t(length > 0 ? length : 0));
    for (int32_t n = 1; n <= length; ++n) {
        lua_rawgeti(L, position, n);
        // A number keeps its low 8 bits, e.g. 300 gives 44 and -1 gives 255; a numeric string
        // converts and anything else gives 0.
        const uint32_t word = lua_isnumber(L, -1) ? NumberToUInt32(lua_tonumber(L, -1)) : 0u;
        lua_pop(L, 1);
        out->push_back(uint8_t(word & 0xffu));
    }
    return KV_OK;
}

// Writes two uppercase digits per byte, high nibble first, e.g. {0x1F, 0xA0} gives "1FA0"; a null
// bytes pointer pushes an empty string.
int32_t KVLua::PushHex(const uint8_t* bytes, uint32_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    if (bytes) {
        text.reserve(size_t(count) * 2);
        for (uint32_t i = 0; i < count; ++i) {
            text += kDigits[bytes[i] >> 4];
            text += kDigits[bytes[i] & 0xf];
        }
    }
    if (!m_state || !lua_checkstack(m_state, 1)) return KV_FAILED;
    lua_pushlstring(m_state, text.data(), text.size());
    return KV_OK;
}

int32_t KVLua::ToBytesFromHex(int32_t position, uint8_t* buffer, uint32_t length) {
    lua_State* L = m_state;
    // Always answers KV_OK; nothing is written without a state, a buffer or a value readable as a
    // string.
    if (!L || !buffer) return KV_OK;
    position = AbsoluteIndex(L, position);
    if (!IsStackIndex(L, position)) return KV_OK;
    size_t size = 0;
    const char* text = lua_tolstring(L, position, &size);
    if (!text) return KV_OK;
    // Reads whole pairs only and stops at length bytes or when fewer than two characters remain,
    // e.g. "ABC" with length 4 writes only buffer[0] and leaves the rest untouched; "1F" gives
    // 1*16+15 = 31.
    for (uint32_t i = 0; i < length && size_t(i) * 2 + 1 < size; ++i) {
        buffer[i] = uint8_t(HexDigit(text[i * 2]) * 16 + HexDigit(text[i * 2 + 1]));
    }
    return KV_OK;
}

int32_t KVLua::NewTable() {
    if (!m_state || !lua_checkstack(m_state, 1)) return KV_FAILED;
    lua_newtable(m_state);
    return KV_OK;
}

int32_t KVLua::SetTable() {
    lua_State* L = m_state;
    if (!L) return KV_FAILED;
    // Expects table, key and value as the top three slots; on bad input the key and value, or as
    // much as exists, are still popped so the caller's stack stays balanced.
    if (lua_gettop(L) < 3 || !lua_istable(L, -3)) {
        Pop(2);
        return KV_INVALID;
    }
    // Pops key and value, leaves the table, and bypasses any __newindex metamethod.
    lua_rawset(L, -3);
    return KV_OK;
}

// On success exactly one value, the field or nil when absent, is left on top; on failure nothing
// is left, because the error is reported and popped.
bool KVLua::ProtectedGetField(lua_State* L, int32_t position, const char* key) {
    if (!L || !key) return false;
    position = AbsoluteIndex(L, position);
    if (!IsStackIndex(L, position) || !lua_istable(L, position) || !lua_checkstack(L, 3)) return false;
    // Metamethods may run script code; an error there stays here.
    lua_pushcfunction(L, GetTableField);
    lua_pushvalue(L, position);
    lua_pushstring(L, key);
    if (ProtectedCall(L, 2, 1) != 0) {
        ReportErrorIn(L, ErrorText(L, -1));
        lua_pop(L, 1);
        return false;
    }
    return true;
}

int32_t KVLua::GetFieldString(int32_t position, const char* key, std::string* out) {
    // The GetField readers answer 1 only when the field exists with the wanted type and 0
    // otherwise; the field is popped either way, and out is written only on 1.
    return ProtectedGetField(m_state, position, key) ? TakeString(m_state, out) : 0;
}

int32_t KVLua::GetFieldBoolean(int32_t position, const char* key, uint8_t* out) {
    return GetFieldBooleanOn(m_state, position, key, out);
}

int32_t KVLua::GetFieldBooleanOn(lua_State* L, int32_t position, const char* key, uint8_t* out) {
    return ProtectedGetField(L, position, key) ? TakeBoolean(L, out) : 0;
}

int32_t KVLua::GetFieldFloat(int32_t position, const char* key, float* out) {
    return GetFieldFloatOn(m_state, position, key, out);
}

int32_t KVLua::GetFieldFloatOn(lua_State* L, int32_t position, const char* key, float* out) {
    return ProtectedGetField(L, position, key) ? TakeFloat(L, out) : 0;
}

int32_t KVLua::GetFieldInteger(int32_t position, const char* key, int32_t* out) {
    return GetFieldIntegerOn(m_state, position, key, out);
}

int32_t KVLua::GetFieldInteger2(int32_t position, const char* key, int32_t* out) {
    return GetFieldIntegerOn(m_state, position, key, out);
}

int32_t KVLua::GetFieldIntegerOn(lua_State* L, int32_t position, const char* key, int32_t* out) {
    return ProtectedGetField(L, position, key) ? TakeInteger(L, out) : 0;
}

int32_t KVLua::GetFieldUnit(int32_t position, const char* key, int32_t* out) {
    lua_State* L = m_state;
    if (!ProtectedGetField(L, position, key)) return 0;
    // The field is popped whatever ToUnit finds; a value that is no unit gives -1, so 0 with out
    // untouched.
    int32_t unitIndex = ToUnit(-1);
    lua_pop(L, 1);
    if (unitIndex == -1) return 0;
    if (out) *out = unitIndex;
    return 1;
}

int32_t KVLua::GetFieldText(int32_t position, const char* key, std::string* out) {
    lua_State* L = m_state;
    // Answers 1 whenever the field could be read, even when ToText gives an empty string for a
    // number, nil or plain table.
    if (!ProtectedGetField(L, position, key)) return 0;
    std::string text = ToText(-1);
    lua_pop(L, 1);
    if (out) *out = text;
    return 1;
}

// Leaves the field on the stack for the caller to pop; 0 means nothing was pushed.
int32_t KVLua::PushField(int32_t position, const char* key) { return ProtectedGetField(m_state, position, key) ? 1 : 0; }

int32_t KVLua::GetIndexString(int32_t position, int32_t index, std::string* out) {
    // Answers like the GetField readers, but the element is read raw, with no metamethod and no
    // protected call.
    return PushElement(m_state, position, index) ? TakeString(m_state, out) : 0;
}

int32_t KVLua::GetIndexInteger(int32_t position, int32_t index, int32_t* out) {
    return PushElement(m_state, position, index) ? TakeInteger(m_state, out) : 0;
}

int32_t KVLua::GetIndexFloat(int32_t position, int32_t index, float* out) {
    return PushElement(m_state, position, index) ? TakeFloat(m_state, out) : 0;
}

int32_t KVLua::GetIndexBoolean(int32_t position, int32_t index, uint8_t* out) {
    return PushElement(m_state, position, index) ? TakeBoolean(m_state, out) : 0;
}

int32_t KVLua::GetLength(int32_t position) {
    lua_State* L = m_state;
    if (!L) return 0;
    position = AbsoluteIndex(L, position);
    if (!IsStackIndex(L, position)) return 0;
    switch (lua_type(L, position)) {
    case LUA_TSTRING:
    case LUA_TTABLE:
    case LUA_TUSERDATA: {
        // Strings give their byte count, tables their border as # sees it, userdata their size,
        // and other types 0; anything above INT32_MAX is clamped.
        size_t length = lua_objlen(L, position);
        return length > size_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                  : int32_t(length);
    }
    default:
        return 0;
    }
}

std::string KVLua::ToText(int32_t position) {
    lua_State* L = m_state;
    if (!L) return std::string();
    position = AbsoluteIndex(L, position);
    if (!IsStackIndex(L, position)) return std::string();
    // Numbers are not converted: only a string gives its text, and only a unit binding gives its
    // name; anything else gives an empty string.
    if (lua_type(L, position) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, position, &length);
        return std::string(text, length);
    }
    if (UnitBinding* binding = GetUnitBinding(L, position)) return binding->name;
    return std::string();
}

} // namespace kvl

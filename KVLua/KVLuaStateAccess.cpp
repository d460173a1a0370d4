#include "KVLuaState.h"

#include "KVLua.h"

namespace kvl {

// Asked of the binding at each call: a copy kept aside would miss the
// switch to a coroutine's own state.
lua_State* CallState() {
    KVLua* lua = KVLua::Instance();
    return lua ? lua->GetState() : nullptr;
}

} // namespace kvl

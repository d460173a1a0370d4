#pragma once
// The Lua state the binding's calls act on, for library code that needs a
// raw Lua operation the binding's interface does not offer (texts holding
// zero bytes): the running coroutine's while a script function called from
// it runs, else the main state; null when there is no binding or state.
struct lua_State;

namespace kvl {

lua_State* CallState();

} // namespace kvl

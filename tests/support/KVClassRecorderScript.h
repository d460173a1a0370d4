// A script for game tests that follow units' events through the class
// table of "Unit".
#pragma once

namespace kvtest {

// Every unit of class "Unit" records its events through the class table;
// on["Name:Event"] runs once, with the unit, after that event is recorded.
// count(name) is the number of live units of that name a cursor walks.
inline const char* const kUnitClassRecorder =
    "on = {}\n"
    "Unit = {}\n"
    "for _, e in ipairs({'OnCreate', 'OnPreEnable', 'OnEnable', 'OnUpdate', 'OnDisable'}) do\n"
    "  Unit[e] = function()\n"
    "    local key = self.Name .. ':' .. e\n"
    "    record(key)\n"
    "    local handler = on[key]\n"
    "    if handler then on[key] = nil handler(self) end\n"
    "  end\n"
    "end\n"
    "function count(name)\n"
    "  local n = 0\n"
    "  local u, cursor = KVUnitFactory.GetFirstUnit()\n"
    "  while u do\n"
    "    if u.Name == name then n = n + 1 end\n"
    "    u = KVUnitFactory.GetNextUnit(cursor)\n"
    "  end\n"
    "  return n\n"
    "end\n";

}  // namespace kvtest

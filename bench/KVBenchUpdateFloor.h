#pragma once
// The per-unit work a scripted update cannot do without, on a Lua state of
// its own: for each unit, its global table by its interned name, its
// "OnUpdate" from that table, the frame time and the total time pushed, a
// protected call; a call/return hook on the state that counts the depth;
// and an attribute write ("t.Position_X = v") through a metatable
// __newindex C function that checks the key's text and stores the number
// in the unit's native record. The engine's update of the same units is
// measured against it.
#include <string>
#include <vector>

struct lua_State;

namespace kvbench {

class UpdateFloor {
public:
    // Global tables of these names are made, then the scripts run in
    // order (they define each table's "OnUpdate"). Aborts with the reason
    // when a script fails.
    UpdateFloor(const std::vector<std::string>& names, const std::vector<std::string>& scripts);
    ~UpdateFloor();
    UpdateFloor(const UpdateFloor&) = delete;
    UpdateFloor& operator=(const UpdateFloor&) = delete;

    // One frame: every unit's "OnUpdate", in the order of the names.
    void Update(double dt, double total);
    // What the scripts wrote into the unit's record.
    float PositionX(size_t unit) const { return m_records[unit].x; }
    size_t Errors() const { return m_errors; }

    struct Record {
        float x = 0.0f;
        float y = 0.0f;
    };

private:
    lua_State* m_L = nullptr;
    std::vector<int> m_names;  // registry references to the interned names
    int m_event = -2;          // the interned "OnUpdate"
    std::vector<Record> m_records;
    size_t m_errors = 0;
};

} // namespace kvbench

// Looping timers of 0.01 s in frames of 0.125 s, as a game plays them: a
// timer fires once per whole period passed in a frame, until its own
// "OnTimeOut" switches it off, closes it, or switches it off and on again.
// Timers stored in a scene, made and copied at run time; scripts as a game
// writes them, stepped by the core.
#include <gtest/gtest.h>

#include <string>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVAttributeDesc.h"
#include "units/KVUnit.h"
#include "units2d/KVUnitTimer.h"

using namespace kvl;
using namespace kvtest;

namespace {

struct Stopping {
    const char* name;
    // What the timer does in its first "OnTimeOut".
    const char* action;
    // Its firings in the first frame and in the next (-1: a whole frame's);
    // whether the stored one and those made at run time are there after
    // them, and whether those there are on.
    int first, next;
    bool storedThere, madeThere, on;
};

const Stopping kStops[] = {
    {"SwitchesOff", "u.Enabled = false", 1, 0, true, true, false},
    {"ClosesOnDisable", "u.CloseOnDisable = true u.Enabled = false", 1, 0, false, false, false},
    // Only a unit made at run time closes so; the stored one switches off.
    {"ClosesItself", "if u.Name ~= 'Stored' then KVUnitFactory.CloseUnit(u) else u.Enabled = false end", 1, 0, true,
     false, false},
    {"StopsAndStartsAgain", "u.Enabled = false u.Enabled = true", 1, -1, true, true, true},
};

// The firings of each timer by frame: fired[name][frame].
const char* const kScript = "fired, acted, FRAME = {}, {}, 1\n"
                            "Timer = {}\n"
                            "function Timer.OnTimeOut()\n"
                            "  local u = self\n"
                            "  local f = fired[u.Name] or {}\n"
                            "  fired[u.Name] = f\n"
                            "  f[FRAME] = (f[FRAME] or 0) + 1\n"
                            "  if u.Name ~= 'Calm' and not acted[u.Name] then acted[u.Name] = true ACT(u) end\n"
                            "end\n"
                            "function count(name, frame) return (fired[name] or {})[frame] or 0 end\n"
                            "function make(name)\n"
                            "  local u = KVUnitFactory.CreateUnit('Timer')\n"
                            "  u.Time, u.Loop, u.Autodisable, u.Name = 0.01, true, false, name\n"
                            "end\n";

KVSceneUnitsWriter Timers() {
    KVSceneUnitsWriter units;
    for (const char* name : {"Calm", "Stored", "Source"})
        units.AddClassUnit(KVUnitTimer::kClassId, "Timer", name, uint64_t(name[0]),
                           {{{KVUnitTimer::kTimeId, KVATTR_F32, 1}, KVStored::F32(0.01f)},
                            {{KVUnitTimer::kLoopId, KVATTR_BOOLEAN, 1}, KVStored::Bool(true)},
                            {{KVUnitTimer::kAutoplayId, KVATTR_BOOLEAN, 1}, KVStored::Bool(true)},
                            {{KVUnitTimer::kAutodisableId, KVATTR_BOOLEAN, 1}, KVStored::Bool(false)}},
                           std::string(name) != "Source");
    return units;
}

TEST(KVTimerGameTest, ATimerThatStopsInItsOwnTimeOutFiresNoMoreThatFrame) {
    for (const Stopping& s : kStops) {
        SCOPED_TRACE(s.name);
        KVGameRig::Options options;
        options.frameMs = 125;
        KVGameRig game(options);
        game.AddScene("scenes/main.kvl", Timers().Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("timers.lua", std::string(kScript) + "function ACT(u) " + s.action + " end\n");
        ASSERT_TRUE(game.Start());
        // One made at run time and a copy of the one stored off, both on.
        game.Run("make('Made')\n"
                 "local c = KVUnitFactory.CopyUnit(KVUnitFactory.GetUnit('Source'))\n"
                 "c.Name, c.Enabled = 'Copy', true");
        game.Step(1);
        const int whole = std::stoi(game.Eval("count('Calm', 1)"));
        EXPECT_GE(whole, 11);
        EXPECT_LE(whole, 13);
        game.Run("FRAME = 2");
        game.Step(1);
        EXPECT_GE(std::stoi(game.Eval("count('Calm', 2)")), 11);
        for (const char* name : {"Stored", "Made", "Copy"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(game.Eval("count('" + std::string(name) + "', 1)"), std::to_string(s.first));
            const std::string next = game.Eval("count('" + std::string(name) + "', 2)");
            // A timer on again starts over and fires for the whole frame.
            if (s.next < 0) {
                EXPECT_GE(std::stoi(next), 11);
            } else {
                EXPECT_EQ(next, std::to_string(s.next));
            }
            KVUnit* unit = game.Find(name);
            EXPECT_EQ(unit != nullptr, std::string(name) == "Stored" ? s.storedThere : s.madeThere);
            if (unit) {
                EXPECT_EQ(unit->IsEnabled(), s.on);
            }
        }
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

} // namespace

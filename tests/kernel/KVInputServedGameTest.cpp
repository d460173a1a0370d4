// A press that reaches several registered units, the one drawn on top
// first: when its handler disables one of the others, or closes one whose
// registration names another unit as the target of its events, that one
// hears nothing more of the press. Units made at run time, scripts as a
// game writes them, the pointer as SDL delivers it, stepped by the core.
#include <gtest/gtest.h>

#include <string>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"

using namespace kvl;
using namespace kvtest;

namespace {

// Three shapes over the whole screen, Bravo and Charlie under Alfa (made
// last, drawn on top); Charlie's events go to Tango. Alfa's handler runs
// the row's change.
const char* const kScript =
    "function shape(name)\n"
    "  local u = KVUnitFactory.CreateUnit('Shape')\n"
    "  u.Name, u.OnlyEditor = name, false\n"
    "  u.Dimension_Width, u.Dimension_Height = 64, 48\n"
    "  return u\n"
    "end\n"
    "function start(change)\n"
    "  tango = KVUnitFactory.CreateUnit('Unit') tango.Name = 'Tango'\n"
    "  bravo, charlie, alfa = shape('Bravo'), shape('Charlie'), shape('Alfa')\n"
    "  KVInput.RegisterListener(alfa, {'mouse_ldown'})\n"
    "  KVInput.RegisterListener(bravo, {'mouse_ldown'})\n"
    "  KVInput.RegisterListener(charlie, {'mouse_ldown'}, tango)\n"
    "  function alfa.OnMouseLDown() TestRecorder.Record('Alfa') change() end\n"
    "  function bravo.OnMouseLDown() TestRecorder.Record('Bravo') end\n"
    "  function tango.OnMouseLDown() TestRecorder.Record('Tango for Charlie') end\n"
    "end\n";

TEST(KVInputServedGameTest, AUnitAnEarlierHandlerDisabledOrClosedHearsNothingMoreOfThePress) {
    const struct {
        const char* name;
        const char* change;
        const char* heard;
    } rows[] = {
        {"nothing changed", "function() end", "Alfa|Bravo|Tango for Charlie"},
        {"Bravo disabled", "function() bravo.Enabled = false end", "Alfa|Tango for Charlie"},
        {"Charlie closed", "function() KVUnitFactory.CloseUnit(charlie) end", "Alfa|Bravo"},
        {"both", "function() bravo.Enabled = false KVUnitFactory.CloseUnit(charlie) end", "Alfa"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KVSceneUnitsWriter units;
        units.AddPlainUnit("Stay", 1);
        KVGameRig game;
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("input.lua", kScript);
        ASSERT_TRUE(game.Start());
        game.Run(std::string("start(") + row.change + ")");
        game.Step(2);
        EXPECT_EQ(game.ClickedBy(32, 24, "|"), row.heard);
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

} // namespace

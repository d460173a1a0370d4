// A press that reaches several registered units, the one drawn on top
// first: when its handler disables one of the others, closes one whose
// registration names another unit as the target of its events, or closes
// the parent of one, that one hears nothing more of the press. Units made at run time, scripts as a
// game writes them, the pointer as SDL delivers it, stepped by the core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVPngWriter.h"
#include "support/KVSceneUnitsWriter.h"

using namespace kvl;
using namespace kvtest;

namespace {

// Shapes over the whole screen, Bravo, Charlie, Papa and its child Delta
// under Alfa (made last, drawn on top); Charlie's events go to Tango. Papa
// and Delta are both registered, so Delta hears a press twice: as itself
// and as Papa's child. Alfa's handler runs the row's change.
const char* const kScript =
    "function shape(name)\n"
    "  local u = KVUnitFactory.CreateUnit('Shape')\n"
    "  u.Name, u.OnlyEditor = name, false\n"
    "  u.Dimension_Width, u.Dimension_Height = 64, 48\n"
    "  return u\n"
    "end\n"
    "function start(given)\n"
    "  change = given\n"
    "  tango = KVUnitFactory.CreateUnit('Unit') tango.Name = 'Tango'\n"
    "  bravo, charlie, papa, delta = shape('Bravo'), shape('Charlie'), shape('Papa'), shape('Delta')\n"
    "  delta.Parent = papa\n"
    "  alfa = shape('Alfa')\n"
    "  KVInput.RegisterListener(alfa, {'mouse_ldown'})\n"
    "  KVInput.RegisterListener(bravo, {'mouse_ldown'})\n"
    "  KVInput.RegisterListener(charlie, {'mouse_ldown'}, tango)\n"
    "  KVInput.RegisterListener(papa, {'mouse_ldown'})\n"
    "  KVInput.RegisterListener(delta, {'mouse_ldown'})\n"
    "  function alfa.OnMouseLDown() TestRecorder.Record('Alfa') change() end\n"
    "  function bravo.OnMouseLDown() TestRecorder.Record('Bravo') end\n"
    "  function papa.OnMouseLDown() TestRecorder.Record('Papa') end\n"
    "  function delta.OnMouseLDown() TestRecorder.Record('Delta') end\n"
    "  function tango.OnMouseLDown() TestRecorder.Record('Tango for Charlie') end\n"
    "end\n";

// The game of one stored unit, started, the shapes made with the row's
// change and `more` run after them; two frames on.
bool Play(KVGameRig* game, const char* change, const std::string& more = std::string()) {
    KVSceneUnitsWriter units;
    units.AddPlainUnit("Stay", 1);
    game->AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game->WriteScript("input.lua", kScript);
    if (!game->Start()) return false;
    game->Run(std::string("start(") + change + ")\n" + more);
    game->Step(2);
    return true;
}

TEST(KVInputServedGameTest, AUnitAnEarlierHandlerDisabledOrClosedHearsNothingMoreOfThePress) {
    const struct {
        const char* name;
        const char* change;
        const char* heard;
    } rows[] = {
        {"nothing changed", "function() end", "Alfa|Bravo|Delta|Delta|Papa|Tango for Charlie"},
        {"Bravo disabled", "function() bravo.Enabled = false end", "Alfa|Delta|Delta|Papa|Tango for Charlie"},
        {"Charlie closed", "function() KVUnitFactory.CloseUnit(charlie) end", "Alfa|Bravo|Delta|Delta|Papa"},
        {"Papa closed", "function() KVUnitFactory.CloseUnit(papa) end", "Alfa|Bravo|Tango for Charlie"},
        {"all three", "function() bravo.Enabled = false KVUnitFactory.CloseUnit(charlie) KVUnitFactory.CloseUnit(papa) end",
         "Alfa"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KVGameRig game;
        ASSERT_TRUE(Play(&game, row.change));
        EXPECT_EQ(game.ClickedBy(32, 24, "|"), row.heard);
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

// One registered unit, Root, whose walk serves its children before it,
// in their order: Ay, then Em's child Bee, then Em. Ay's handler closes
// Root or Em; what it closed, and all under it, hears no more.
TEST(KVInputServedGameTest, WithinOneWalkTheChildrenOfAClosedUnitHearNothingMore) {
    const struct {
        const char* name;
        const char* change;
        const char* heard;
    } rows[] = {
        {"nothing changed", "", "Ay|Bee|Em|Root"},
        {"Root closed", "KVUnitFactory.CloseUnit(root)", "Ay"},
        {"Em closed", "KVUnitFactory.CloseUnit(em)", "Ay|Root"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KVGameRig game;
        ASSERT_TRUE(Play(&game, "function() end",
                         "for _, u in ipairs({alfa, bravo, charlie, papa}) do KVUnitFactory.CloseUnit(u) end\n"
                         "root = shape('Root') ay, em, bee = shape('Ay'), shape('Em'), shape('Bee')\n"
                         "ay.Parent = root em.Parent = root bee.Parent = em\n"
                         "KVInput.RegisterListener(root, {'mouse_ldown'})\n"
                         "for _, u in ipairs({root, em, bee}) do\n"
                         "  local name = u.Name\n"
                         "  u.OnMouseLDown = function() TestRecorder.Record(name) end\n"
                         "end\n"
                         "function ay.OnMouseLDown() TestRecorder.Record('Ay') " +
                             std::string(row.change) + " end\n"));
        EXPECT_EQ(game.ClickedBy(32, 24, "|"), row.heard);
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

// Units moved out from under a unit closed in the same press hear it: Root
// walks Em's child Pa's children Bee, Eve, Dee and Cy, then Pa and Em, then
// Kay. Bee moves Dee under Kay and closes Em, so Eve hears nothing; Dee,
// heard, moves Pa under Kay: Cy and Pa, under a live parent again, hear the
// press too (what the walk found of Pa at Eve is not kept).
TEST(KVInputServedGameTest, AUnitMovedOutFromUnderAClosedOneHearsThePress) {
    KVGameRig game;
    ASSERT_TRUE(Play(&game, "function() end",
                     "for _, u in ipairs({alfa, bravo, charlie, papa}) do KVUnitFactory.CloseUnit(u) end\n"
                     "root = shape('Root') em, kay = shape('Em'), shape('Kay')\n"
                     "pa, bee, eve = shape('Pa'), shape('Bee'), shape('Eve')\n"
                     "dee, cy = shape('Dee'), shape('Cy')\n"
                     "em.Parent = root kay.Parent = root pa.Parent = em\n"
                     "bee.Parent = pa eve.Parent = pa dee.Parent = pa cy.Parent = pa\n"
                     "KVInput.RegisterListener(root, {'mouse_ldown'})\n"
                     "for _, u in ipairs({root, em, kay, pa, eve, cy}) do\n"
                     "  local name = u.Name\n"
                     "  u.OnMouseLDown = function() TestRecorder.Record(name) end\n"
                     "end\n"
                     "function bee.OnMouseLDown() TestRecorder.Record('Bee') dee.Parent = kay KVUnitFactory.CloseUnit(em) end\n"
                     "function dee.OnMouseLDown() TestRecorder.Record('Dee') pa.Parent = kay end\n"));
    EXPECT_EQ(game.ClickedBy(32, 24, "|"), "Bee|Cy|Dee|Kay|Pa|Root");
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A button over Bravo takes the press for itself; hidden by the handler
// of the unit on top of it, it takes nothing, and Bravo hears the press.
TEST(KVInputServedGameTest, AButtonAnEarlierHandlerHidTakesNothing) {
    const struct {
        const char* name;
        const char* change;
        const char* heard;
    } rows[] = {
        {"shown", "function() end", "Alfa|Button"},
        {"hidden", "function() button.Visible = false end", "Alfa|Bravo"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KVGameRig game;
        const std::vector<uint32_t> grey(64 * 48, 0xFF808080u);
        const std::string written = WritePngArgb(64, 48, grey);
        const std::vector<uint8_t> png(written.begin(), written.end());
        for (const char* file : {"n.png", "p.png", "h.png"}) game.WriteFile(file, png);
        // Only Bravo stays under the button, made before a new Alfa.
        ASSERT_TRUE(Play(&game, row.change,
                         "KVUnitFactory.CloseUnit(alfa)\n"
                         "for _, u in ipairs({charlie, papa}) do KVUnitFactory.CloseUnit(u) end\n"
                         "button = KVUnitFactory.CreateUnit('GUIButton') button.Name = 'Button'\n"
                         "button.Image = 'n.png|p.png|h.png'\n"
                         "function button.OnButtonDown() TestRecorder.Record('Button') end\n"
                         "alfa = shape('Alfa') KVInput.RegisterListener(alfa, {'mouse_ldown'})\n"
                         "function alfa.OnMouseLDown() TestRecorder.Record('Alfa') change() end\n"));
        EXPECT_EQ(game.ClickedBy(32, 24, "|"), row.heard);
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

} // namespace

namespace {

// A game scrolled far past 2^31 with a screen rectangle: a press in the
// middle of the screen reaches the unit drawn there, with the game point
// between the rectangle's edges; a press at its left edge clamps there.
TEST(KVInputServedGameTest, APressUnderAScreenRectangleFarPastTheIntegerRangeReachesTheUnitThere) {
    KVGameRig game;
    KVSceneUnitsWriter units;
    units.AddPlainUnit("Stay", 1);
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("far.lua",
                     "function Far()\n"
                     "  KVGraphic.SetScreenRect(-3e9, 0, -1e9, " + std::to_string(game.Height()) + ")\n"
                     "  local u = KVUnitFactory.CreateUnit('Shape')\n"
                     "  u.Name, u.OnlyEditor = 'Far', false\n"
                     "  u.Position_X = -2.1e9\n"
                     "  u.Dimension_Width, u.Dimension_Height = 200000000, " + std::to_string(game.Height()) + "\n"
                     "  KVInput.RegisterListener(u, {'mouse_ldown'})\n"
                     "  function u.OnMouseLDown(x, y) TestRecorder.Record(string.format('Far %.0f %.0f', x, y)) end\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Run("Far()");
    game.Step(2);
    const std::string heard = game.ClickedBy(game.Width() / 2, game.Height() / 2, "|");
    ASSERT_EQ(heard.compare(0, 4, "Far "), 0) << heard;
    const double x = std::stod(heard.substr(4));
    // Float edges leave a few thousand units of play at this size.
    EXPECT_NEAR(x, -2e9, 1e5) << heard;
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

} // namespace

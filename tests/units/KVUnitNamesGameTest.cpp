// Names of units a game makes at run time, as a script makes, renames and
// closes them: each takes its class name and the first free counter
// (Unit001, Unit002 ...), a name given up is taken again first, and a
// level of ten thousand units made in one frame is named through.
// Stepped by the core from a script as a game writes it.
#include <gtest/gtest.h>

#include <string>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"

using namespace kvl;
using namespace kvtest;

namespace {

TEST(KVUnitNamesGameTest, EachMadeUnitTakesTheFirstFreeName) {
    KVSceneUnitsWriter units;
    units.AddPlainUnit("Maker", 0x7501);
    KVGameRig game;
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("names.lua",
                     "made = {}\n"
                     "function make(n)\n"
                     "  local out = {}\n"
                     "  for i = 1, n do\n"
                     "    local u = KVUnitFactory.CreateUnit('Unit')\n"
                     "    made[u.Name] = u\n"
                     "    out[#out + 1] = u.Name\n"
                     "  end\n"
                     "  return table.concat(out, ' ')\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    EXPECT_EQ(game.Eval("make(5)"), "Unit001 Unit002 Unit003 Unit004 Unit005");
    // Closed, renamed away, or a name no counter writes (four digits).
    game.Run("KVUnitFactory.CloseUnit(made.Unit004) KVUnitFactory.CloseUnit(made.Unit002)\n"
             "made.Unit003.Name = 'Moved'\n"
             "made.Unit005.Name = 'Unit0006'\n");
    game.Step(1);
    EXPECT_EQ(game.Eval("make(4)"), "Unit002 Unit003 Unit004 Unit005");
    // A name taken by a rename is passed over.
    game.Run("made.Unit001.Name = 'Unit006'");
    EXPECT_EQ(game.Eval("make(2)"), "Unit001 Unit007");
    // Ten thousand more in one frame, each with a name of its own.
    game.Run("local names = {} for name in string.gmatch(make(10000), '%S+') do names[name] = true end\n"
             "count = 0 for _ in pairs(names) do count = count + 1 end");
    EXPECT_EQ(game.Eval("count"), "10000");
    EXPECT_EQ(game.Eval("tostring(made.Unit10007 ~= nil) .. ' ' .. tostring(made.Unit10008 ~= nil)"), "true false");
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// Two units a game names alike share the table of the name; the one renamed
// leaves it to the other and is reached by its new name, also after the
// other closes.
TEST(KVUnitNamesGameTest, AUnitRenamedFromASharedNameIsReachedByItsNewName) {
    KVSceneUnitsWriter units;
    units.AddPlainUnit("Maker", 0x7502);
    KVGameRig game;
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    ASSERT_TRUE(game.Start());
    game.Step(2);
    game.Run("e = KVUnitFactory.CreateUnit('Unit') e.Name = 'Twin'\n"
             "f = KVUnitFactory.CreateUnit('Unit') f.Name = 'Twin'\n"
             "ei, fi = e.Index, f.Index\n"
             "e.Name = 'Moved'\n");
    EXPECT_EQ(game.Eval("KVUnitFactory.GetUnit('Moved').Index == ei"), "true");
    EXPECT_EQ(game.Eval("KVUnitFactory.GetUnit('Twin').Index == fi"), "true");
    EXPECT_EQ(game.Eval("Moved.Name .. ' ' .. Twin.Name"), "Moved Twin");
    game.Run("KVUnitFactory.CloseUnit(f)");
    game.Step(1);
    EXPECT_EQ(game.Eval("KVUnitFactory.GetUnit('Moved').Index == ei"), "true");
    EXPECT_EQ(game.Eval("Moved.Name"), "Moved");
    EXPECT_EQ(game.Eval("tostring(KVUnitFactory.DoesUnitExist('Twin'))"), "false");
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

} // namespace


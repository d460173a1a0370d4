// The "KVUnitFactory" script library on a loaded game: units found by name,
// class, index and uid, made, copied and closed at run time, walked with a
// cursor; the class scripts' "OnClassInit".
#include <gtest/gtest.h>

#include <lua.hpp>

#include "KVLua/KVLua.h"
#include "kernel/KVCore.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVTestSceneGame.h"
#include "units/KVSerialize.h"
#include "units/KVUnit.h"
#include "units/KVUnitFactory.h"

using namespace kvl;
using namespace kvtest;

namespace {

constexpr uint64_t kNode2DClassId = 0x003704345E5F6300ull;

// A game with three scenes: "Scene" and "Node" in the first, nothing in the
// other two.
class KVUnitFactoryLibTest : public ::testing::Test {
protected:
    // SetUp writes kvl "scenes/a.kvl" with a plain unit "Scene" (uid 0x51) and a Node2D unit
    // "Node" (uid 0x52), plus two empty kvls. It writes a class script that counts
    // Node2D.OnClassInit calls in the global inits, then loads and steps the game once and clears
    // the error list, so each test sees only the reports its own calls raise.
    void SetUp() override {
        KVSceneUnitsWriter units;
        units.AddPlainUnit("Scene", 0x51);
        KVSceneClassSpec node;
        node.classId = kNode2DClassId;
        node.name = "Node2D";
        // The values on the next line follow this attribute order: the name first, then the uid.
        node.attributes = {{KVSceneUnitsWriter::kNameId, 4, 1}, {KVSceneUnitsWriter::kUidId, 13, 1}};
        units.AddUnit(units.AddClass(node), {KVStored::String("Node"), KVStored::U64(0x52)});
        // Added in this order, a, b and c become kvl 0, 1 and 2, which is what the tests below
        // expect when they pass 'scenes/c.kvl' or 2.
        game.AddScene("scenes/a.kvl", units.Scene(0x20004, KVTestSceneGame::kProjectId));
        for (const char* path : {"scenes/b.kvl", "scenes/c.kvl"})
            game.AddScene(path, KVSceneUnitsWriter().Scene(0x20004, KVTestSceneGame::kProjectId), false);
        game.WriteScript("classes.lua",
                         "inits = 0\nNode2D = {}\nfunction Node2D.OnClassInit() inits = inits + 1 end\n");
        // Load must return 0 before Step; the fatal assert stops the test there, so no test runs
        // on a half-loaded game.
        ASSERT_EQ(game.Load(), 0);
        game.Step();
        KVTestCoreHost::Errors().clear();
    }

    // The unit a Lua global holds, -1 for none.
    int32_t Held(const char* global) {
        // Reads the global through the host's own Lua state, so the script globals set by game.Run
        // are visible here.
        lua_State* L = game.Host().State();
        lua_getglobal(L, global);
        const int32_t index = lua_isnil(L, -1) ? -1 : KVLua::Instance()->ToUnit(-1);
        // Popping the global keeps the Lua stack balanced across repeated calls.
        lua_pop(L, 1);
        return index;
    }
    KVUnit* Unit(int32_t index) {
        // Null once the factory no longer holds the index, for example after CloseUnit has
        // finished a unit.
        IKVUnit* unit = game.Factory().GetUnit(index);
        return unit ? unit->GetUnit() : nullptr;
    }
    std::vector<std::string>& Reports() { return KVTestCoreHost::Errors(); }
    // Matches a substring of any report since the last clear, so an earlier report in the same
    // test still counts; tests that need a fresh answer clear first.
    bool Reported(const std::string& part) {
        for (const std::string& r : Reports())
            if (r.find(part) != std::string::npos) return true;
        return false;
    }

    KVTestSceneGame game;
};

// Loading calls Node2D.OnClassInit once, and nothing after it calls it again, so inits reads 1.
TEST_F(KVUnitFactoryLibTest, ClassScriptsHearOnClassInitOnce) { EXPECT_EQ(game.Eval("inits"), "1"); }

TEST_F(KVUnitFactoryLibTest, CreateUnitMakesRunTimeUnitsOfAKvl) {
    // The second argument is a kvl path or a kvl index, the third a list of options; 'disabled'
    // leaves the unit disabled, and CreateDisabledUnit puts its unit in no kvl (-1).
    game.Run("plain = KVUnitFactory.CreateUnit('Node2D')\n"
             "named = KVUnitFactory.CreateUnit('Node2D', 'scenes/c.kvl')\n"
             "off = KVUnitFactory.CreateUnit('Node2D', 2, {'disabled'})\n"
             "bare = KVUnitFactory.CreateDisabledUnit('Node2D')\n");
    KVUnit* plain = Unit(Held("plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->GetFlags() & KVUNIT_RUNTIME);
    // With no kvl given, the unit goes to kvl 0.
    EXPECT_EQ(plain->GetKvlIndex(), 0);
    EXPECT_TRUE(plain->IsEnabled());
    EXPECT_EQ(Unit(Held("named"))->GetKvlIndex(), 2);
    EXPECT_EQ(Unit(Held("off"))->GetKvlIndex(), 2);
    EXPECT_FALSE(Unit(Held("off"))->IsEnabled());
    EXPECT_EQ(Unit(Held("bare"))->GetKvlIndex(), -1);
    EXPECT_FALSE(Unit(Held("bare"))->IsEnabled());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(KVUnitFactoryLibTest, CreateUnitReportsUnknownClassesAndKvls) {
    // An unknown class returns no values at all, so select('#') gives 0 rather than counting a
    // nil.
    EXPECT_EQ(game.Eval("select('#', KVUnitFactory.CreateUnit('Nope'))"), "0");
    EXPECT_TRUE(Reported("Nope is an unknown class"));
    game.Run("far = KVUnitFactory.CreateUnit('Node2D', 99)\n"
             "lost = KVUnitFactory.CreateUnit('Node2D', 'nowhere.kvl')\n");
    EXPECT_TRUE(Reported("99 is an invalid kvl index"));
    EXPECT_TRUE(Reported("nowhere.kvl is an unknown kvl"));
    // A bad index or path is reported, yet the unit is still made, in kvl 0.
    EXPECT_EQ(Unit(Held("far"))->GetKvlIndex(), 0);
    EXPECT_EQ(Unit(Held("lost"))->GetKvlIndex(), 0);
    // A number where a class name is expected is refused as a bad argument.
    EXPECT_EQ(game.Eval("select('#', KVUnitFactory.CreateUnit(5))"), "0");
    EXPECT_TRUE(Reported("Bad or missing argument (Arg #1)"));
}

// Scene numbers outside the project's three, below as above, are refused
// alike by both creators: reported, and the unit goes to kvl 0.
TEST_F(KVUnitFactoryLibTest, SceneNumbersOutsideTheProjectAreRefused) {
    for (const char* call : {"CreateUnit('Node2D', ", "CreatePermanentUnit('Node2D', "}) {
        // Negatives down to the int32 minimum, the first number past the top (3), a far one and
        // NaN; the creators refuse each one the same way.
        for (const char* number : {"-1", "-3", "-7", "-2147483648", "3", "99", "0/0"}) {
            SCOPED_TRACE(std::string(call) + number);
            // Cleared each round so that Reported only sees this call's message.
            Reports().clear();
            game.Run(std::string("made = KVUnitFactory.") + call + number + ")");
            // NaN is reported as -1, so the expected text swaps it.
            const std::string shown = std::string(number) == "0/0" ? "-1" : number;
            EXPECT_TRUE(Reported(shown + " is an invalid kvl index"));
            KVUnit* made = Unit(Held("made"));
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->GetKvlIndex(), 0);
        }
    }
    // The project's own numbers are taken as they are.
    game.Run("last = KVUnitFactory.CreatePermanentUnit('Node2D', 2)");
    EXPECT_EQ(Unit(Held("last"))->GetKvlIndex(), 2);
}

TEST_F(KVUnitFactoryLibTest, CreatePermanentUnitMakesSceneUnitsOfExactClassNames) {
    game.Run("kept = KVUnitFactory.CreatePermanentUnit('Node2D', 1)\n"
             "quiet = KVUnitFactory.CreatePermanentUnit('Node2D', 1, 1)\n");
    KVUnit* kept = Unit(Held("kept"));
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->GetFlags() & KVUNIT_RUNTIME);
    EXPECT_EQ(kept->GetKvlIndex(), 1);
    EXPECT_TRUE(kept->IsEnabled());
    // Making a permanent unit marks its kvl as modified.
    EXPECT_TRUE(KVSerialize::Instance()->GetKvl(1)->modified);
    EXPECT_FALSE(Unit(Held("quiet"))->IsEnabled());
    // Class names are matched exactly: 'node2d' in lower case is unknown.
    EXPECT_EQ(game.Eval("select('#', KVUnitFactory.CreatePermanentUnit('node2d', 1))"), "0");
    EXPECT_TRUE(Reported("node2d is an unknown class"));
}

// The option bits are a 32-bit word: a number at or above 2^31 keeps its
// bit 0, it is not saturated to 0x7FFFFFFF.
TEST_F(KVUnitFactoryLibTest, CreatePermanentUnitTestsBit0OfTheWholeWord) {
    // 0x80000002 has bit 0 clear, so the unit is enabled; 0xFFFFFFFF has it set, so the unit is
    // disabled. A word clamped to 0x7FFFFFFF would have bit 0 set and would wrongly disable
    // 'even'.
    game.Run("even = KVUnitFactory.CreatePermanentUnit('Node2D', 1, 0x80000002)\n"
             "odd = KVUnitFactory.CreatePermanentUnit('Node2D', 1, 0xFFFFFFFF)\n");
    ASSERT_NE(Unit(Held("even")), nullptr);
    ASSERT_NE(Unit(Held("odd")), nullptr);
    EXPECT_TRUE(Unit(Held("even"))->IsEnabled());
    EXPECT_FALSE(Unit(Held("odd"))->IsEnabled());
}

TEST_F(KVUnitFactoryLibTest, CloseUnitClosesRunTimeUnitsOnly) {
    game.Run("made = KVUnitFactory.CreateUnit('Node2D')\n");
    const int32_t made = Held("made");
    // The pointer is kept to show that the refused close leaves the scene unit in place.
    KVUnit* scene = game.Find("Scene");
    game.Run("KVUnitFactory.CloseUnit(unit('Scene'))");
    EXPECT_TRUE(Reported("Only units created at runtime can be closed by CloseUnit"));
    EXPECT_EQ(game.Find("Scene"), scene);
    game.Run("KVUnitFactory.CloseUnit(made)");
    EXPECT_EQ(Unit(made), nullptr);
    // A second close on the same handle finds the unit gone and reports it.
    game.Run("KVUnitFactory.CloseUnit(made)");
    EXPECT_TRUE(Reported("Unit doesn't exist anymore"));
    game.Run("KVUnitFactory.CloseUnit()");
    EXPECT_TRUE(Reported("expects at least 1 arguments."));
}

TEST_F(KVUnitFactoryLibTest, AUnitBeingClosedIsNotHandedOut) {
    game.Run("made = KVUnitFactory.CreateUnit('Node2D')\n");
    const int32_t index = Held("made");
    KVUnit* unit = Unit(index);
    // The extra hold keeps the unit alive past CloseUnit, so the factory still has it on the next
    // line while scripts must no longer find it.
    unit->Retain();  // someone else still holds it
    game.Run("KVUnitFactory.CloseUnit(made)");
    ASSERT_EQ(Unit(index), unit);
    EXPECT_EQ(game.Eval("KVUnitFactory.GetUnit(" + std::to_string(index) + ")"), "nil");
    EXPECT_EQ(game.Eval("KVUnitFactory.DoesUnitExist('" + unit->GetName() + "')"), "false");
    // The cursor skips the closing unit, so only one Node2D is counted.
    game.Run("seen = 0 local u, c = KVUnitFactory.GetFirstUnit('Node2D')\n"
             "while u do seen = seen + 1 u = KVUnitFactory.GetNextUnit(c) end\n");
    EXPECT_EQ(game.Eval("seen"), "1");  // the scene's Node only
    unit->Release();
}

TEST_F(KVUnitFactoryLibTest, GetUnitTakesANameWithAClassAUnitOrAnIndex) {
    const int32_t node = game.Find("Node")->GetIndex();
    // A class that does not match, such as 'Unit' for the Node2D 'Node', gives nil, so the class
    // filter here does not take in subclasses.
    game.Run("byName = KVUnitFactory.GetUnit('Node')\n"
             "byClass = KVUnitFactory.GetUnit('Node', 'No de 2D')\n"
             "wrongClass = KVUnitFactory.GetUnit('Node', 'Unit')\n"
             "byUnit = KVUnitFactory.GetUnit(byClass)\n"
             "byIndex = KVUnitFactory.GetUnit(" + std::to_string(node) + ")\n"
             "far = KVUnitFactory.GetUnit(123456)\n"
             "negative = KVUnitFactory.GetUnit(-1)\n"
             "nan = KVUnitFactory.GetUnit(0/0)\n"
             "other = KVUnitFactory.GetUnit(true)\n");
    EXPECT_EQ(Held("byName"), node);
    EXPECT_EQ(Held("byClass"), node);
    EXPECT_EQ(Held("wrongClass"), -1);
    EXPECT_EQ(Held("byUnit"), node);
    EXPECT_EQ(Held("byIndex"), node);
    // Out-of-range, negative, NaN and boolean arguments all give nil without failing.
    for (const char* name : {"far", "negative", "nan", "other"}) EXPECT_EQ(Held(name), -1) << name;
    // With no argument, nothing is returned and a report is raised.
    EXPECT_EQ(game.Eval("select('#', KVUnitFactory.GetUnit())"), "0");
    EXPECT_TRUE(Reported("Invalid number of arguments"));
}

TEST_F(KVUnitFactoryLibTest, CursorsWalkAClassWithOrWithoutItsSubclasses) {
    // One more Node2D and one Unit are made, so the walks count the scene's Node, the new Node2D,
    // Scene and the new Unit.
    game.Run("KVUnitFactory.CreateUnit('Node2D') KVUnitFactory.CreateUnit('Unit')\n"
             "function count(class, options)\n"
             "  local n = 0 local u, c = KVUnitFactory.GetFirstUnit(class, options)\n"
             "  while u do n = n + 1 u = KVUnitFactory.GetNextUnit(c) end\n"
             "  return n\n"
             "end\n");
    // Worked counts: Unit2D alone has no units (0), but with search_subclass it takes in both
    // Node2D (2). 'Unit' alone gives Scene and the new Unit (2), and with subclasses it gives all
    // 4; the unknown option 'other' is ignored. A walk with no class covers every unit (4).
    EXPECT_EQ(game.Eval("count('Unit2D')"), "0");
    EXPECT_EQ(game.Eval("count('Unit2D', {'search_subclass'})"), "2");
    EXPECT_EQ(game.Eval("count(KVUnitFactory.GetClass('Node2D'))"), "2");
    EXPECT_EQ(game.Eval("count('Unit')"), "2");
    EXPECT_EQ(game.Eval("count('Unit', {'other', 'search_subclass'})"), "4");
    EXPECT_EQ(game.Eval("count()"), "4");
    EXPECT_TRUE(Reports().empty());
    // An unknown class is reported, and the cursor then walks all 4 units, as if no class had been
    // given.
    EXPECT_EQ(game.Eval("count('Nothing')"), "4");
    EXPECT_TRUE(Reported("Bad or missing argument (Arg #1)"));
    // A number that is no number names no class either.
    Reports().clear();
    EXPECT_EQ(game.Eval("count(0/0)"), "4");
    EXPECT_TRUE(Reported("Bad or missing argument (Arg #1)"));
    // Anything that is not a cursor gives nil.
    EXPECT_EQ(game.Eval("KVUnitFactory.GetNextUnit(5)"), "nil");
    EXPECT_EQ(game.Eval("KVUnitFactory.GetNextUnit()"), "nil");
    // Units closed while a cursor stands on them move it on.
    game.Run("local u, c = KVUnitFactory.GetFirstUnit('Node2D')\n"
             "local second = KVUnitFactory.GetNextUnit(c)\n"
             "u2, c2 = KVUnitFactory.GetFirstUnit('Node2D')\n"
             "KVUnitFactory.CloseUnit(second)\n"
             "after = KVUnitFactory.GetNextUnit(c2)\n");
    // c2 stands on the first Node2D; its next one is closed, so the walk ends and after is nil.
    EXPECT_EQ(Held("after"), -1);
}

TEST_F(KVUnitFactoryLibTest, GetClassAnswersIndicesOrMinusOne) {
    // The index a script gets is the factory's own class index.
    EXPECT_EQ(game.Eval("KVUnitFactory.GetClass('Node2D')"), std::to_string(game.Factory().FindClassByName("Node2D")));
    EXPECT_EQ(game.Eval("KVUnitFactory.GetClass('Nope')"), "-1");
    EXPECT_EQ(game.Eval("select('#', KVUnitFactory.GetClass())"), "0");
    EXPECT_TRUE(Reported("expects at least 1 arguments."));
}

TEST_F(KVUnitFactoryLibTest, CopyUnitMakesARunTimeCopy) {
    game.Run("copy = KVUnitFactory.CopyUnit(unit('Node'))");
    KVUnit* copy = Unit(Held("copy"));
    KVUnit* node = game.Find("Node");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, node);
    EXPECT_EQ(copy->GetClassIndex(), node->GetClassIndex());
    EXPECT_TRUE(copy->GetFlags() & KVUNIT_RUNTIME);
    // The copy shares the class but gets a uid of its own.
    EXPECT_NE(copy->GetUid(), node->GetUid());
    // A nil source returns nil and reports.
    EXPECT_EQ(game.Eval("KVUnitFactory.CopyUnit(nil)"), "nil");
    EXPECT_TRUE(Reported("Can't copy a null unit"));
}

TEST_F(KVUnitFactoryLibTest, GetUnitFromUIDTakesTheUidText) {
    game.Run("made = KVUnitFactory.CreateUnit('Node2D')");
    KVUnit* made = Unit(Held("made"));
    // The text scripts get for a Uid: two digits per byte, in memory order.
    std::string text;
    // Each of the 8 bytes, lowest first, becomes two upper-case hex digits; uid 0x52 would read
    // "5200000000000000".
    uint64_t uid = made->GetUid();
    for (int k = 0; k < 8; ++k) {
        static const char kDigits[] = "0123456789ABCDEF";
        const uint8_t byte = uint8_t(uid >> (8 * k));
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    game.Run("found = KVUnitFactory.GetUnitFromUID('" + text + "')");
    EXPECT_EQ(Held("found"), made->GetIndex());
    // The Uid a script reads is that text.
    EXPECT_EQ(game.Eval("made.Uid"), text);
    EXPECT_EQ(game.Eval("KVUnitFactory.GetUnitFromUID(made.Uid) == made"), "true");
    // A short text fills the other bytes with zeros.
    EXPECT_EQ(game.Eval("KVUnitFactory.GetUnitFromUID('5200000000')"), game.Eval("unit('Node')"));
    game.Run("KVUnitFactory.CloseUnit(made)");
    // Once the unit is closed, its uid text no longer finds a unit.
    EXPECT_EQ(game.Eval("KVUnitFactory.GetUnitFromUID('" + text + "')"), "nil");
}

TEST_F(KVUnitFactoryLibTest, LoadedValuesReachScriptsByTheirExactNames) {
    EXPECT_EQ(game.Eval("KVUnitFactory.GetUnit('Node').Name"), "Node");
    // Kvl reads as the kvl's bare name: "scenes/a.kvl" gives "a".
    EXPECT_EQ(game.Eval("KVUnitFactory.GetUnit('Node').Kvl"), "a");
    // Attribute names are case-sensitive, so 'name' reads nil.
    EXPECT_EQ(game.Eval("KVUnitFactory.GetUnit('Node').name"), "nil");
    // Uid is read-only: the write is reported, and the stored uid stays 0x52.
    game.Run("KVUnitFactory.GetUnit('Node').Uid = '00'");
    EXPECT_TRUE(Reported("Attribute Uid is read only."));
    EXPECT_EQ(game.Find("Node")->GetUid(), 0x52u);
}

TEST_F(KVUnitFactoryLibTest, DoesUnitExistTakesNamesAsText) {
    EXPECT_EQ(game.Eval("KVUnitFactory.DoesUnitExist('Node')"), "true");
    EXPECT_EQ(game.Eval("KVUnitFactory.DoesUnitExist('Node', 'Node2D')"), "true");
    EXPECT_EQ(game.Eval("KVUnitFactory.DoesUnitExist('Node', 'Unit')"), "false");
    // A number is taken as name text: 42 finds nothing until Scene is renamed "42".
    EXPECT_EQ(game.Eval("KVUnitFactory.DoesUnitExist(42)"), "false");
    game.Find("Scene")->SetName("42");
    EXPECT_EQ(game.Eval("KVUnitFactory.DoesUnitExist(42)"), "true");
    EXPECT_TRUE(Reports().empty());
    // A table, as the name or as the class, is refused, and the report names which argument was
    // bad.
    EXPECT_EQ(game.Eval("select('#', KVUnitFactory.DoesUnitExist({}))"), "0");
    EXPECT_TRUE(Reported("Bad or missing argument (Arg #1)"));
    EXPECT_EQ(game.Eval("select('#', KVUnitFactory.DoesUnitExist('Node', {}))"), "0");
    EXPECT_TRUE(Reported("Bad or missing argument (Arg #2)"));
}

} // namespace

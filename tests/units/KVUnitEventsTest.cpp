// The order of the units' script events, recorded through the real script
// binding: each unit's script table records "name:Event".
#include <gtest/gtest.h>

#include <algorithm>

#include <lua.hpp>

#include "KVLua/KVLua.h"
#include "kernel/IKVLog.h"
#include "kernel/KVCore.h"
#include "kernel/KVProfiler.h"
#include "kernel/KVProperties.h"
#include "kernel/KVResources.h"
#include "support/KVTestUnitEvents.h"
#include "units/IKVUnitRef.h"

using namespace kvl;
using kvtest::KVTestUnitEvents;
using Records = std::vector<std::string>;

namespace {

// Held in a function-local static so the log callback, which is a plain function and cannot reach
// the fixture, and every test see the same list; SetUp empties it before each test, and each entry
// reads "level text".
std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}

// Keeps the level as a leading number so tests can match it: level 2 for the CloseOnDisable and
// resource messages, level 0 for the enable timing line. The third argument is ignored.
void RecordLog(const char* text, int32_t level, int32_t) {
    LogLines().push_back(std::to_string(level) + " " + text);
}

// Each test gets its own KVTestUnitEvents. Its Take hands back the events recorded since the last
// Take and starts a new list, which is why tests call it once just to throw away events raised
// while setting up.
class KVUnitEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogLines().clear();
        // Installed again in every SetUp so that anything the code under test logs ends up in
        // LogLines, where tests can check it, or check that it stays empty.
        GetLog()->SetCallback(RecordLog);
    }
    // A root R with children A (with child A1) and B.
    void MakeTree() {
        // Creation order R, A, A1, B is also the depth-first order that the tree walks follow, so
        // the expected event lists below list the units in this order.
        r = units.Make("R");
        a = units.Make("A", r);
        a1 = units.Make("A1", a);
        b = units.Make("B", r);
    }

    KVTestUnitEvents units;
    KVUnit* r = nullptr;
    KVUnit* a = nullptr;
    KVUnit* a1 = nullptr;
    KVUnit* b = nullptr;
};

TEST_F(KVUnitEventsTest, CreationRaisesCreateThenPreEnableThenEnable) {
    units.Track("Probe001");
    IKVUnit* unit = nullptr;
    // The tracked table for "Probe001" has to exist before the unit is made. Otherwise the
    // OnCreate raised during creation would have no table to record it.
    ASSERT_EQ(units.Factory().NewUnit(units.ProbeClass(), &unit), KV_OK);
    EXPECT_EQ(units.Take(), (Records{"Probe001:OnCreate", "Probe001:OnPreEnable", "Probe001:OnEnable"}));
    EXPECT_TRUE(unit->IsEnabled());
    // Finding a table for the unit's name at creation is what sets KVUNIT_SCRIPTED.
    EXPECT_NE(unit->GetFlags() & KVUNIT_SCRIPTED, 0u);
}

TEST_F(KVUnitEventsTest, EnablingATreePreEnablesDuringTheWalkAndEnablesAfterIt) {
    MakeTree();
    int32_t enabled = units.Factory().GetEnabledCount();
    r->SetEnabled(false);
    // A disable pairs each unit's query with its disable before moving on to the next unit in the
    // walk, unlike the enable further down.
    EXPECT_EQ(units.Take(), (Records{"R:OnQueryDisable", "R:OnDisable", "A:OnQueryDisable", "A:OnDisable",
                                     "A1:OnQueryDisable", "A1:OnDisable", "B:OnQueryDisable", "B:OnDisable"}));
    EXPECT_FALSE(a1->IsEnabled());
    // A1 is off only because its ancestor is. Its own wanted state stays on, and that is what lets
    // the later enable of R bring it back.
    EXPECT_TRUE(a1->GetWantedEnabled());
    // One disable of R turns off all four units of the tree: R, A, A1 and B.
    EXPECT_EQ(units.Factory().GetEnabledCount(), enabled - 4);

    r->SetEnabled(true);
    // Enabling runs two passes over the same walk: every OnPreEnable first, then every OnEnable.
    EXPECT_EQ(units.Take(), (Records{"R:OnPreEnable", "A:OnPreEnable", "A1:OnPreEnable", "B:OnPreEnable",
                                     "R:OnEnable", "A:OnEnable", "A1:OnEnable", "B:OnEnable"}));
    EXPECT_EQ(units.Factory().GetEnabledCount(), enabled);

    // Nothing changes, nothing is raised.
    r->SetEnabled(true);
    // Enabling an already enabled unit raises no events at all.
    EXPECT_TRUE(units.Take().empty());
}

TEST_F(KVUnitEventsTest, AVetoKeepsTheUnitAndItsSubtreeEnabled) {
    MakeTree();
    units.Track("A", KVTestUnitEvents::BaseEvents(),
                "t.OnQueryDisable = function() TestRecorder.Record('A:OnQueryDisable') return false end");
    r->SetEnabled(false);
    // A's refusal stops the walk below it, so A1 is never asked. B, after A, is still asked and
    // disabled, and R itself goes off even though one of its children refused.
    EXPECT_EQ(units.Take(), (Records{"R:OnQueryDisable", "R:OnDisable", "A:OnQueryDisable", "B:OnQueryDisable",
                                     "B:OnDisable"}));
    EXPECT_FALSE(r->IsEnabled());
    EXPECT_TRUE(a->IsEnabled());
    EXPECT_TRUE(a1->IsEnabled());
    EXPECT_FALSE(b->IsEnabled());

    // Anything but a boolean false does not refuse.
    units.Track("B", KVTestUnitEvents::BaseEvents(), "t.OnQueryDisable = function() return 0 end");
    // R is enabled again first so that B is on before the second veto test; Take throws away the
    // events of that enable.
    r->SetEnabled(true);
    units.Take();
    b->SetEnabled(false);
    // A script answer of 0 does not count as a refusal, so B goes off.
    EXPECT_FALSE(b->IsEnabled());
}

// The last release of an enabled unit disables it for good: a refusal would
// leave a deleted unit counted as enabled.
TEST_F(KVUnitEventsTest, TheLastReleaseDisablesEvenAfterAVeto) {
    KVUnit* x = units.Make("X");
    KVUnit* child = units.Make("C", x);
    units.Track("X", KVTestUnitEvents::BaseEvents(),
                "t.OnQueryDisable = function() TestRecorder.Record('X:OnQueryDisable') return false end");
    int32_t enabled = units.Factory().GetEnabledCount();
    // The indices are read before the release because x and child are deleted by it.
    int32_t index = x->GetIndex();
    int32_t childIndex = child->GetIndex();
    x->Release();
    // X is still asked and still refuses, yet it and its child C are disabled and closed, in the
    // usual walk order.
    EXPECT_EQ(units.Take(), (Records{"X:OnQueryDisable", "X:OnDisable", "C:OnQueryDisable", "C:OnDisable", "X:Close",
                                     "C:Close"}));
    EXPECT_FALSE(units.Factory().IsValidUnit(index));
    EXPECT_FALSE(units.Factory().IsValidUnit(childIndex));
    // Both units leave the enabled count, so no closed unit is still counted as enabled.
    EXPECT_EQ(units.Factory().GetEnabledCount(), enabled - 2);
}

TEST_F(KVUnitEventsTest, CloseOnDisableReleasesTheUnitInsideTheDisable) {
    KVUnit* x = units.Make("X");
    KVUnit* holder = units.Make("H");
    IKVUnitRef* refs[3];
    for (IKVUnitRef*& ref : refs) {
        // Three references owned by the holder all point at X; kLayerId only gives them an
        // attribute id. They stay with the test, which releases them at the end.
        ref = units.Factory().MakeUnitRef(holder->GetIndex(), &KVUnit::kLayerId);
        ref->SetIndex(x->GetIndex());
    }
    x->SetFlags(x->GetFlags() | KVUNIT_CLOSE_ON_DISABLE);
    int32_t index = x->GetIndex();
    // The only reference is the factory's: the unit is gone when the call
    // returns, and nothing reads it afterwards.
    x->SetEnabled(false);
    EXPECT_EQ(units.Take(), (Records{"X:OnQueryDisable", "X:OnDisable", "X:Close"}));
    EXPECT_FALSE(units.Factory().IsValidUnit(index));
    for (IKVUnitRef* ref : refs) {
        // Closing X clears each reference to index -1 and uid 0, not just the first one.
        EXPECT_EQ(ref->GetIndex(), -1);
        EXPECT_EQ(*ref->GetUnitUid(), 0u);
        ref->Release();
    }
    // A close caused by the flag, with nobody enabling the unit again, logs nothing.
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(KVUnitEventsTest, AnEnableFromItsOwnDisableKeepsACloseOnDisableUnitOpen) {
    KVUnit* x = units.Make("X");
    x->SetFlags(x->GetFlags() | KVUNIT_CLOSE_ON_DISABLE);
    units.Track("X", KVTestUnitEvents::BaseEvents(),
                "t.OnDisable = function() TestRecorder.Record('X:OnDisable') TestUnits.SetEnabled('X', true) end");
    x->SetEnabled(false);
    // The enable from inside X's own OnDisable comes before the close, so no Close is recorded and
    // X survives, enabled, without any log line.
    EXPECT_EQ(units.Take(), (Records{"X:OnQueryDisable", "X:OnDisable"}));
    ASSERT_EQ(units.Find("X"), x);
    EXPECT_TRUE(x->IsEnabled());
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(KVUnitEventsTest, AnEnableDuringACloseOnDisableReleaseIsLogged) {
    KVUnit* x = units.Make("X");
    units.Make("Y", x);
    x->SetFlags(x->GetFlags() | KVUNIT_CLOSE_ON_DISABLE);
    units.Track("Y", KVTestUnitEvents::BaseEvents(),
                "t.OnDisable = function() TestRecorder.Record('Y:OnDisable') TestUnits.SetEnabled('Y', true) end");
    x->SetEnabled(false);
    // The close of X goes on to its child Y. Y's own re-enable inside its OnDisable does not save
    // it.
    EXPECT_EQ(units.Take(), (Records{"X:OnQueryDisable", "X:OnDisable", "X:Close", "Y:OnQueryDisable",
                                     "Y:OnDisable", "Y:Close"}));
    EXPECT_EQ(units.Find("Y"), nullptr);
    // Only one level-2 message is logged, and it names X, the unit whose CloseOnDisable flag led
    // to the close.
    EXPECT_EQ(LogLines(), (Records{"2 Try to enable a closed unit (X). The unit has been closed because of the "
                                   "CloseOnDisable flag."}));
}

TEST_F(KVUnitEventsTest, AUnitReleasingItselfInItsUpdateLeavesTheLaterSweeps) {
    units.Make("X");
    units.Make("Y");
    units.Track("X", KVTestUnitEvents::BaseEvents(),
                "t.OnUpdate = function() TestRecorder.Record('X:OnUpdate') TestUnits.Release('X') end");
    units.Factory().Update(0.02f);
    // An update runs three sweeps: PreUpdate on every unit, then OnUpdate, then UpdateExternal. X,
    // released during its own OnUpdate, is disabled and closed on the spot and misses
    // UpdateExternal, while Y's later sweeps still run.
    EXPECT_EQ(units.Take(), (Records{"X:PreUpdate", "Y:PreUpdate", "X:OnUpdate", "X:OnQueryDisable", "X:OnDisable",
                                     "X:Close", "Y:OnUpdate", "Y:UpdateExternal"}));
    units.Factory().Update(0.02f);
    // On the next frame X is gone from every sweep.
    EXPECT_EQ(units.Take(), (Records{"Y:PreUpdate", "Y:OnUpdate", "Y:UpdateExternal"}));
}

TEST_F(KVUnitEventsTest, UpdatesWalkEnabledSubtreesOnlyAndStopAskingScriptsWithoutOnUpdate) {
    KVUnit* root = units.Make("R");
    KVUnit* off = units.Make("Off", root);
    units.Make("Below", off);
    KVUnit* quiet = units.Make("Q", root);
    // Off is disabled, so neither Off nor Below shows up in any sweep that follows.
    off->SetEnabled(false);
    // Q's table handles only OnEnable, so it has no OnUpdate to be called.
    units.Track("Q", {"OnEnable"});
    units.Take();
    units.Factory().Update(0.5f);
    EXPECT_EQ(units.Take(), (Records{"R:PreUpdate", "Q:PreUpdate", "R:OnUpdate", "R:UpdateExternal",
                                     "Q:UpdateExternal"}));
    // After one frame with no OnUpdate found, Q is marked as not wanting updates.
    EXPECT_FALSE(quiet->GetUpdateWanted());
    // A function defined later is not asked for, until the state is reset.
    units.Track("Q");
    units.Factory().Update(0.5f);
    // With update no longer wanted, Q drops out of every sweep, PreUpdate and UpdateExternal
    // included, even though it now has an OnUpdate.
    EXPECT_EQ(units.Take(), (Records{"R:PreUpdate", "R:OnUpdate", "R:UpdateExternal"}));
    quiet->ResetState();
    units.Factory().Update(0.5f);
    // ResetState makes the unit look for OnUpdate again, and Q is back in all three sweeps.
    EXPECT_EQ(units.Take(), (Records{"R:PreUpdate", "Q:PreUpdate", "R:OnUpdate", "Q:OnUpdate", "R:UpdateExternal",
                                     "Q:UpdateExternal"}));
    // A unit without the Update flag is left out; one with the native mark
    // is updated although its script has no "OnUpdate".
    root->SetFlags(root->GetFlags() & ~uint32_t(KVUNIT_UPDATE));
    units.Track("Q", {});
    quiet->SetNativeUpdate(true);
    units.Factory().Update(0.5f);
    // Clearing KVUNIT_UPDATE takes R out entirely. Q, marked for native update, gets PreUpdate and
    // UpdateExternal but no OnUpdate, because its table has none.
    EXPECT_EQ(units.Take(), (Records{"Q:PreUpdate", "Q:UpdateExternal"}));
    units.Factory().Update(0.5f);
    // The native mark lasts: on a second frame Q is still swept and is not dropped as unwanted.
    EXPECT_EQ(units.Take(), (Records{"Q:PreUpdate", "Q:UpdateExternal"}));
}

// Every frame looks "OnUpdate" up by name again: a script that replaces it,
// in a unit's own table or in the class table, is heard on the next frame.
// A handler that fails is reported, the units after it still run with
// themselves as "self", and it is asked again on the next frame; a caught
// error inside a handler leaves "self" as it was.
TEST_F(KVUnitEventsTest, EachFrameFindsOnUpdateAgainAndAFailingHandlerStopsNoOtherUnit) {
    // B is made first so that it updates first, and its failure comes before A and C in every
    // sweep.
    KVUnit* failing = units.Make("B");
    units.Make("A");
    units.Make("C");
    // Each unit's own table carries only an id and no events, so OnUpdate comes from the class
    // table Probe once RebindScripts links the units to it.
    for (const std::string name : {"A", "B", "C"}) units.Track(name, {}, "t.id = '" + name + "'");
    units.Run("Probe = {}\n"
              "function Probe.OnUpdate()\n"
              "  TestRecorder.Record('class:' .. self.id)\n"
              "  if self.id == 'B' then error('B fails') end\n"
              "  pcall(error, 'caught')\n"
              "  TestRecorder.Record('after:' .. self.id)\n"
              "end\n");
    units.Factory().RebindScripts();
    units.Take();
    kvtest::KVTestCoreHost::Errors().clear();
    const Records frame = {"B:PreUpdate", "A:PreUpdate", "C:PreUpdate"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        units.Factory().Update(0.1f);
        Records expected = frame;
        // B's handler stops at its error, so there is no "after:B". A and C still see themselves
        // as self, and the pcall'd error inside each handler does not change self before "after:".
        for (const char* record : {"class:B", "class:A", "after:A", "class:C", "after:C", "B:UpdateExternal",
                                   "A:UpdateExternal", "C:UpdateExternal"})
            expected.push_back(record);
        EXPECT_EQ(units.Take(), expected);
        // Exactly one error is reported per frame, and it is B's own message.
        ASSERT_EQ(kvtest::KVTestCoreHost::Errors().size(), 1u);
        EXPECT_NE(kvtest::KVTestCoreHost::Errors()[0].find("B fails"), std::string::npos);
        kvtest::KVTestCoreHost::Errors().clear();
        // A failing handler does not clear update-wanted, which is why the second round shows the
        // same records.
        EXPECT_TRUE(failing->GetUpdateWanted());
    }
    units.Run("function Probe.OnUpdate() TestRecorder.Record('new:' .. self.id) end\n"
              "rawget(_G, 'A').OnUpdate = function() TestRecorder.Record('own A') end\n");
    units.Factory().Update(0.1f);
    // Both changes are picked up on the very next frame: B and C run the new class function, and A
    // runs its own entry instead of the class one.
    EXPECT_EQ(units.Take(), (Records{"B:PreUpdate", "A:PreUpdate", "C:PreUpdate", "new:B", "own A", "new:C",
                                     "B:UpdateExternal", "A:UpdateExternal", "C:UpdateExternal"}));
    EXPECT_TRUE(kvtest::KVTestCoreHost::Errors().empty());
    // After the frame the global self is left unset.
    EXPECT_EQ(units.Host().Describe("self"), "nil");
}

TEST_F(KVUnitEventsTest, UpdateGroupsRunInOrderEachWithItsThreeSweeps) {
    KVUnit* late = units.Make("Late");
    units.Make("Early");
    late->SetUpdateGroup(2);
    units.Factory().Update(0.1f);
    // Late was made first, but group 2 runs after the default group, and each group finishes all
    // three sweeps before the next group starts.
    EXPECT_EQ(units.Take(), (Records{"Early:PreUpdate", "Early:OnUpdate", "Early:UpdateExternal", "Late:PreUpdate",
                                     "Late:OnUpdate", "Late:UpdateExternal"}));
}

TEST_F(KVUnitEventsTest, OnUpdateGetsTheFrameTimeAndTheTotalTime) {
    units.Make("X");
    units.Track("X", {}, "t.OnUpdate = function(dt, total) TestRecorder.Record(dt .. ' ' .. total) end");
    units.Factory().Update(0.25f);
    // The first frame passes the frame time 0.25 and a total of 0.
    EXPECT_EQ(units.Take(), (Records{"X:PreUpdate", "0.25 0", "X:UpdateExternal"}));
}

// A unit that forwards "OnUpdate" hands the frame's two arguments on; one
// whose script lacks the function leaves nothing on the script stack.
TEST_F(KVUnitEventsTest, ForwardedOrMissingOnUpdateKeepsArgumentsAndStack) {
    // Z's table gets no OnUpdate, only an unrelated field, so it is the case of a missing
    // function.
    units.Spawn("X");
    units.Spawn("Y");
    units.Spawn("Z");
    units.Run("X.OnUpdate = function() TestRecorder.Record('X itself') end\n"
              "Y.OnUpdate = function(dt, total) TestRecorder.Record('Y got ' .. dt .. ' ' .. total) end\n"
              "Z.Other = 1\n"
              "X:AddDelegateFunction('OnUpdate', Y)");
    units.Factory().RebindScripts();
    units.Take();
    lua_State* L = KVLua::Instance()->GetState();
    const int top = lua_gettop(L);
    for (int frame = 0; frame < 3; ++frame) units.Factory().Update(0.5f);
    // Three frames of calls, forwarded ones and missing ones included, leave the Lua stack exactly
    // as high as before.
    EXPECT_EQ(lua_gettop(L), top);
    Records seen = units.Take();
    // Each frame records two "Y got 0.5 0" lines, one from Y's own update and one forwarded from
    // X, so three frames give 6. X's own function is never called.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Y got 0.5 0"), 6) << ::testing::PrintToString(seen);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "X itself"), 0) << ::testing::PrintToString(seen);
    // With the stack already holding more than a call is given, the update
    // makes room for itself and leaves the values as they were.
    for (int depth : {12, 13, 40}) {
        SCOPED_TRACE(depth);
        lua_settop(L, top);
        // The stack is filled with the integers 0 to depth-1 before the frame, so after it the top
        // value must still be depth-1.
        for (int i = 0; i < depth; ++i) lua_pushinteger(L, i);
        units.Factory().Update(0.5f);
        ASSERT_EQ(lua_gettop(L), top + depth);
        EXPECT_EQ(lua_tointeger(L, -1), depth - 1);
        seen = units.Take();
        // Even with extra values below, one frame still forwards for X and updates Y: 2 records.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "Y got 0.5 0"), 2) << ::testing::PrintToString(seen);
    }
    lua_settop(L, top);
}

// The flush raises "OnEnable" on the units that went on while enables were
// deferred, children first; a running unit queued again gets none.
TEST_F(KVUnitEventsTest, PendingEnablesRunChildrenFirstAndSkipDisabledSubtrees) {
    MakeTree();
    KVUnit* b1 = units.Make("B1", b);
    KVUnit* running = units.Make("Running");
    // B is turned off before R, so B and B1 stay off after R comes back; B1's entry in the queue
    // lies in a disabled subtree.
    b->SetEnabled(false);
    r->SetEnabled(false);
    units.Factory().SetDeferringEnables(true);
    // While enables are deferred, R's re-enable leaves its OnEnable events for the flush; Take
    // then throws away whatever that call did record.
    r->SetEnabled(true);
    units.Factory().SetDeferringEnables(false);
    units.Take();
    units.Factory().QueueEnable(r->GetIndex());
    // The queue also holds an invalid index (-1) and an already running unit; the flush must skip
    // both and raise nothing for them.
    units.Factory().QueueEnable(-1);
    units.Factory().QueueEnable(b1->GetIndex());
    units.Factory().QueueEnable(running->GetIndex());
    units.Factory().FlushPendingEnables();
    // Only the units that came on get OnEnable, children before parents: A1, A, then R. Nothing
    // runs for the B subtree or for Running.
    EXPECT_EQ(units.Take(), (Records{"A1:OnEnable", "A:OnEnable", "R:OnEnable"}));
    // The flush empties the queue.
    EXPECT_TRUE(units.Factory().GetEnableQueue().empty());
    // Each going on gets its one "OnEnable".
    units.Factory().QueueEnable(r->GetIndex());
    units.Factory().FlushPendingEnables();
    // R is already running now, so queuing it again raises nothing.
    EXPECT_EQ(units.Take(), Records{});
}

// The game is disabled with its events, then the run-time units go, then
// the rest; hidden units are kept at shutdown until then.
TEST_F(KVUnitEventsTest, FinalReleaseDisablesEverythingThenClosesRunTimeUnitsThenTheRest) {
    units.Track("S");
    KVUnit* scene = nullptr;
    // S is made directly with flags 0, not KVCREATE_RUNTIME, unlike T from Make, so S belongs to
    // the units closed last.
    ASSERT_EQ(units.Factory().CreateUnit(0, &scene, 0, -1, 0), KV_OK);
    scene->SetName("S");
    units.Make("T");
    units.Track("H");
    IKVUnit* hidden = nullptr;
    ASSERT_EQ(units.Factory().NewHiddenUnit(units.ProbeClass(), &hidden), KV_OK);
    hidden->GetUnit()->SetName("H");
    units.Take();
    units.Factory().Release(4);
    // All three are disabled first, in creation order S, T, H. Then only the run-time unit T and
    // the hidden H record a Close; S raises no Close here.
    EXPECT_EQ(units.Take(),
              (Records{"S:OnQueryDisable", "S:OnDisable", "T:OnQueryDisable", "T:OnDisable", "H:OnQueryDisable",
                       "H:OnDisable", "T:Close", "H:Close"}));
    EXPECT_EQ(units.Factory().GetUnitCount(), 0);
    // After the final release no unit and no class is left in the factory.
    EXPECT_EQ(units.Factory().GetClassCount(), 0);
}

TEST_F(KVUnitEventsTest, ReparentingUnderADisabledParentDisablesTheChild) {
    KVUnit* parent = units.Make("P");
    KVUnit* child = units.Make("C");
    parent->SetEnabled(false);
    units.Take();
    child->SetParent(parent->GetIndex());
    // Moving C under a disabled parent disables C with the usual query and disable, and C becomes
    // that parent's one child.
    EXPECT_EQ(units.Take(), (Records{"C:OnQueryDisable", "C:OnDisable"}));
    EXPECT_EQ(parent->GetChildren()->Size(), 1u);
    // The same parent again changes nothing.
    child->SetParent(parent->GetIndex());
    // Setting the same parent again raises nothing.
    EXPECT_TRUE(units.Take().empty());
    child->SetParent(-1);
    // Taking C out to the root enables it again with both passes, and it is added at the end of
    // the root list.
    EXPECT_EQ(units.Take(), (Records{"C:OnPreEnable", "C:OnEnable"}));
    EXPECT_EQ(units.Factory().GetRootIndices().back(), child->GetIndex());
}

TEST_F(KVUnitEventsTest, ACopyIsEnabledBeforeItsCreateEvent) {
    KVUnit* source = units.Make("Src");
    units.Make("Kid", source);
    // Both were made as Probe001 and renamed, so the copy takes that name,
    // whose table a script file made.
    units.Namespace("Probe001", KVTestUnitEvents::BaseEvents());
    // The table named Probe001 is made only now, after both units exist, so just the copy, which
    // takes that name, has a table to record into.
    IKVUnit* copy = units.Factory().CopyUnit(source);
    ASSERT_NE(copy, nullptr);
    // The copy is enabled before its script is bound: its "OnPreEnable"
    // finds no script; the name's setter in the enable pass binds it.
    EXPECT_EQ(units.Take(), (Records{"Probe001:OnEnable", "Probe001:OnCreate"}));
    EXPECT_EQ(copy->GetName(), "Probe001");
    // The source's child Kid is not copied, and the copy gets a uid of its own.
    EXPECT_TRUE(copy->GetChildren()->Empty());
    EXPECT_NE(copy->GetUnit()->GetUid(), source->GetUid());
}

TEST_F(KVUnitEventsTest, DelegatesTakeTheEventsOfTheirName) {
    KVUnit* x = units.Make("X");
    KVUnit* y = units.Make("Y");
    KVUnit* z = units.Make("Z");
    units.Take();
    x->AddDelegate("OnDisable", y->GetIndex());
    x->AddDelegate("OnDisable", z->GetIndex());
    x->SetEnabled(false);
    // With two delegates for the same name, only the newest one, Z, receives the event. X's own
    // OnDisable is not recorded, while the query is still asked of X.
    EXPECT_EQ(units.Take(), (Records{"X:OnQueryDisable", "Z:OnDisable"}));
    // The newer entry of the name goes; the older one takes over.
    EXPECT_TRUE(x->RemoveDelegate("OnDisable"));
    x->SetEnabled(true);
    units.Take();
    x->SetEnabled(false);
    EXPECT_EQ(units.Take(), (Records{"X:OnQueryDisable", "Y:OnDisable"}));
    EXPECT_TRUE(x->RemoveDelegate("OnDisable"));
    // Two delegates were added, so the third removal finds nothing and returns false.
    EXPECT_FALSE(x->RemoveDelegate("OnDisable"));
}

TEST_F(KVUnitEventsTest, ScriptFunctionsTakeTypedArgumentsAndGiveACopiedResult) {
    KVUnit* x = units.Make("X");
    units.Run("function X.Join(a, b, c, d) return a .. '|' .. b .. '|' .. c .. '|' .. tostring(d) end\n"
              "function X.Half(n) return n / 2 end\n"
              "function X.No() return false end\n");
    KVScriptArgument args[5];
    args[0].type = KVSCRIPT_INTEGER;
    args[0].integer = -3;
    args[1].type = KVSCRIPT_NUMBER;
    args[1].number = 1.5f;
    args[2].type = KVSCRIPT_STRING;
    args[2].text = "hi";
    // Because this type pushes nothing, Join's fourth parameter d receives the following argument,
    // the boolean true, and its fifth is never passed.
    args[3].type = 99;  // pushes nothing
    args[4].type = KVSCRIPT_BOOLEAN;
    args[4].boolean = true;
    KVScriptResult result;
    ASSERT_EQ(x->CallScriptFunction("Join", 0, 5, args, &result), KV_OK);
    EXPECT_EQ(result.type, KVSCRIPT_STRING);
    // Traced: a=-3, b=1.5, c="hi", d=true, which joins to "-3|1.5|hi|true".
    EXPECT_EQ(result.text, "-3|1.5|hi|true");
    // With a count of 1 only args[0], the integer -3, is passed, and Half returns -3 / 2 = -1.5 as
    // a number.
    ASSERT_EQ(x->CallScriptFunction("Half", 0, 1, args, &result), KV_OK);
    EXPECT_EQ(result.type, KVSCRIPT_NUMBER);
    EXPECT_EQ(result.number, -1.5f);
    ASSERT_EQ(x->CallScriptFunction("No", 0, 0, nullptr, &result), KV_OK);
    EXPECT_EQ(result.type, KVSCRIPT_BOOLEAN);
    EXPECT_FALSE(result.boolean);
    // A missing function returns KV_NOT_FOUND and sets the result type to none instead of leaving
    // the last result in place.
    EXPECT_EQ(x->CallScriptFunction("Missing", 0, 0, nullptr, &result), KV_NOT_FOUND);
    EXPECT_EQ(result.type, KVSCRIPT_NONE);
    // The calls leave nothing behind on the Lua stack.
    EXPECT_EQ(lua_gettop(units.Host().State()), 0);
}

TEST_F(KVUnitEventsTest, ClassTablesReachEveryUnitOfTheClassWithSelf) {
    KVUnit* x = units.Make("X");
    units.Run("Probe = {}\n"
              "function Probe.OnPing() TestRecorder.Record(tostring(self == X)) end\n"
              "X.OnPing = nil");
    units.Factory().RebindScripts();
    x->CallScriptFunction("OnPing", 0, 0, nullptr, nullptr);
    EXPECT_EQ(units.Take(), (Records{"true"}));
}

TEST_F(KVUnitEventsTest, RenamingMovesTheScriptTableAndClosingDropsIt) {
    KVUnit* x = units.Make("X");
    units.Run("X.note = 5");
    x->SetName("Z");
    // The rename moves the table and its fields to the global Z; X is left unset.
    EXPECT_EQ(units.Host().Describe("X"), "nil");
    EXPECT_EQ(units.Host().Describe("Z.note"), "number 5");
    EXPECT_NE(x->GetFlags() & KVUNIT_SCRIPTED, 0u);
    x->Release();
    // Releasing the unit also drops its global table.
    EXPECT_EQ(units.Host().Describe("Z"), "nil");
}

TEST_F(KVUnitEventsTest, TheAttributesMemberGivesEachAttributeItsOwnProxy) {
    units.Make("X");
    units.Run("attrs = TestUnits.Attributes('X')\n"
              "first, second = attrs[1], attrs[6]\n");
    // Lua indices start at 1: attrs[1] is Name and attrs[6] is Index, with 19 attributes in all.
    EXPECT_EQ(units.Host().Describe("attrs.Size"), "number 19");
    // Two proxies held at once each keep their attribute.
    EXPECT_EQ(units.Host().Describe("first.Name"), "string Name");
    EXPECT_EQ(units.Host().Describe("second.Name"), "string Index");
    EXPECT_EQ(units.Host().Describe("first.Value"), "string X");
    EXPECT_EQ(units.Host().Describe("first.Type"), "string string");
    EXPECT_EQ(units.Host().Describe("second.Type"), "string integer");
    EXPECT_EQ(units.Host().Describe("attrs[3].Type"), "string boolean");
    EXPECT_EQ(units.Host().Describe("attrs[16].Type"), "string custom");
    units.Run("first.Value = 'Renamed'");
    // Writing a proxy's Value writes the attribute itself; setting Name renames the unit.
    EXPECT_NE(units.Find("Renamed"), nullptr);
    kvtest::KVTestCoreHost::Errors().clear();
    units.Run("second.Value = 12");
    // Index is read only, so the write is turned into a script error and the value stays as it
    // was.
    EXPECT_EQ(kvtest::KVTestCoreHost::Errors(), (Records{"test:1:Attribute Index is read only."}));
    kvtest::KVTestCoreHost::Errors().clear();
    units.Run("local a = attrs[20]\nlocal b = attrs.Other\nlocal c = first.Other");
    // attrs[20] is past Size 19, a non-number key on attrs also counts as out of range, and an
    // unknown field on a proxy is reported as invalid.
    EXPECT_EQ(kvtest::KVTestCoreHost::Errors(),
              (Records{"test:1:Attribute index out of range", "test:2:Attribute index out of range",
                       "test:3:Other is invalid"}));
}

TEST_F(KVUnitEventsTest, EnablingIsTimedWhenTheProjectAsksForIt) {
    KVUnit* x = units.Make("X");
    x->SetEnabled(false);
    x->SetEnabled(true);
    // Without the project property nothing is logged.
    EXPECT_TRUE(LogLines().empty());
    ASSERT_EQ(KVProperties::Instance()->SetBooleanById(KVUnitFactory::kLogEnabledPropertyId, true), KV_OK);
    x->SetEnabled(false);
    x->SetEnabled(true);
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(LogLines()[0].rfind("0 Enable X:", 0), 0u) << LogLines()[0];
    // With the property set, the disable logs nothing and the enable logs one level-0 line "Enable
    // X:" with a time ending in " sec".
    EXPECT_EQ(LogLines()[0].substr(LogLines()[0].size() - 4), " sec");
}

// Kept in a static like LogLines, because the notify callback is a plain function; SetUp does not
// clear it, so the test does.
std::vector<std::string>& Notices() {
    static std::vector<std::string> notices;
    return notices;
}

void RecordNotice(int32_t code, int32_t value, void*) {
    // Only codes 10 to 14 are kept, so other notices the core sends do not affect the comparison.
    if (code >= 10 && code <= 14) Notices().push_back(std::to_string(code) + " " + std::to_string(value));
}

TEST_F(KVUnitEventsTest, TheCoreHearsOfCreationsChangesSelectionsAndRemovals) {
    KVUnit* a = units.Make("A");
    Notices().clear();
    KVCore::Instance()->SetNotifyCallback(RecordNotice);
    IKVUnit* b = nullptr;
    ASSERT_EQ(units.Factory().NewUnit(units.ProbeClass(), &b), KV_OK);
    std::string ib = std::to_string(b->GetIndex());
    // Created, then changed by its enabling.
    EXPECT_EQ(Notices(), (Records{"12 " + ib, "14 " + ib}));
    Notices().clear();
    units.Factory().SelectUnit(a->GetIndex());
    std::string ia = std::to_string(a->GetIndex());
    units.Factory().SetAttributeText(a->GetIndex(), units.Factory().FindAttributeIndex(0, "EditorFolder"), 0, "x",
                                     false);
    a->Release();
    // Together the select, the attribute write and the release send two 14s for A, a 10 with value
    // 0, and finally 13 with A's index.
    EXPECT_EQ(Notices(), (Records{"14 " + ia, "14 " + ia, "10 0", "13 " + ia}));
    // Clearing the callback stops later tests from writing into Notices.
    KVCore::Instance()->SetNotifyCallback(nullptr);
}

TEST_F(KVUnitEventsTest, AnAliasWithAScriptMakesTheUnitScripted) {
    KVUnit* x = units.Make("X");
    units.Run("X = nil");
    x->UpdateScriptFlag();
    // With its table gone, recomputing the flag makes X unscripted.
    EXPECT_EQ(x->GetFlags() & KVUNIT_SCRIPTED, 0u);
    std::string alias = "Boss";
    KVUnitFactory& factory = units.Factory();
    const int32_t aliasPosition = factory.FindAttributeIndex(0, "AliasName");
    factory.SetAttributeElement(x->GetIndex(), aliasPosition, 0, &alias);
    // An alias with no table of that name does not make the unit scripted.
    EXPECT_EQ(x->GetFlags() & KVUNIT_SCRIPTED, 0u);
    units.Run("Boss = {}");
    factory.SetAttributeElement(x->GetIndex(), aliasPosition, 0, &alias);
    // The flag is worked out again on every write of the alias, so writing it again once Boss
    // exists makes X scripted.
    EXPECT_NE(x->GetFlags() & KVUNIT_SCRIPTED, 0u);
    // A unit named by the alias whose class has a script does as well.
    units.Run("Boss = nil\nProbe = {}");
    factory.RebindScripts();
    KVUnit* boss = units.Make("Boss");
    // The Boss table is removed after making the unit named Boss, so the only link left is a unit
    // of that name whose class Probe has a table.
    units.Run("Boss = nil");
    KVUnit* plain = nullptr;
    ASSERT_EQ(factory.CreateUnit(0, &plain, KVCREATE_RUNTIME, -1, 0), KV_OK);
    factory.SetAttributeElement(plain->GetIndex(), aliasPosition, 0, &alias);
    // A plain class-0 unit with that alias becomes scripted through that unit.
    EXPECT_NE(plain->GetFlags() & KVUNIT_SCRIPTED, 0u);
    EXPECT_NE(boss, nullptr);
}

// The profiler's report and the resource manager's messages name units.
TEST_F(KVUnitEventsTest, KernelReportsNameTheUnits) {
    KVUnit* hero = units.Make("Hero");
    std::string index = std::to_string(hero->GetIndex());
    KVResources* resources = KVResources::Instance();
    // While a current unit is set, resource messages are tagged with its name; it is reset to -1
    // afterwards.
    resources->SetCurrentUnit(hero->GetIndex());
    IKVResource* out = nullptr;
    EXPECT_NE(resources->Load((units.Host().Root() + "missing.xyz").c_str(), nullptr, nullptr, &out, 0), KV_OK);
    resources->SetCurrentUnit(-1);
    ASSERT_FALSE(LogLines().empty());
    // The failed load logs at level 2 with the prefix "[Unit Hero]".
    EXPECT_EQ(LogLines().back().rfind("2 [Unit Hero] Unable to load ", 0), 0u) << LogLines().back();

    IKVFile* file = KVCore::Instance()->GetFileInterface();
    KVFileHandle handle = nullptr;
    ASSERT_EQ(file->Open("report.txt", KVFILE_WRITE, &handle), KV_OK);
    // The times are indexed by unit index, with two spare slots past Hero's.
    std::vector<float> times(size_t(hero->GetIndex()) + 3, 0.0f);
    times[size_t(hero->GetIndex())] = 1.0f;
    times.back() = 1.0f;  // no unit there
    KVProfiler::Instance()->WriteUnitReport(handle, 2.0f, times);
    file->Close(handle);
    // Hero's 1.0 out of a total of 2.0 prints as 50.000%. The last slot has no unit and gives no
    // line, and each line is indented by four spaces and ends with CRLF.
    EXPECT_EQ(units.Host().Dir().ReadFile("report.txt"), "    Unit Hero (" + index + ") : 50.000%\r\n");
}

} // namespace

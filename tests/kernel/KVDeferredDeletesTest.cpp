// Deletes asked for while native calls run wait for the outermost call's
// end, in the order they were asked for; an error that unwound calls without
// their ends lets them go when the count is put back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/KVDeferredDeletes.h"

using namespace kvl;

namespace {

std::vector<std::string> g_deleted;

struct Named {
    std::string name;
};

void DestroyNamed(void* object) {
    auto* named = static_cast<Named*>(object);
    g_deleted.push_back(named->name);
    delete named;
}

class KVDeferredDeletesTest : public ::testing::Test {
protected:
    void SetUp() override { g_deleted.clear(); }
    void TearDown() override { KVDeferredDeletes::RestoreDepth(0); }
    static void Ask(const char* name) { KVDeferredDeletes::Defer(DestroyNamed, new Named{name}); }
};

TEST_F(KVDeferredDeletesTest, OutsideNativeCallsADeleteIsAtOnce) {
    ASSERT_EQ(KVDeferredDeletes::Depth(), 0);
    Ask("a");
    EXPECT_EQ(g_deleted, std::vector<std::string>{"a"});
    EXPECT_EQ(KVDeferredDeletes::Pending(), 0u);
}

TEST_F(KVDeferredDeletesTest, DeletesWaitForTheOutermostCallInTheirOrder) {
    KVDeferredDeletes::Enter();
    Ask("a");
    KVDeferredDeletes::Enter();
    Ask("b");
    KVDeferredDeletes::Leave();
    EXPECT_TRUE(g_deleted.empty());
    Ask("c");
    KVDeferredDeletes::Leave();
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(KVDeferredDeletes::Depth(), 0);
}

TEST_F(KVDeferredDeletesTest, AnUnwoundCountPutBackLetsTheDeletesGo) {
    KVDeferredDeletes::Enter();
    const int outer = KVDeferredDeletes::Depth();
    // Two calls an error leaves without their ends.
    KVDeferredDeletes::Enter();
    KVDeferredDeletes::Enter();
    Ask("a");
    KVDeferredDeletes::RestoreDepth(outer);
    EXPECT_TRUE(g_deleted.empty());
    // A count above the present one is no restore.
    KVDeferredDeletes::RestoreDepth(outer + 5);
    EXPECT_EQ(KVDeferredDeletes::Depth(), outer);
    KVDeferredDeletes::Leave();
    EXPECT_EQ(g_deleted, std::vector<std::string>{"a"});
    // A Leave without its Enter counts nothing below zero.
    KVDeferredDeletes::Leave();
    EXPECT_EQ(KVDeferredDeletes::Depth(), 0);
}

TEST_F(KVDeferredDeletesTest, ADeleteThatLetsGoOfMoreDeletesThemToo) {
    KVDeferredDeletes::Enter();
    KVDeferredDeletes::Defer(
        [](void* object) {
            DestroyNamed(object);
            Ask("inner");
        },
        new Named{"outer"});
    KVDeferredDeletes::Leave();
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_EQ(KVDeferredDeletes::Pending(), 0u);
}

} // namespace

// The listeners of a unit: in the order they came, whatever order they
// leave in, long lists (kept with an index) as short ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "units/KVListenerList.h"

using kvl::KVListenerList;

namespace {

class KVListenerListTest : public ::testing::TestWithParam<int> {};

// Half of the listeners leave in a shuffled order; those left keep their
// order, a listener that came twice leaves its first place first, and the
// list is taken from the front in order.
TEST_P(KVListenerListTest, ListenersKeepTheirOrderWhateverOrderOthersLeaveIn) {
    const int count = GetParam();
    std::vector<int> values(size_t(count) + 1);
    KVListenerList<int> list;
    for (int i = 0; i < count; ++i) list.Add(&values[size_t(i)]);
    list.Add(&values[0]);
    std::vector<int> leaving;
    for (int i = 1; i < count; i += 2) leaving.push_back(i);
    std::shuffle(leaving.begin(), leaving.end(), std::mt19937(3));
    for (int i : leaving) EXPECT_TRUE(list.Remove(&values[size_t(i)]));
    EXPECT_FALSE(list.Remove(&values[size_t(count)]));
    std::vector<int*> expected;
    for (int i = 0; i < count; i += 2) expected.push_back(&values[size_t(i)]);
    expected.push_back(&values[0]);
    EXPECT_EQ(list.Snapshot(), expected);
    EXPECT_EQ(list.Size(), expected.size());
    // The first place of the twice-come listener goes first.
    EXPECT_TRUE(list.Remove(&values[0]));
    EXPECT_TRUE(list.Contains(&values[0]));
    expected.erase(expected.begin());
    std::vector<int*> taken;
    while (int* first = list.TakeFirst()) taken.push_back(first);
    EXPECT_EQ(taken, expected);
    EXPECT_TRUE(list.Empty());
}

INSTANTIATE_TEST_SUITE_P(Counts, KVListenerListTest, ::testing::Values(3, 20, 1000));

} // namespace

// A unit's parameter table: indices of entries that left are taken again,
// lowest first, and the insertion order lists the live entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "units/KVUnitParameters.h"

using namespace kvl;

namespace {

TEST(KVUnitParametersTest, AFreedIndexIsTakenAgainLowestFirst) {
    KVUnitParameters table;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(table.Add("p" + std::to_string(i), KVPARAM_FLOAT, 1, nullptr, nullptr), i);
    table.Remove(3);
    table.Remove(1);
    table.Remove(1);  // already gone
    EXPECT_EQ(table.At(1), nullptr);
    EXPECT_EQ(table.Order(), (std::vector<int32_t>{0, 2, 4, 5}));
    EXPECT_EQ(table.Add("a", KVPARAM_FLOAT, 1, nullptr, nullptr), 1);
    EXPECT_EQ(table.Add("b", KVPARAM_FLOAT, 1, nullptr, nullptr), 3);
    EXPECT_EQ(table.Add("c", KVPARAM_FLOAT, 1, nullptr, nullptr), 6);
    EXPECT_EQ(table.Order(), (std::vector<int32_t>{0, 2, 4, 5, 1, 3, 6}));
    EXPECT_EQ(table.Find("b"), 3);
    EXPECT_EQ(table.Find("p3"), -1);
    table.RemoveAll();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Add("d", KVPARAM_INTEGER, 2, nullptr, nullptr), 0);
    EXPECT_EQ(table.At(0)->values.size(), 2u);
}

// Many entries, as a long shader description makes, come and go in any
// order.
TEST(KVUnitParametersTest, ManyEntriesLeaveInAnyOrder) {
    KVUnitParameters table;
    constexpr int kCount = 50000;
    for (int i = 0; i < kCount; ++i) table.Add("p", KVPARAM_FLOAT, 1, nullptr, nullptr);
    for (int i = 0; i < kCount; i += 2) table.Remove(i);
    for (int i = kCount - 1; i > 0; i -= 2) table.Remove(i);
    EXPECT_EQ(table.Size(), 0u);
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(table.Add("q", KVPARAM_FLOAT, 1, nullptr, nullptr), i);
}

} // namespace

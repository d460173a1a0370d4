// The unit arena: blocks on cache lines that never overlap while they live,
// the blocks of a size given back serving that size again, sizes past the
// arena's from the heap, and threads making units at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "units/KVUnitArena.h"

using namespace kvl;

namespace {

bool OnLine(const void* block) { return reinterpret_cast<uintptr_t>(block) % KVUnitArena::kLine == 0; }

} // namespace

TEST(KVUnitArenaTest, LiveBlocksOfEverySizeStartOnALineAndKeepTheirBytes) {
    // Sizes around every line boundary, up to past the largest the arena
    // keeps, several times each so that chunks fill up.
    std::vector<std::pair<uint8_t*, size_t>> blocks;
    for (int round = 0; round < 3; ++round)
        for (size_t size = 1; size <= KVUnitArena::kLargest + 2 * KVUnitArena::kLine; size += 29) {
            auto* block = static_cast<uint8_t*>(KVUnitArena::Allocate(size));
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(OnLine(block)) << size;
            std::memset(block, int(blocks.size() & 0xFF), size);
            blocks.emplace_back(block, size);
        }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto& [block, size] = blocks[i];
        for (size_t k = 0; k < size; ++k)
            if (block[k] != uint8_t(i & 0xFF)) {
                ADD_FAILURE() << "block " << i << " of " << size << " bytes overwritten at " << k;
                break;
            }
    }
    for (const auto& [block, size] : blocks) KVUnitArena::Free(block, size);
}

TEST(KVUnitArenaTest, ABlockGivenBackServesTheNextOfItsSize) {
    if (!KVUnitArena::InUse()) GTEST_SKIP() << "units come from the heap in this build";
    // 900 and 950 bytes both take 15 lines; 1000 takes 16.
    void* first = KVUnitArena::Allocate(900);
    void* other = KVUnitArena::Allocate(1000);
    KVUnitArena::Free(first, 900);
    void* again = KVUnitArena::Allocate(950);
    EXPECT_EQ(again, first);
    void* larger = KVUnitArena::Allocate(1000);
    EXPECT_NE(larger, first);
    EXPECT_NE(larger, other);
    for (auto [block, size] : {std::pair<void*, size_t>{again, 950}, {other, 1000}, {larger, 1000}})
        KVUnitArena::Free(block, size);
}

TEST(KVUnitArenaTest, ThreadsTakeAndGiveBackBlocksAtOnce) {
    constexpr int kThreads = 4, kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &wrong] {
            std::vector<uint8_t*> held;
            for (int i = 0; i < kRounds; ++i) {
                const size_t size = 64 + size_t(i % 7) * 130;
                auto* block = static_cast<uint8_t*>(KVUnitArena::Allocate(size));
                std::memset(block, t + 1, size);
                held.push_back(block);
                if (held.size() == 16) {
                    for (size_t k = 0; k < held.size(); ++k) {
                        const size_t s = 64 + size_t((i - 15 + int(k)) % 7) * 130;
                        for (size_t b = 0; b < s; ++b) wrong[size_t(t)] += held[k][b] != uint8_t(t + 1);
                        KVUnitArena::Free(held[k], s);
                    }
                    held.clear();
                }
            }
            for (size_t k = 0; k < held.size(); ++k)
                KVUnitArena::Free(held[k], 64 + size_t((kRounds - int(held.size()) + int(k)) % 7) * 130);
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
}

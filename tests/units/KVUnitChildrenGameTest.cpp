// A parent's Children as a game reads them while it closes the parent's
// children in whatever order they are hit, played through the program's
// own frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVUnit.h"
#include "units/KVUnitRefArray.h"

using namespace kvl;
using namespace kvtest;

namespace {

// A pool stored with twelve children; a script adds 150 bullets under it,
// then each frame closes a dozen of them in shuffled order (the bullets
// that hit), now and then fires a new one, and reads the pool's Children:
// every read lists the children left, in the order they came (read as
// the rig's project version reads arrays: from 0, with Size).
TEST(KVUnitChildrenGameTest, ChildrenReadRightWhileShuffledChildrenClose) {
    KVSceneUnitsWriter units;
    std::vector<uint64_t> stored;
    for (uint64_t i = 0; i < 12; ++i) stored.push_back(0x900 + i);
    units.AddPlainUnit("Director", 0x800);
    units.AddPlainUnit("Pool", 0x801, stored);
    for (uint64_t i = 0; i < 12; ++i) units.AddPlainUnit("S" + std::to_string(i), 0x900 + i);
    KVGameRig game;
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("director.lua",
                     "Director = {frame = 0, fired = 0}\n"
                     "local alive, bullets, seed = {}, {}, 12345\n"
                     "local function random(n) seed = seed * 16807 % 2147483647 return seed % n + 1 end\n"
                     "local function fire()\n"
                     "  Director.fired = Director.fired + 1\n"
                     "  local b = KVUnitFactory.CreateUnit('Unit')\n"
                     "  b.Name = 'B' .. Director.fired\n"
                     "  b.Parent = Pool\n"
                     "  alive[#alive + 1] = b.Name\n"
                     "  bullets[#bullets + 1] = b\n"
                     "end\n"
                     "local function check(when)\n"
                     "  local kids = Pool.Children\n"
                     "  if kids.Size ~= #alive then TestRecorder.Record(when .. ' size ' .. kids.Size .. ' ~= ' .. #alive) return end\n"
                     "  for i = 1, #alive do\n"
                     "    local name = kids[i - 1] and kids[i - 1].Name\n"
                     "    if name ~= alive[i] then\n"
                     "      TestRecorder.Record(when .. ' at ' .. i .. ' ' .. tostring(name) .. ' ~= ' .. alive[i]) return\n"
                     "    end\n"
                     "  end\n"
                     "  if kids[#alive] ~= nil then TestRecorder.Record(when .. ' past the end') end\n"
                     "end\n"
                     "function Director.OnUpdate()\n"
                     "  Director.frame = Director.frame + 1\n"
                     "  if Director.frame == 1 then\n"
                     "    for i = 0, 11 do alive[#alive + 1] = 'S' .. i end\n"
                     "    for i = 1, 150 do fire() end\n"
                     "    check('fired')\n"
                     "    return\n"
                     "  end\n"
                     "  check('frame ' .. Director.frame)\n"
                     "  if Director.done then return end\n"
                     "  if #bullets == 0 then TestRecorder.Record('done ' .. #alive) Director.done = true return end\n"
                     "  for k = 1, 12 do\n"
                     "    if #bullets == 0 then break end\n"
                     "    local b = table.remove(bullets, random(#bullets))\n"
                     "    for i = 1, #alive do if alive[i] == b.Name then table.remove(alive, i) break end end\n"
                     "    KVUnitFactory.CloseUnit(b)\n"
                     "  end\n"
                     "  if Director.frame % 3 == 0 and Director.fired < 170 then fire() check('after fire') end\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    ASSERT_TRUE(game.StepUntil([&] { return !game.Records().empty() && game.Records().back().rfind("done", 0) == 0; },
                               100));
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    EXPECT_EQ(game.Records(), std::vector<std::string>{"done 12"});
    KVUnit* pool = game.Find("Pool");
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->GetChildren()->Size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        KVUnit* child = game.Find("S" + std::to_string(i));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(pool->GetChildren()->At(i)->GetIndex(), child->GetIndex());
    }
}

} // namespace

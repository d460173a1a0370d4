// A burst of 2D particles as games make one: a rate far above the frame
// rate with MaxParticles (or LimitNbParticles) setting how many. The whole
// burst is born in the emitter's first update, by emitters
// stored in the scene, made at run time and copied; the limit alone ends
// creation. Scripts as a game writes them, stepped by the core.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVAttributeDesc.h"
#include "units2d/KVUnitParticle2DEmitter.h"

using namespace kvl;
using namespace kvtest;

namespace {

using Emitter = KVUnitParticle2DEmitter;

struct Burst {
    const char* name;
    uint32_t maxParticles, limit;
    // Particles after the first update, and whether creation goes on.
    size_t born;
    bool creating;
};

// A million a second in frames of 20 ms: 20,000 in the first update (10
// million a second for the largest burst).
const Burst kBursts[] = {
    {"Max5000", 5000, 0, 5000, false},
    {"Max2000", 2000, 0, 2000, false},
    {"Max20000", 20000, 0, 20000, false},
    {"Limit3000", 0, 3000, 3000, true},
    {"Max5000Limit4000", 5000, 4000, 4000, true},
    // Above the bound of an emitter that sets no limit.
    {"Max70000", 70000, 0, 70000, false},
};

float Rate(const Burst& b) { return b.born > 20000 ? 1e7f : 1e6f; }

std::vector<KVStoredValue> BurstValues(const Burst& b) {
    return {{{Emitter::kCreationPerSecId, KVATTR_F32, 1}, KVStored::F32(Rate(b))},
            {{Emitter::kLifetimeId, KVATTR_F32, 1}, KVStored::F32(100.0f)},
            {{Emitter::kSpeedId, KVATTR_F32, 1}, KVStored::F32(0.0f)},
            {{Emitter::kMaxParticlesId, KVATTR_U32, 1}, KVStored::U32(b.maxParticles)},
            {{Emitter::kLimitNbParticlesId, KVATTR_U32, 1}, KVStored::U32(b.limit)}};
}

TEST(KVParticleBurstGameTest, AWholeBurstIsBornInTheFirstUpdate) {
    for (const Burst& b : kBursts) {
        SCOPED_TRACE(b.name);
        KVGameRig game;
        KVSceneUnitsWriter units;
        units.AddClassUnit(Emitter::kClassId, "Particle2DEmitter", "Stored", 1, BurstValues(b));
        // Off until the copy is made, so that the copy starts with it.
        units.AddClassUnit(Emitter::kClassId, "Particle2DEmitter", "Source", 2, BurstValues(b), false);
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        ASSERT_TRUE(game.Start());
        game.Run("local m = KVUnitFactory.CreateUnit('Particle2DEmitter')\n"
                 "m.Enabled = false\n"
                 "m.CreationPerSec, m.Lifetime, m.Speed = " +
                 std::to_string(Rate(b)) + ", 100, 0\n"
                 "m.MaxParticles, m.LimitNbParticles = " +
                 std::to_string(b.maxParticles) + ", " + std::to_string(b.limit) +
                 "\n"
                 "m.Name, m.Enabled = 'Made', true\n"
                 "local c = KVUnitFactory.CopyUnit(KVUnitFactory.GetUnit('Source'))\n"
                 "c.Name, c.Enabled = 'Copy', true\n"
                 "KVUnitFactory.GetUnit('Stored').Enabled = false\n"
                 "KVUnitFactory.GetUnit('Stored').Enabled = true\n");
        game.Step(1);
        for (const char* name : {"Stored", "Made", "Copy"}) {
            SCOPED_TRACE(name);
            auto* emitter = dynamic_cast<Emitter*>(game.Find(name));
            ASSERT_NE(emitter, nullptr);
            EXPECT_EQ(emitter->GetParticles().size(), b.born);
            EXPECT_EQ(emitter->GetCreated(), uint32_t(b.born));
            EXPECT_EQ(emitter->IsCreating(), b.creating);
        }
        // Nothing more comes while the limit holds.
        game.Step(3);
        for (const char* name : {"Stored", "Made", "Copy"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(dynamic_cast<Emitter*>(game.Find(name))->GetParticles().size(), b.born);
        }
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

// An explosion placed where a game wants it, by an emitter made at run
// time and placed at once, or copied from a template and moved: its whole
// burst is born there, not spread back to where the emitter was made. An
// emitter that moves after its first frame still spreads its particles
// along the way it went.
TEST(KVParticleBurstGameTest, ABurstIsBornWhereTheGamePlacedItsEmitter) {
    KVGameRig game;
    KVSceneUnitsWriter units;
    std::vector<KVStoredValue> values = BurstValues(kBursts[0]);
    values.push_back({{KVUnit2D::kPositionId, KVATTR_F32, 2}, KVStored::F32s({950.0f, 700.0f})});
    units.AddClassUnit(Emitter::kClassId, "Particle2DEmitter", "Template", 1, values);
    units.AddClassUnit(Emitter::kClassId, "Particle2DEmitter", "Trail", 2, values);
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("boom.lua",
                     "function burst(m, x, y)\n"
                     "  m.CreationPerSec, m.Lifetime, m.Speed, m.MaxParticles = 1e6, 100, 0, 20\n"
                     "  m.CreationRadius = 4\n"
                     "  m.Position_X, m.Position_Y = x, y\n"
                     "end\n"
                     "function boom()\n"
                     "  local made = KVUnitFactory.CreateUnit('Particle2DEmitter')\n"
                     "  made.Name = 'Made' burst(made, 400, 300)\n"
                     "  local copy = KVUnitFactory.CopyUnit(Template)\n"
                     "  copy.Name = 'Copy' copy.Position_X, copy.Position_Y = 900, 600\n"
                     "  local late = KVUnitFactory.CreateDisabledUnit('Particle2DEmitter')\n"
                     "  late.Name = 'Late' burst(late, 700, 300) late.Enabled = true\n"
                     "end\n"
                     "Trail = {}\n"
                     "function Trail.OnUpdate() Trail.Position_X = Trail.Position_X - 100 end\n");
    ASSERT_TRUE(game.Start());
    game.Step(1);
    game.Run("Trail.MaxParticles, Trail.LimitNbParticles = 0, 0 Trail.CreationRadius = 4\n"
             "Trail.Enabled = false Trail.Enabled = true\n"
             "boom()");
    game.Step(2);
    const struct {
        const char* name;
        float x, y;
        float most;  // the widest the burst may lie around its place
    } bursts[] = {{"Made", 400, 300, 9}, {"Copy", 900, 600, 9}, {"Late", 700, 300, 9}};
    for (const auto& b : bursts) {
        SCOPED_TRACE(b.name);
        auto* emitter = dynamic_cast<Emitter*>(game.Find(b.name));
        ASSERT_NE(emitter, nullptr);
        ASSERT_FALSE(emitter->GetParticles().empty());
        size_t astray = 0;
        for (const Particle2D& p : emitter->GetParticles())
            astray += std::abs(p.x - b.x) > b.most || std::abs(p.y - b.y) > b.most;
        EXPECT_EQ(astray, 0u) << "of " << emitter->GetParticles().size();
    }
    // The trail moved 100 to the left in each of its frames: its second
    // frame's particles spread over the way it went.
    auto* trail = dynamic_cast<Emitter*>(game.Find("Trail"));
    ASSERT_NE(trail, nullptr);
    float left = 1e9f, right = -1e9f;
    for (const Particle2D& p : trail->GetParticles()) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
    }
    EXPECT_GT(right - left, 90.0f);
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

} // namespace

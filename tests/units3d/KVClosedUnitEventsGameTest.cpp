// Units that close or switch themselves off inside one of their own events,
// while a run of events is under way in the same call, as a game plays
// them: a particle emitter in its pre-warm, a mesh among animation events
// of one frame, units loading several images that all fail. A closed unit
// gets no further event, though the frame still holds it; one switched
// off gets none until it is on again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVMeshUnitFiles.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVAttributeDesc.h"
#include "units3d/KVUnitParticleEmitter.h"

using namespace kvl;
using namespace kvtest;

namespace {

KVStoredValue StartTime(float seconds) {
    return {{KVUnitParticleEmitter::kStartTimeId, KVATTR_F32, 1}, KVStored::F32(seconds)};
}

int Count(KVGameRig& game, const std::string& name) {
    return std::stoi(game.Eval("updates['" + name + "'] or 0"));
}

} // namespace

// Emitters with a pre-warm of 5 s: each pre-warm step is a whole update
// with its "OnUpdate". At the third one, each does something to itself:
// closes itself (one made at run time, one copied at run time, one copied
// while the scene loads), switches itself off (stored in the scene), or
// off and on again (stored). The closed ones hear nothing more and are
// gone after the frame; the one off hears nothing until it is on again,
// then warms up afresh; the restarted one warms up afresh in the next
// frame. Ctrl, left alone, shows how many updates a whole pre-warm frame
// gives.
TEST(KVClosedUnitEventsGameTest, AnEmitterThatStopsItselfInItsPreWarmHearsNoMore) {
    KVGameRig game;
    KVSceneUnitsWriter units;
    for (const char* name : {"Seed", "Fire", "Spark", "Ctrl"})
        units.AddClassUnit(KVUnitParticleEmitter::kClassId, "ParticleEmitter", name,
                           uint64_t(name[0]) * 100 + uint64_t(name[1]), {StartTime(5.0f)});
    units.AddPlainUnit("Maker", 7);
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("emitters.lua",
                     "updates, third = {}, {}\n"
                     "ParticleEmitter = {}\n"
                     "function ParticleEmitter.OnUpdate()\n"
                     "  local name = self.Name\n"
                     "  updates[name] = (updates[name] or 0) + 1\n"
                     "  if updates[name] == 3 and third[name] then third[name](self) end\n"
                     "end\n"
                     "local function close(u) KVUnitFactory.CloseUnit(u) end\n"
                     "third.Made, third.Copy, third.Early = close, close, close\n"
                     "function third.Fire(u) u.Enabled = false end\n"
                     "function third.Spark(u) u.Enabled = false u.Enabled = true end\n"
                     "Maker = {}\n"
                     "function Maker.OnCreate()\n"
                     "  KVUnitFactory.CopyUnit(KVUnitFactory.GetUnit('Seed')).Name = 'Early'\n"
                     "end\n"
                     "function make()\n"
                     "  local u = KVUnitFactory.CreateUnit('ParticleEmitter')\n"
                     "  u.StartTime = 5\n"
                     "  u.Name = 'Made'\n"
                     "  KVUnitFactory.CopyUnit(KVUnitFactory.GetUnit('Seed')).Name = 'Copy'\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Run("make()");
    game.Step(1);
    const int whole = Count(game, "Ctrl");
    // 50 steps of 0.1 s, give or take the last one's rounding, and the
    // frame's own update.
    EXPECT_GE(whole, 50);
    EXPECT_LE(whole, 52);
    for (const char* name : {"Made", "Copy", "Early", "Fire", "Spark"}) EXPECT_EQ(Count(game, name), 3) << name;
    // Off in its pre-warm, it made no particles after that.
    auto* fire = dynamic_cast<KVUnitParticleEmitter*>(game.Find("Fire"));
    ASSERT_NE(fire, nullptr);
    EXPECT_TRUE(fire->GetParticles().empty());

    game.Step(1);
    for (const char* name : {"Made", "Copy", "Early"}) {
        EXPECT_EQ(Count(game, name), 3) << name;
        EXPECT_EQ(game.Find(name), nullptr) << name;
    }
    EXPECT_EQ(Count(game, "Fire"), 3);
    EXPECT_EQ(Count(game, "Spark"), 3 + whole);
    EXPECT_EQ(Count(game, "Ctrl"), whole + 1);

    game.Run("KVUnitFactory.GetUnit('Fire').Enabled = true");
    game.Step(1);
    EXPECT_EQ(Count(game, "Fire"), 3 + whole);
    EXPECT_FALSE(fire->GetParticles().empty());
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A mesh made at run time whose animation passes two events at the same
// time: closing itself in the first, it hears neither the second nor the
// end of its animation.
TEST(KVClosedUnitEventsGameTest, AMeshThatClosesItselfInAnAnimationEventHearsNoMore) {
    for (bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "closes itself" : "stays");
        KVGameRig game;
        const std::string meshText = WriteAnimatedBody(game.Root());
        game.WriteScript("walker.lua", std::string("closes = ") + (closes ? "true" : "false") +
                                           "\n"
                                           "Mesh = {}\n"
                                           "function Mesh.OnAnimationEvent(animation, event, unit)\n"
                                           "  TestRecorder.Record(event)\n"
                                           "  if closes then KVUnitFactory.CloseUnit(self) end\n"
                                           "end\n"
                                           "function Mesh.OnEndAnimation(animation, reason)\n"
                                           "  TestRecorder.Record('end')\n"
                                           "end\n"
                                           "function make()\n"
                                           "  local u = KVUnitFactory.CreateUnit('Mesh')\n"
                                           "  u.Name = 'Walker'\n"
                                           "  u.AutoAnimation = false\n"
                                           "  u.Mesh = '" + meshText + "'\n"
                                           "  u:AddAnimationEvent('walk', 'left', 0.5)\n"
                                           "  u:AddAnimationEvent('walk', 'right', 0.5)\n"
                                           "  u:SetAnimation('walk', {loop = 1})\n"
                                           "end\n");
        ASSERT_TRUE(game.Start());
        game.Run("make()");
        ASSERT_TRUE(game.StepUntil([&] { return !game.Records().empty(); }, 100));
        game.Step(80);
        if (closes) {
            EXPECT_EQ(game.Records(), std::vector<std::string>{"left"});
            EXPECT_EQ(game.Find("Walker"), nullptr);
        } else {
            EXPECT_EQ(game.Records(), (std::vector<std::string>{"left", "right", "end"}));
        }
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

// Units made at run time that load three images, none of which exists,
// from their own "OnUpdate": each failure raises "OnError". One that closes
// itself in its first "OnError" hears no second.
TEST(KVClosedUnitEventsGameTest, AUnitThatClosesItselfOnAFailedImageHearsNoMore) {
    const struct {
        const char* className;
        const char* images;
    } rows[] = {{"Sprite", "Image"}, {"Particle2DEmitter", "Image"}, {"Decal", "Textures"}};
    for (const auto& row : rows) {
        for (bool closes : {false, true}) {
            SCOPED_TRACE(std::string(row.className) + (closes ? ", closes itself" : ", stays"));
            KVGameRig game;
            const std::string cls = row.className;
            game.WriteScript("loader.lua", std::string("closes = ") + (closes ? "true" : "false") +
                                               "\nerrors, asked = 0, false\n" + cls + " = {}\n" + "function " + cls +
                                               ".OnUpdate()\n"
                                               "  if asked then return end\n"
                                               "  asked = true\n"
                                               "  self." + row.images + " = 'gone1.png|gone2.png|gone3.png'\n"
                                               "end\n"
                                               "function " + cls + ".OnError(code)\n"
                                               "  errors = errors + 1\n"
                                               "  if closes then KVUnitFactory.CloseUnit(self) end\n"
                                               "end\n");
            ASSERT_TRUE(game.Start());
            game.Run("KVUnitFactory.CreateUnit('" + cls + "').Name = 'Loader'");
            game.Step(3);
            EXPECT_EQ(game.Eval("asked"), "true");
            EXPECT_EQ(game.Eval("errors"), closes ? "1" : "3");
            EXPECT_EQ(game.Find("Loader") == nullptr, closes);
        }
    }
}

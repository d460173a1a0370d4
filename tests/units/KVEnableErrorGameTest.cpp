// Units whose images, mesh or sound fail to load while they are being
// switched on, and whose "OnError" then closes them, switches them off,
// unloads their own scene or names other files: as their scene loads, when
// a script switches them on, and as copies made at run time or while their
// scene loads. The game plays on; a unit that has gone hears nothing more,
// no further attribute of it is applied, and one failure raises one
// "OnError". The same when a script made the unit and then names its
// files. Units stored in scene files, scripts as a game writes them,
// stepped by the core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/KVUnitSound.h"
#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"
#include "units/KVAttributeDesc.h"
#include "units/KVUnit.h"
#include "units2d/KVUnitParticle2DEmitter.h"
#include "units2d/KVUnitSprite.h"
#include "units3d/KVUnitDecal.h"
#include "units3d/KVUnitMesh.h"

using namespace kvl;
using namespace kvtest;

namespace {

const std::string kMain = "scenes/main.kvl";
const std::string kLevel = "scenes/level.kvl";

// A class whose files fail: the attribute naming them, the files (none of
// which exists) with the "OnError" count a load of them raises, and other
// missing files a script may name instead.
struct Loader {
    const char* className;
    uint64_t classId;
    uint64_t attributeId;
    int32_t type;
    const char* attribute;
    const char* files;
    int errors;
    const char* others;
    int otherErrors;
};

const Loader kLoaders[] = {
    {"Sprite", KVUnitSprite::kClassId, KVUnitSprite::kImageId, KVATTR_PATHS, "Image", "gone1.png|gone2.png|gone3.png",
     3, "other1.png|other2.png", 2},
    {"Particle2DEmitter", KVUnitParticle2DEmitter::kClassId, KVUnitParticle2DEmitter::kImageId, KVATTR_PATHS, "Image",
     "gone1.png|gone2.png|gone3.png", 3, "other1.png|other2.png", 2},
    {"Decal", KVUnitDecal::kClassId, KVUnitDecal::kTexturesId, KVATTR_PATHS, "Textures",
     "gone1.png|gone2.png|gone3.png", 3, "other1.png|other2.png", 2},
    {"Mesh", KVUnitMesh::kClassId, KVUnitMesh::kMeshId, KVATTR_PATHS, "Mesh", "gone.kv3d", 1, "other.kv3d", 1},
    {"Sound", KVUnitSound::kClassId, KVUnitSound::kSoundId, KVATTR_PATH, "Sound", "gone.ogg", 1, "other.ogg", 1},
};

// How the failing unit, Bad, is switched on.
enum class Form {
    Loaded,      // stored on in the level, loaded at start
    Enabled,     // stored off in the level, a script switches it on
    Copied,      // a copy of Seed (on in the level) made by a script
    CopiedEarly, // a copy of Seed made by Maker's "OnCreate" as the level loads
    Written,     // made on by a script, which then names its files
};

struct Failing {
    const char* name;
    Form form;
    // What Bad's first "OnError" does: "cod" (CloseOnDisable, then off),
    // "close" (CloseUnit), "unload" (its level's group), "off", "other"
    // (names the other files).
    const char* action;
};

// Calm (in the main scene) and Seed fail and do nothing about it; every
// other unit of the class is Bad and acts on its first "OnError".
std::string Script(const Loader& loader, const Failing& c) {
    const std::string cls = loader.className;
    return std::string("events, acted = {}, false\n"
                       "ACTION, LEVEL, OTHERS = '") +
           c.action + "', '" + kLevel + "', '" + loader.others +
           "'\n"
           "function role(u)\n"
           "  local n = u.Name\n"
           "  if n == 'Calm' or n == 'Seed' then return n end\n"
           "  return 'Bad'\n"
           "end\n"
           "function record(u, e) events[#events + 1] = role(u) .. ':' .. e end\n"
           "function of(r)\n"
           "  local out = {}\n"
           "  for _, e in ipairs(events) do\n"
           "    local at = e:find(':', 1, true)\n"
           "    if e:sub(1, at - 1) == r then out[#out + 1] = e:sub(at + 1) end\n"
           "  end\n"
           "  return table.concat(out, ' ')\n"
           "end\n"
           "function bads()\n"
           "  local n, on, u, cursor = 0, 0, KVUnitFactory.GetFirstUnit()\n"
           "  while u do\n"
           "    if u.Name ~= 'Maker' and role(u) == 'Bad' then\n"
           "      n = n + 1\n"
           "      if u.ParentEnabled then on = on + 1 end\n"
           "    end\n"
           "    u = KVUnitFactory.GetNextUnit(cursor)\n"
           "  end\n"
           "  return n .. ' ' .. on\n"
           "end\n"
           "local function act(u)\n"
           "  if ACTION == 'cod' then u.CloseOnDisable = true u.Enabled = false\n"
           "  elseif ACTION == 'close' then KVUnitFactory.CloseUnit(u)\n"
           "  elseif ACTION == 'unload' then KVFileManager.UnloadGroup(LEVEL)\n"
           "  elseif ACTION == 'off' then u.Enabled = false\n"
           "  elseif ACTION == 'other' then u." +
           loader.attribute +
           " = OTHERS end\n"
           "end\n" +
           cls + " = {}\n" + "function " + cls +
           ".OnError(code)\n"
           "  record(self, 'OnError')\n"
           "  if role(self) == 'Bad' and not acted then acted = true act(self) end\n"
           "end\n"
           "function " +
           cls + ".OnEnable() record(self, 'OnEnable') end\n" + "function " + cls +
           ".OnDisable() record(self, 'OnDisable') end\n"
           "Maker = {}\n"
           "function Maker.OnCreate() KVUnitFactory.CopyUnit(KVUnitFactory.GetUnit('Seed')) end\n";
}

std::string Repeat(const char* event, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += (out.empty() ? "" : " ") + std::string(event);
    return out;
}

class KVEnableErrorGameTest : public ::testing::TestWithParam<Failing> {};

TEST_P(KVEnableErrorGameTest, TheUnitHearsNoMoreAndTheGamePlaysOn) {
    const Failing c = GetParam();
    const std::string action = c.action;
    for (const Loader& loader : kLoaders) {
        SCOPED_TRACE(loader.className);
        const KVStoredValue files{{loader.attributeId, uint32_t(loader.type), 1}, KVStored::String(loader.files, true)};
        KVSceneUnitsWriter main, level;
        main.AddClassUnit(loader.classId, loader.className, "Calm", 1, {files});
        if (c.form == Form::Loaded || c.form == Form::Enabled)
            level.AddClassUnit(loader.classId, loader.className, "Bad", 2, {files}, c.form == Form::Loaded);
        else
            level.AddClassUnit(loader.classId, loader.className, "Seed", 3, {files});
        if (c.form == Form::CopiedEarly) level.AddPlainUnit("Maker", 4);
        KVGameRig game;
        game.AddScene(kMain, main.Scene(0x20004, KVGameRig::kProjectId));
        game.AddScene(kLevel, level.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("game.lua", Script(loader, c));
        ASSERT_TRUE(game.Start());
        if (c.form == Form::Enabled) game.Run("KVUnitFactory.GetUnit('Bad').Enabled = true");
        if (c.form == Form::Written)
            game.Run(std::string("KVUnitFactory.CreateUnit('") + loader.className + "')." + loader.attribute + " = '" +
                     loader.files + "'");
        if (c.form == Form::Copied) {
            game.Run("copy = KVUnitFactory.CopyUnit(KVUnitFactory.GetUnit('Seed'))");
            // Closed by its own events while it was made: none is handed back.
            EXPECT_EQ(game.Eval("copy == nil"), "true");
        }
        game.Step(2);

        // One failure, one "OnError"; switched off or gone, nothing more,
        // and no "OnEnable" for an enable its own error ended (one made by
        // a script was on before its files were named).
        const std::string before = c.form == Form::Written ? "OnEnable " : "";
        if (action == "other") {
            EXPECT_EQ(game.Eval("of('Bad')"),
                      before + Repeat("OnError", 1 + loader.otherErrors) + (before.empty() ? " OnEnable" : ""));
            EXPECT_EQ(game.Eval("bads()"), "1 1");
        } else {
            EXPECT_EQ(game.Eval("of('Bad')"), before + "OnError OnDisable");
            EXPECT_EQ(game.Eval("bads()"), action == "off" ? "1 0" : "0 0");
        }
        if (auto* decal = dynamic_cast<KVUnitDecal*>(game.Find("Bad"))) {
            EXPECT_EQ(decal->GetTextures().size(), action == "other" ? 2u : 0u);
        }
        // The units around it loaded, failed and went on as ever.
        EXPECT_EQ(game.Eval("of('Calm')"), Repeat("OnError", loader.errors) + " OnEnable");
        game.Step(2);
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KVEnableErrorGameTest,
                         ::testing::Values(Failing{"LoadedClosesOnDisable", Form::Loaded, "cod"},
                                           Failing{"LoadedUnloadsItsScene", Form::Loaded, "unload"},
                                           Failing{"LoadedSwitchesOff", Form::Loaded, "off"},
                                           Failing{"LoadedNamesOtherFiles", Form::Loaded, "other"},
                                           Failing{"EnabledClosesOnDisable", Form::Enabled, "cod"},
                                           Failing{"EnabledSwitchesOff", Form::Enabled, "off"},
                                           Failing{"CopiedClosesItself", Form::Copied, "close"},
                                           Failing{"CopiedClosesOnDisable", Form::Copied, "cod"},
                                           Failing{"CopiedUnloadsItsScene", Form::Copied, "unload"},
                                           Failing{"CopiedEarlyClosesItself", Form::CopiedEarly, "close"},
                                           Failing{"CopiedEarlyClosesOnDisable", Form::CopiedEarly, "cod"},
                                           Failing{"WrittenClosesItself", Form::Written, "close"},
                                           Failing{"WrittenClosesOnDisable", Form::Written, "cod"},
                                           Failing{"WrittenSwitchesOff", Form::Written, "off"},
                                           Failing{"WrittenNamesOtherFiles", Form::Written, "other"}),
                         [](const ::testing::TestParamInfo<Failing>& info) { return info.param.name; });

} // namespace

// A game's script walking the folders of a pak it ships, through the file
// manager's listing, as the program plays it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVPakWriter.h"
#include "support/KVSceneUnitsWriter.h"

using namespace kvtest;

namespace {

std::vector<uint8_t> AsBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Enters every name it is given as a folder, as a script that does not ask
// which names are folders does; it stops by itself only when the listings
// end, and gives up after far more names than the pak holds.
const char* const kWalker =
    "walked = 0\n"
    "function walk(dir, depth)\n"
    "  if depth > 12 or walked > 200 then return end\n"
    "  for _, n in ipairs(KVFileManager.FindFiles(dir .. '*', 'sort_by_name') or {}) do\n"
    "    walked = walked + 1\n"
    "    TestRecorder.Record(dir .. n)\n"
    "    walk(dir .. n .. '/', depth + 1)\n"
    "  end\n"
    "end\n"
    "Walker = {}\n"
    "function Walker.OnCreate() walk('data/', 0) TestRecorder.Record('walked') end\n";

TEST(KVPakWalkGameTest, AScriptWalkingAPaksFoldersEnds) {
    const std::string nul(1, '\0');
    struct Case {
        const char* name;
        std::vector<std::string> shared, unshared;
        std::vector<std::string> walked;
    };
    const std::vector<Case> cases = {
        {"Plain", {"data/a", "data/d/x", "data/d/e/y"}, {}, {"data/d", "data/d/e", "data/d/e/y", "data/d/x", "data/a"}},
        // Names a path cannot carry, and copies of "data" (from the root
        // down, sharing no node) holding folder names of slashes and dots
        // under one named "*" and a NUL: a lookup finds the first "data"
        // only, and so does the walk.
        {"Knotted",
         {"data/a", "data/d/x", "data/?/b", "data/e" + nul, "data/f" + nul + "/g"},
         {"data/*" + nul + "//////x", "data/*" + nul + "//////x", "data/*" + nul + "/./x", "data/*" + nul + "//../x",
          "data/d/y"},
         {"data/d", "data/d/x", "data/a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVPakWriter pak;
        for (const std::string& path : c.shared) pak.Add(path, "s");
        for (const std::string& path : c.unshared) pak.AddUnshared(path, "u");
        KVGameRig game;
        game.WriteFile("paks/main.kvpak", AsBytes(pak.Build(false)));
        game.WriteFile("paks/paks.kvpakdesc", AsBytes(BuildPakDescriptor({{"main", true, false, ""}})));
        KVSceneUnitsWriter units;
        units.AddPlainUnit("Walker", 1);
        game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
        game.WriteScript("walk.lua", kWalker);
        ASSERT_TRUE(game.Start());
        std::vector<std::string> expected = c.walked;
        expected.push_back("walked");
        EXPECT_EQ(game.Records(), expected);
        EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
        game.Step();
    }
}

// The program's own walk of the script folder goes through the same
// listing: a pak whose script folder holds a folder named "*" and a NUL
// (the listing once gave the script folder back for it) starts, and its
// scripts that a path can name run.
TEST(KVPakWalkGameTest, AGameWhosePakHoldsKnottedScriptFoldersStarts) {
    const std::string nul(1, '\0');
    KVPakWriter pak;
    pak.Add("script/packed.lua", "TestRecorder.Record('packed')\n")
        .Add("script/*" + nul + "//x.lua", "TestRecorder.Record('knotted')\n")
        .Add("script/*" + nul + "/./y.lua", "TestRecorder.Record('knotted')\n")
        .Add("script/n" + nul + ".lua", "TestRecorder.Record('nul')\n");
    KVGameRig game;
    game.WriteFile("paks/main.kvpak", AsBytes(pak.Build(false)));
    game.WriteFile("paks/paks.kvpakdesc", AsBytes(BuildPakDescriptor({{"main", true, false, ""}})));
    game.AddScene("scenes/main.kvl", KVSceneUnitsWriter().Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("plain.lua", "TestRecorder.Record('plain')\n");
    ASSERT_TRUE(game.Start());
    EXPECT_EQ(game.Records(), (std::vector<std::string>{"packed", "plain"}));
    game.Step();
}

// A game's script asks whether the files of a pak it loaded exist, stored
// or compressed, and appends to a file a pak also holds: that is a file of
// its own on disk, made anew, the pak's copy untouched.
TEST(KVPakWalkGameTest, AScriptSeesThePaksFilesAndAppendsToItsOwnOnDisk) {
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "stored");
        KVPakWriter pak;
        pak.Add("data/only.txt", "packed only").Add("notes.txt", "packed notes\n");
        KVGameRig game;
        game.AddPak("main", pak, compressed, false);
        game.AddScene("scenes/main.kvl", KVSceneUnitsWriter().Scene(0x20004, KVGameRig::kProjectId));
        ASSERT_TRUE(game.Start());
        EXPECT_EQ(game.Eval("KVFileManager.FileExists('data/only.txt')"), "false");
        game.Run("KVPak.LoadPak('main')");
        EXPECT_EQ(game.Eval("KVFileManager.FileExists('data/only.txt')"), "true");
        EXPECT_EQ(game.Eval("KVFileManager.FileExists('DATA/Only.TXT')"), "true");
        EXPECT_EQ(game.Eval("KVFileManager.FileExists('data/none.txt')"), "false");
        game.Run("f = KVFileManager.Open('notes.txt', 'a') f:WriteLine('mine') ok = f:Close()");
        EXPECT_EQ(game.Eval("ok"), "true");
        EXPECT_EQ(game.ReadText("notes.txt"), "mine\n");
        game.Step();
    }
}

// A compressed entry that cannot give what its record promises (its record
// claims a byte more than its stream holds, or the stream is damaged): a
// script reading it line by line until its end stops.
TEST(KVPakWalkGameTest, AScriptReadingADamagedCompressedEntryToItsEndStops) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        void (*damage)(std::string* pak, const KVPakEntryLayout& at);
    };
    const Case cases[] = {
        {"a byte more claimed",
         [](std::string* pak, const KVPakEntryLayout& at) {
             const size_t size = KVPakWriter::kHeadSize + at.recordOffset + 4;
             PutU32(pak, size, GetU32(*pak, size) + 1);
         }},
        {"a stream damaged halfway",
         [](std::string* pak, const KVPakEntryLayout& at) {
             const size_t middle = KVPakWriter::kHeadSize + at.contentOffset + at.storedLength / 2;
             for (size_t i = middle; i < middle + 16; ++i) (*pak)[i] = char(~(*pak)[i]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVPakWriter writer;
        writer.Add("data/level.txt", text);
        std::string pak = writer.Build(true);
        c.damage(&pak, writer.Layout().at("data/level.txt"));
        KVGameRig game;
        game.WriteFile("paks/main.kvpak", AsBytes(pak));
        game.WriteFile("paks/paks.kvpakdesc", AsBytes(BuildPakDescriptor({{"main", false, true, ""}})));
        game.AddScene("scenes/main.kvl", KVSceneUnitsWriter().Scene(0x20004, KVGameRig::kProjectId));
        ASSERT_TRUE(game.Start());
        game.Run("KVPak.LoadPak('main')\n"
                 "local f = KVFileManager.Open('data/level.txt', 'r')\n"
                 "turns, first = 0, f:ReadLine()\n"
                 "while not f:EndOfFile() and turns < 100000 do f:ReadLine() turns = turns + 1 end\n"
                 "f:Close()");
        EXPECT_EQ(game.Eval("first"), "line 0");
        EXPECT_LT(std::stoi(game.Eval("turns")), 1000);
        game.Step();
    }
}

} // namespace

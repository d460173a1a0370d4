// A game saving its progress on a player's machine: the disk full (save
// files that are links to /dev/full, a device that takes no byte) beside
// plain files. The script file object, the file manager's copy, pad and
// unpad answer true only when every byte reached the file; on plain files
// they answer true and the bytes are there. A copy onto its own file is
// refused and the file kept. And a byte table written among thousands of
// globals goes out as its bytes, the table left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/KVGameRig.h"
#include "support/KVPaddedFileWriter.h"
#include "support/KVPakWriter.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVToolFiles.h"
#include "support/KVUnitRecordsWriter.h"
#include "units2d/KVUnitShape.h"

using namespace kvtest;

namespace {

namespace fs = std::filesystem;

// What a save does, as a script with "D" the folder it saves into; it
// returns what the calls answered. `file` names what it writes.
struct Save {
    const char* name;
    const char* file;
    std::string code;
    const char* full;   // the answers on a full device
    const char* plain;  // the answers on a plain file
};

std::vector<Save> Saves(uint32_t shotSize) {
    const std::string padded = std::to_string(shotSize + 101);
    return {
        {"flushed, then closed", "save1.txt",
         "local f = KVFileManager.Open(D .. 'save1.txt', 'w') f:WriteLine('level 3')\n"
         "local flushed = f:Flush() return tostring(flushed) .. ' ' .. tostring(f:Close())",
         // Nothing is left for the close to write, but the file lacks the
         // flush's bytes all the same.
         "false false", "true true"},
        {"closed", "save2.txt",
         "local f = KVFileManager.Open(D .. 'save2.txt', 'w') f:WriteLine('level 3') return tostring(f:Close())",
         "false", "true"},
        {"100,000 bytes", "save3.txt",
         "local f = KVFileManager.Open(D .. 'save3.txt', 'w') f:Write(string.rep('x', 100000))\n"
         "return tostring(f:Close())",
         "false", "true"},
        {"appended", "save4.txt",
         "local f = KVFileManager.Open(D .. 'save4.txt', 'a') f:WriteLine('level 4') return tostring(f:Close())",
         "false", "true"},
        {"padded", "save5.bin",
         "local f = KVFileManager.Open(D .. 'save5.bin', 'w') f:WriteLine('level 5') f:Pad(64)\n"
         "return tostring(f:Close())",
         "false", "true"},
        {"copied", "copy.jpg", "return tostring(KVFileManager.CopyFile('data/shot.jpg', D .. 'copy.jpg'))", "false",
         "true"},
        {"padded by the file manager", "pad.bin",
         "return tostring(KVFileManager.PadFile('data/shot.jpg', D .. 'pad.bin', " + padded + "))", "false", "true"},
        {"unpadded", "unpad.jpg", "return tostring(KVFileManager.UnpadFile('data/shot.pad', D .. 'unpad.jpg'))",
         "false", "true"},
    };
}

void AddEmptyScene(KVGameRig* game) {
    game->AddScene("scenes/main.kvl", KVSceneUnitsWriter().Scene(0x20004, KVGameRig::kProjectId));
}

TEST(KVSerializeSavesGameTest, ASaveOnAFullDiskIsNeverReportedAsSaved) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
    // A picture as a camera tool writes it: an odd size, tens of kilobytes.
    const std::vector<uint8_t> shot = MakeWithTool(
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=333x217 -frames:v 1 {out}", ".jpg");
    ASSERT_FALSE(shot.empty()) << "ffmpeg made no picture";
    const std::string shotText(shot.begin(), shot.end());

    KVGameRig game;
    AddEmptyScene(&game);
    game.WriteFile("data/shot.jpg", shot);
    game.WriteText("data/shot.pad", PaddedImage(shotText, uint32_t(shot.size() + 333)));
    const std::vector<Save> saves = Saves(uint32_t(shot.size()));
    fs::create_directories(fs::path(game.Root()) / "full");
    fs::create_directories(fs::path(game.Root()) / "plain");
    for (const Save& save : saves) fs::create_symlink("/dev/full", fs::path(game.Root()) / "full" / save.file);
    ASSERT_TRUE(game.Start());

    for (const Save& save : saves) {
        SCOPED_TRACE(save.name);
        EXPECT_EQ(game.Eval("(function() local D = 'full/' " + save.code + " end)()"), save.full);
        EXPECT_EQ(game.Eval("(function() local D = 'plain/' " + save.code + " end)()"), save.plain);
        // The link is still the device's.
        EXPECT_TRUE(fs::is_symlink(fs::path(game.Root()) / "full" / save.file));
    }
    EXPECT_EQ(game.ReadText("plain/save1.txt"), "level 3\n");
    EXPECT_EQ(game.ReadText("plain/save2.txt"), "level 3\n");
    EXPECT_EQ(game.ReadText("plain/save3.txt"), std::string(100000, 'x'));
    EXPECT_EQ(game.ReadText("plain/save4.txt"), "level 4\n");
    EXPECT_EQ(game.ReadText("plain/save5.bin"), PaddedImage("level 5\n", 64));
    EXPECT_EQ(game.ReadText("plain/copy.jpg"), shotText);
    EXPECT_EQ(game.ReadText("plain/pad.bin"), PaddedImage(shotText, uint32_t(shot.size() + 101)));
    EXPECT_EQ(game.ReadText("plain/unpad.jpg"), shotText);
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A copy, pad or unpad whose destination is its source's own file, however
// the script spells it (the same path, a detour through "..", the absolute
// path, a link to it, another name of it), is refused as a destination
// that does not open: the file keeps its bytes. A file a pak holds copied
// to the same path on disk is no copy onto itself.
TEST(KVSerializeSavesGameTest, ACopyOntoItsOwnFileIsRefusedAndTheFileKept) {
    struct Case {
        const char* name;
        const char* file;  // under save/, what it holds below
        std::string call;  // "S" the source's path
    };
    KVGameRig game;
    AddEmptyScene(&game);
    const std::string root = game.Root();
    const std::string save = std::string(1000, 'k') + "level 7";
    const std::string padded = PaddedImage(save, 2048);
    const std::vector<Case> cases = {
        {"the same path", "a.sav", "KVFileManager.CopyFile(S, S)"},
        {"through ..", "b.sav", "KVFileManager.CopyFile(S, 'save/../save/./b.sav')"},
        {"the absolute path", "c.sav", "KVFileManager.CopyFile(S, '" + root + "save/c.sav')"},
        {"a link to it", "d.sav", "KVFileManager.CopyFile(S, 'save/d.link')"},
        {"another name of it", "e.sav", "KVFileManager.CopyFile(S, 'save/e.name')"},
        {"padded onto itself", "f.sav", "KVFileManager.PadFile(S, S, 4096)"},
        {"unpadded onto itself", "g.pad", "KVFileManager.UnpadFile(S, 'save/g.link')"},
    };
    for (const Case& c : cases)
        game.WriteText(std::string("save/") + c.file, std::string(c.file) == "g.pad" ? padded : save);
    fs::create_symlink(root + "save/d.sav", root + "save/d.link");
    fs::create_hard_link(root + "save/e.sav", root + "save/e.name");
    fs::create_symlink("g.pad", root + "save/g.link");
    fs::create_directories(root + "data");
    KVPakWriter pak;
    pak.Add("data/level.txt", "level 8\n");
    game.AddPak("game", pak, true, false);
    ASSERT_TRUE(game.Start());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(game.Eval("(function() local S = 'save/" + std::string(c.file) + "' return " + c.call + " end)()"),
                  "false");
        EXPECT_EQ(game.ReadText(std::string("save/") + c.file), std::string(c.file) == "g.pad" ? padded : save);
    }
    EXPECT_EQ(game.ScriptErrors().size(), cases.size());
    for (const std::string& error : game.ScriptErrors())
        EXPECT_NE(error.find("Unable to open destination file"), std::string::npos) << error;
    game.Run("KVPak.LoadPak('game')");
    EXPECT_EQ(game.Eval("KVFileManager.CopyFile('data/level.txt', 'data/level.txt')"), "true");
    EXPECT_EQ(game.ReadText("data/level.txt"), "level 8\n");
}

// The file object writes a table as its bytes, a unit's table too, however
// many globals the game has: the table's type is asked, nothing more, so a
// byte table stored under a unit's name is not made the unit's table by
// the write.
TEST(KVSerializeSavesGameTest, AByteTableIsWrittenAsItsBytesAmongThousandsOfGlobals) {
    KVSceneUnitsWriter units;
    KVUnitRecordsWriter records(&units);
    uint64_t uid = 0;
    for (const char* name : {"Boxy", "Wall"}) {
        KVUnitRecord record{kvl::KVUnitShape::kClassId, "Shape", name, {}};
        record.uid = ++uid;
        records.Add(record);
    }
    KVGameRig game;
    game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game.WriteScript("globals.lua", "for i = 1, 5000 do _G['Global' .. i] = {i} end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    game.Run("Boxy = {72, 105, 10}\n"
             "Wall[1] = 79 Wall[2] = 75\n"
             "local f = KVFileManager.Open('bytes.bin', 'w')\n"
             "for i = 1, 200 do f:Write(Boxy) end\n"
             "f:Write(Wall)\n"
             "f:Write(300 + 7)\n"
             "f:Close()\n"
             "plainAfterWrite = getmetatable(Boxy) == nil\n");
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "Hi\n";
    EXPECT_EQ(game.ReadText("bytes.bin"), expected + "OK307");
    EXPECT_EQ(game.Eval("plainAfterWrite"), "true");
    // Met by its name, the table is Boxy's.
    EXPECT_EQ(game.Eval("rawequal(unit('Boxy'), Boxy) and Boxy.Name .. ' ' .. Boxy[1]"), "Boxy 72");
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A line holding zero bytes comes back whole, from a save the game wrote
// and from one a tool wrote, on disk and in a compressed pak.
TEST(KVSerializeSavesGameTest, ALineWithZeroBytesIsReadBackWhole) {
    KVGameRig game;
    AddEmptyScene(&game);
    const std::string stored("name\0x\0\0\r\nscore 250\n", 20);
    game.WriteText("save/tool.sav", stored);
    KVPakWriter pak;
    pak.Add("data/packed.sav", stored);
    game.AddPak("game", pak, true, false);
    ASSERT_TRUE(game.Start());
    game.Run("KVPak.LoadPak('game')");
    const std::string read = "(function(path) local f = KVFileManager.Open(path, 'r')\n"
                             "  local a, b = f:ReadLine(), f:ReadLine() f:Close()\n"
                             "  return #a .. ' ' .. a:byte(5) .. ' ' .. a:sub(6, 6) .. ' ' .. #b .. ' ' .. b end)";
    game.Run("local f = KVFileManager.Open('save/game.sav', 'w') f:WriteLine('name\\0x\\0\\0')\n"
             "f:WriteLine('score 250') f:Close()");
    EXPECT_EQ(game.ReadText("save/game.sav"), std::string("name\0x\0\0\nscore 250\n", 19));
    for (const char* path : {"save/game.sav", "save/tool.sav", "data/packed.sav"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(game.Eval(read + "('" + path + "')"), "8 0 x 9 score 250");
    }
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

} // namespace

namespace {

// The save and temporary folders removed while the game runs (a player
// clearing them): a save written straight into either, or into a folder
// below it, makes what it needs and is there; a save read back finds it.
TEST(KVSerializeSavesGameTest, ASaveMakesItsFolderAgainWhenThePlayerRemovedIt) {
    KVGameRig game;
    AddEmptyScene(&game);
    game.WriteScript("saves.lua",
                     "function save(path, text)\n"
                     "  local f = KVFileManager.Open(path, 'w')\n"
                     "  if not f then return 'not opened' end\n"
                     "  f:WriteLine(text)\n"
                     "  if not f:Close() then return 'not closed' end\n"
                     "  local r = KVFileManager.Open(path, 'r')\n"
                     "  return r and r:ReadLine() or 'not read'\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    const std::string base = game.Root() + "../";
    const struct {
        const char* path;
        const char* file;  // on disk, from the game's folder
    } saves[] = {{"save:/slot.sav", "save/slot.sav"},
                 {"save:/slots/two.sav", "save/slots/two.sav"},
                 {"tmp:/shot.txt", "temp/shot.txt"},
                 {"tmp:/shots/two.txt", "temp/shots/two.txt"}};
    for (const auto& s : saves) {
        SCOPED_TRACE(s.path);
        for (const char* folder : {"save", "temp"}) fs::remove_all(base + folder);
        ASSERT_FALSE(fs::exists(base + "save"));
        EXPECT_EQ(game.Eval(std::string("save('") + s.path + "', 'level 9')"), "level 9");
        EXPECT_TRUE(fs::is_regular_file(base + s.file));
        game.Step(1);
    }
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

} // namespace

namespace {

// A game loading its save a few hundred lines a frame in a coroutine, and
// enciphering each line there: every line and every cipher text comes back
// as written, zero bytes and all.
TEST(KVSerializeSavesGameTest, ASaveReadAndEncipheredInACoroutineComesBackWhole) {
    KVGameRig game;
    KVSceneUnitsWriter start;
    start.AddPlainUnit("Loader", 0x7001);
    game.AddScene("scenes/main.kvl", start.Scene(0x20004, KVGameRig::kProjectId));
    std::string save;
    for (int i = 1; i <= 3000; ++i) save += "line " + std::to_string(i) + std::string("\0x", 2) + "\n";
    fs::create_directories(game.Root() + "../save");
    game.WriteText("../save/slot.sav", save);
    game.WriteScript("loader.lua",
                     "Loader = {}\n"
                     "lines, sealed = {}, {}\n"
                     "local job = coroutine.create(function()\n"
                     "  local f = KVFileManager.Open('save:/slot.sav', 'r')\n"
                     "  while true do\n"
                     "    local line = f:ReadLine()\n"
                     "    if line == nil then break end\n"
                     "    lines[#lines + 1] = line\n"
                     "    sealed[#sealed + 1] = KVCrypt.CryptToString({line:byte(1, -1)}, 'k3y')\n"
                     "    if #lines % 250 == 0 then coroutine.yield() end\n"
                     "  end\n"
                     "  f:Close()\n"
                     "  done = true\n"
                     "end)\n"
                     "function Loader.OnUpdate()\n"
                     "  if not done then assert(coroutine.resume(job)) end\n"
                     "end\n");
    ASSERT_TRUE(game.Start());
    ASSERT_TRUE(game.StepUntil([&] { return game.Eval("tostring(done)") == "true"; }, 60));
    EXPECT_EQ(game.Eval("#lines .. ' ' .. #sealed"), "3000 3000");
    EXPECT_EQ(game.Eval("(function()\n"
                        "  for i = 1, #lines do\n"
                        "    if lines[i] ~= 'line ' .. i .. '\\0x' then return 'line ' .. i end\n"
                        "    local back = string.char(unpack(KVCrypt.CryptFromString(sealed[i], 'k3y')))\n"
                        "    if #sealed[i] ~= #lines[i] or back ~= lines[i] then return 'sealed ' .. i end\n"
                        "  end\n"
                        "  return 'whole'\n"
                        "end)()"),
              "whole");
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

// A game keeping a journal it reads back while it writes: a reader that met
// the end reads, with each method, what was written after, and stands at
// the end only once it has read it.
TEST(KVSerializeSavesGameTest, AReaderThatMetTheEndReadsWhatIsWrittenAfter) {
    KVGameRig game;
    AddEmptyScene(&game);
    ASSERT_TRUE(game.Start());
    game.Step(1);
    const struct {
        const char* name;
        const char* read;  // Lua of reader r, answering a text or nil
        const char* skip;  // "bytes" when the reader reads less than a line
        const char* answers;
    } readers[] = {
        {"a line", "r:ReadLine()", "", "one nil true false two three nil true"},
        {"a byte", "r:Read(1)", "bytes", "o nil true false t w nil true"},
        {"a byte table", "(r:ReadToTable(1) or {})[1]", "bytes", "111 nil true false 116 119 nil true"},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        // Byte readers skip to the line's end after their first and after
        // their last read of the lines: "ne\n", then "o\nthree\n".
        const std::string skip = *reader.skip ? "r:Read(3)" : "";
        const std::string skipLast = *reader.skip ? "r:Read(8)" : "";
        EXPECT_EQ(game.Eval("(function()\n"
                            "  local w = KVFileManager.Open('save:/journal.txt', 'w')\n"
                            "  w:WriteLine('one') w:Flush()\n"
                            "  local r = KVFileManager.Open('save:/journal.txt', 'r')\n"
                            "  local function read() return tostring(" + std::string(reader.read) + ") end\n"
                            "  local out = {read()}\n" + skip + "\n"
                            "  out[#out + 1] = read()\n"
                            "  out[#out + 1] = tostring(r:EndOfFile())\n"
                            "  w:WriteLine('two') w:WriteLine('three') w:Flush()\n"
                            "  out[#out + 1] = tostring(r:EndOfFile())\n"
                            "  out[#out + 1] = read()\n"
                            "  out[#out + 1] = read()\n" + skipLast + "\n"
                            "  out[#out + 1] = read()\n"
                            "  out[#out + 1] = tostring(r:EndOfFile())\n"
                            "  w:Close() r:Close()\n"
                            "  return table.concat(out, ' ')\n"
                            "end)()"),
                  reader.answers);
    }
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

} // namespace

namespace {

// A journal two parts of a game append to, each with a file object of its
// own kept open, and one cleared by a fresh save while an appender is
// open: every flushed line lands after the last, none over another and no
// gap of zeros between them.
TEST(KVSerializeSavesGameTest, AppendersKeptOpenWriteAfterEachOther) {
    KVGameRig game;
    AddEmptyScene(&game);
    ASSERT_TRUE(game.Start());
    game.Step(1);
    game.Run("local w = KVFileManager.Open('save:/journal.txt', 'w') w:WriteLine('start') w:Close()\n"
             "local a = KVFileManager.Open('save:/journal.txt', 'a')\n"
             "local b = KVFileManager.Open('save:/journal.txt', 'a')\n"
             "a:WriteLine('from a 1') a:Flush()\n"
             "b:WriteLine('from b 1') b:Flush()\n"
             "a:WriteLine('from a 2') a:Close()\n"
             "b:WriteLine('from b 2') b:Close()\n"
             "local kept = KVFileManager.Open('save:/cleared.txt', 'a')\n"
             "kept:WriteLine('old line, long enough to leave a gap') kept:Flush()\n"
             "local fresh = KVFileManager.Open('save:/cleared.txt', 'w') fresh:WriteLine('new') fresh:Close()\n"
             "kept:WriteLine('after') kept:Close()\n");
    EXPECT_EQ(game.ReadText("../save/journal.txt"), "start\nfrom a 1\nfrom b 1\nfrom a 2\nfrom b 2\n");
    EXPECT_EQ(game.ReadText("../save/cleared.txt"), "new\nafter\n");
    EXPECT_TRUE(game.ScriptErrors().empty()) << game.ScriptErrors().front();
}

} // namespace

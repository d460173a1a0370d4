// A game that logs to disk whose log files are removed while it runs (a
// player or a cleaning tool deletes them): "log.txt" and "loglua.txt" both
// start again, and every line written after keeps reaching the disk.
// Stepped by the core; the errors are a unit's script failing as a game's
// does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/KVAudioHarness.h"
#include "support/KVGameRig.h"
#include "support/KVSceneUnitsWriter.h"

using namespace kvl;
using namespace kvtest;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A game of one unit, Ticker, logging to disk, with the script given.
void SetUpTicker(KVGameRig* game, const std::string& script) {
    KVSceneUnitsWriter units;
    units.AddPlainUnit("Ticker", 0x7101);
    game->Config("General", "LogOnDisk=1");
    game->AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
    game->WriteScript("ticker.lua", script);
}

TEST(KVLogFilesRemovedGameTest, BothLogFilesStartAgainWhenRemovedWhileTheGameRuns) {
    KVGameRig game;
    SetUpTicker(&game,
                "Ticker = {}\n"
                "frames = 0\n"
                "function Ticker.OnUpdate()\n"
                "  frames = frames + 1\n"
                "  KVLog.Log('line ' .. frames, 9)\n"
                "  error('failure ' .. frames)\n"
                "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(3);
    const std::string log = game.Root() + "log.txt", logLua = game.Root() + "loglua.txt";
    const int before = std::stoi(game.Eval("frames"));
    ASSERT_GE(before, 1) << "the ticker never ran";
    const std::string last = std::to_string(before);
    ASSERT_NE(Read(log).find("line " + last), std::string::npos);
    ASSERT_NE(Read(logLua).find("failure " + last), std::string::npos);
    for (const std::string& path : {log, logLua}) ASSERT_TRUE(std::filesystem::remove(path)) << path;
    game.Step(3);
    const int after = std::stoi(game.Eval("frames"));
    ASSERT_GT(after, before);
    for (const std::string& path : {log, logLua}) {
        SCOPED_TRACE(path);
        const std::string text = Read(path);
        const std::string word = path == log ? "line " : "failure ";
        EXPECT_EQ(text.find(word + last + "\r\n"), std::string::npos) << "a line written before the removal";
        for (int frame = before + 1; frame <= after; ++frame)
            EXPECT_NE(text.find(word + std::to_string(frame) + "\r\n"), std::string::npos) << text;
    }
}

// The disk fills in the middle of a line of each log, and has room again
// after: the part of the line stays, and the next line starts on a line of
// its own, never glued to it.
TEST(KVLogFilesRemovedGameTest, ALineCutShortByAFullDiskLeavesTheNextOneWhole) {
    KVGameRig game;
    SetUpTicker(&game,
                "function shout(n)\n"
                "  KVLog.Log('line ' .. n .. string.rep(' and more', 20), 9)\n"
                "  KVArith.And(n)\n"
                "end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    const std::string log = game.Root() + "log.txt", logLua = game.Root() + "loglua.txt";
    game.Run("pcall(shout, 1)");
    {
        // Room for a few bytes more in each file, not for a whole line.
        const uintmax_t most = std::max(std::filesystem::file_size(log), std::filesystem::file_size(logLua)) + 12;
        ScopedFileSizeLimit full(most);
        game.Run("pcall(shout, 2)");
    }
    game.Run("pcall(shout, 3)");
    for (const std::string& path : {log, logLua}) {
        SCOPED_TRACE(path);
        const std::string text = Read(path);
        // Every line ends; the last one is whole and stands on its own line.
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        const size_t last = text.rfind("\r\n", text.size() - 3);
        ASSERT_NE(last, std::string::npos);
        const std::string line = text.substr(last + 2);
        if (path == log) {
            EXPECT_EQ(line.find("line 3"), std::string("LUA  : ").size()) << line;
        } else {
            EXPECT_NE(line.find("expects at least 2 arguments"), std::string::npos) << line;
        }
        EXPECT_EQ(text.find("line 2 and more and more"), std::string::npos) << "the cut line was whole";
    }
}

} // namespace

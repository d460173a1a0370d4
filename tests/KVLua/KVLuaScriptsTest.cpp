// Discovery and loading of script files.
#include <gtest/gtest.h>

#include <filesystem>
#include <lua.hpp>

#include "support/KVLuaChunkWriter.h"
#include "support/KVTestLuaHost.h"

using kvtest::KVTestLuaHost;

namespace {

// Each script appends its name to the global "order".
std::string Marker(const std::string& name) { return "order = (order or '') .. '" + name + ";'\n"; }

} // namespace

// Only .lua and .luac files are loaded, whatever their case; the .svn directory and notes.txt are
// skipped, and sub/ is searched too. The files run in byte order of their lower-cased paths. '.'
// sorts before 'b', so "a.lua" comes before "ab.lua", and the whole order is a, ab, b, sub/c, x.
TEST(KVLuaScripts, DiscoveryLoadsLuaAndLuacFilesInByteOrderOfTheLowerCasedPath) {
    KVTestLuaHost host;
    host.WriteScript("b.lua", Marker("b"));
    host.WriteScript("A.LUA", Marker("a"));
    // A precompiled chunk in a subdirectory takes its place in the same ordering, between b.lua
    // and x.Lua.
    host.WriteScript("sub/c.luac", kvtest::CompileLuaChunk(Marker("c")));
    host.WriteScript(".svn/x.lua", Marker("svn"));
    host.WriteScript("notes.txt", Marker("txt"));
    host.WriteScript("x.Lua", Marker("x"));
    host.WriteScript("ab.lua", Marker("ab"));
    host.Start();
    EXPECT_EQ(host.GlobalString("order"), "a;ab;b;c;x;");
    EXPECT_TRUE(host.Errors().empty());
}

TEST(KVLuaScripts, AMixedCaseFileIsOrderedByItsLowerCasedPathAndOpenedByItsOwnName) {
    KVTestLuaHost host;
    // debug.getinfo reports the source as "@" plus the path, so the expectation shows the file was
    // opened under its mixed-case name even though it was sorted by its lower-cased one.
    host.WriteAsset("Scripts/Sub/Mixed.LUA", "function Where() return debug.getinfo(1, 'S').source end");
    host.WriteAsset("Scripts/sub/b.lua", "function Other() end");
    host.Lua().SetCommonScriptDirectory("Scripts/");
    host.Start();
    ASSERT_TRUE(host.Run("where = Where()"));
    EXPECT_EQ(host.GlobalString("where"), "@" + host.Root() + "Scripts/Sub/Mixed.LUA");
    EXPECT_TRUE(host.Errors().empty());
}

TEST(KVLuaScripts, ASyntaxErrorIsReportedWithFileAndLineAndTheOthersStillLoad) {
    KVTestLuaHost host;
    host.WriteScript("a.lua", Marker("a"));
    // The file fails to compile at its second line, so it is reported once and loading moves on to
    // c.lua.
    host.WriteScript("b.lua", "x = 1\nthis is not lua\n");
    host.WriteScript("c.lua", Marker("c"));
    host.Start();
    EXPECT_EQ(host.GlobalString("order"), "a;c;");
    ASSERT_EQ(host.Errors().size(), 1u);
    // rfind with position 0 only matches at the start, so the message must begin with the full
    // path and the line number.
    EXPECT_EQ(host.Errors()[0].rfind(host.Root() + "script/b.lua:2:", 0), 0u) << host.Errors()[0];
    // The compile error is expected in Errors but not in the log.
    EXPECT_FALSE(host.Log().Contains("script/b.lua:2:"));
}

// A script that runs answers 0. One that raises answers 1 and is reported. A missing one answers 4
// with nothing reported.
TEST(KVLuaScripts, LoadScriptFileAnswersZeroOneOrFour) {
    KVTestLuaHost host;
    host.Start();
    host.WriteScript("good.lua", "good = true");
    host.WriteScript("bad.lua", "error('boom')");
    kvl::KVLua& lua = host.Lua();
    EXPECT_EQ(lua.LoadScriptFile(host.Root() + "script/good.lua", nullptr, 0), 0);
    EXPECT_EQ(lua.LoadScriptFile(host.Root() + "script/bad.lua", nullptr, 0), 1);
    EXPECT_TRUE(host.HasError("script/bad.lua:1: boom"));
    host.Errors().clear();
    EXPECT_EQ(lua.LoadScriptFile(host.Root() + "script/missing.lua", nullptr, 0), 4);
    EXPECT_TRUE(host.Errors().empty());
    // Flag 2 keeps a failing file quiet.
    EXPECT_EQ(lua.LoadScriptFile(host.Root() + "script/bad.lua", nullptr, 2), 1);
    EXPECT_TRUE(host.Errors().empty());
    // After every kind of outcome, nothing may be left on the Lua stack.
    EXPECT_EQ(lua_gettop(host.State()), 0);
}

// Both the missing-file path and the raising path must leave IsLoadingScripts false afterwards.
TEST(KVLuaScripts, TheLoadingMarkIsClearedOnEveryExit) {
    KVTestLuaHost host;
    host.Start();
    EXPECT_EQ(host.Lua().LoadScriptFile(host.Root() + "script/missing.lua", nullptr, 0), 4);
    EXPECT_FALSE(host.Lua().IsLoadingScripts());
    host.WriteScript("bad.lua", "error('x')");
    EXPECT_EQ(host.Lua().LoadScriptFile(host.Root() + "script/bad.lua", nullptr, 0), 1);
    EXPECT_FALSE(host.Lua().IsLoadingScripts());
}

TEST(KVLuaScripts, AFileThatCannotBeReadWholeIsRefusedSilently) {
    KVTestLuaHost host;
    host.WriteScript("a.lua", "a = 1 -- a long enough line of script text");
    host.WriteScript("b.lua", "b = 2");
    // Reads of a.lua come back short, so the file is never available whole.
    host.File().ShortenReadsOf("a.lua", 4);
    host.Start();
    // A short read loads nothing for a.lua, writes no log line and reports no error. A direct
    // LoadScriptFile then answers 4, the same as for a missing file.
    EXPECT_TRUE(host.GlobalIsNil("a"));
    EXPECT_EQ(host.GlobalNumber("b"), 2);
    EXPECT_FALSE(host.Log().Contains("a.lua"));
    EXPECT_TRUE(host.Errors().empty());
    EXPECT_EQ(host.Lua().LoadScriptFile(host.Root() + "script/a.lua", nullptr, 0), 4);
}

// Too large to be read into memory, but there: refused with a message (a
// game that leaves a script out says which), and the others still load.
TEST(KVLuaScripts, AScriptAboveSixtyFourMebibytesIsRefusedWithAMessage) {
    KVTestLuaHost host;
    host.WriteScript("huge.lua", "-- ");
    host.WriteScript("later.lua", "later = 1");
    // The same oversized file also sits at the root, so both discovery and CreateStateFromFile run
    // into it.
    host.WriteAsset("huge.lua", "-- ");
    // Sparse: the size is what counts, nothing is read.
    for (const std::string& path : {host.Root() + "script/huge.lua", host.Root() + "huge.lua"})
        std::filesystem::resize_file(path, 64u * 1024u * 1024u + 1u);
    host.Start();
    // 67108864 is 64 * 1024 * 1024, and each file was resized to one byte more than that.
    const std::string message = "script/huge.lua: script file larger than 67108864 bytes, not loaded";
    EXPECT_TRUE(host.HasError(message));
    EXPECT_EQ(host.GlobalNumber("later"), 1);
    host.Errors().clear();
    kvl::KVLua& lua = host.Lua();
    // An oversized file answers 1, like a script that fails, and not 4 like a missing one.
    EXPECT_EQ(lua.LoadScriptFile(host.Root() + "script/huge.lua", nullptr, 0), 1);
    EXPECT_TRUE(host.HasError(message));
    host.Errors().clear();
    // Flag 2 keeps it quiet, as it does a failing file.
    EXPECT_EQ(lua.LoadScriptFile(host.Root() + "script/huge.lua", nullptr, 2), 1);
    EXPECT_TRUE(host.Errors().empty());
    // CreateStateFromFile also refuses the oversized file, naming it by the path relative to the
    // root.
    EXPECT_EQ(lua.CreateStateFromFile((host.Root() + "huge.lua").c_str()), nullptr);
    EXPECT_TRUE(host.HasError("huge.lua: script file larger than 67108864 bytes, not loaded"));
    EXPECT_EQ(lua_gettop(host.State()), 0);
}

TEST(KVLuaScripts, PrecompiledChunksLoadAndDamagedOnesAreRefusedWithAMessage) {
    KVTestLuaHost host;
    std::string chunk = kvtest::CompileLuaChunk("compiled = 42");
    // The chunk must be longer than 20 bytes so that half of it and the first 6 bytes are two
    // different truncations.
    ASSERT_GT(chunk.size(), 20u);
    host.WriteScript("a.luac", chunk);
    // b is cut in half, c has its version changed by WithLuaVersion, and d keeps only 6 bytes.
    // Each produces one error, in file order, and e.lua still runs.
    host.WriteScript("b.luac", chunk.substr(0, chunk.size() / 2));
    host.WriteScript("c.luac", kvtest::WithLuaVersion(chunk, 0x52));
    host.WriteScript("d.luac", chunk.substr(0, 6));
    host.WriteScript("e.lua", "after = true");
    host.Start();
    EXPECT_EQ(host.GlobalNumber("compiled"), 42);
    EXPECT_FALSE(host.GlobalIsNil("after"));
    ASSERT_EQ(host.Errors().size(), 3u);
    EXPECT_NE(host.Errors()[0].find("b.luac"), std::string::npos);
    EXPECT_NE(host.Errors()[0].find("precompiled chunk"), std::string::npos);
    EXPECT_NE(host.Errors()[1].find("c.luac"), std::string::npos);
    EXPECT_NE(host.Errors()[2].find("d.luac"), std::string::npos);
}

TEST(KVLuaScripts, DeepRecursionInAMainChunkIsReportedNotACrash) {
    KVTestLuaHost host;
    // a.lua recurses in plain Lua. b.lua recurses through an __index metamethod that keeps asking
    // for a longer key. Both must end in a reported "stack overflow", not a crash, and c.lua still
    // loads.
    host.WriteScript("a.lua", "local function f(n) return 1 + f(n + 1) end\nf(0)");
    host.WriteScript("b.lua", "local t = setmetatable({}, {__index = function(t, k) return t[k .. 'x'] end})\nlocal v = t.a");
    host.WriteScript("c.lua", "still = true");
    host.Start();
    EXPECT_FALSE(host.GlobalIsNil("still"));
    ASSERT_EQ(host.Errors().size(), 2u);
    EXPECT_NE(host.Errors()[0].find("stack overflow"), std::string::npos) << host.Errors()[0];
    EXPECT_NE(host.Errors()[1].find("stack overflow"), std::string::npos) << host.Errors()[1];
}

TEST(KVLuaScripts, OnInitNamespaceRunsAfterEachGoodFileForTheNamespacesItMade) {
    KVTestLuaHost host;
    host.WriteScript("1.lua",
                     "log_ = {}\n"
                     "function Application.OnInitNamespace() table.insert(log_, 'Application') end\n");
    host.WriteScript("2.lua",
                     "KVLua.CreateNamespace('A')\n"
                     "function A.OnInitNamespace() table.insert(log_, 'A') end\n"
                     "KVLua.CreateNamespace('B')\n"
                     "function B.OnInitNamespace() table.insert(log_, 'B') end\n"
                     "KVLua.CreateNamespace('C')\n");
    host.WriteScript("3.lua",
                     "KVLua.CreateNamespace('D')\n"
                     "function D.OnInitNamespace() table.insert(log_, 'D') end\n"
                     "error('fails after making D')\n");
    host.WriteScript("4.lua", "x = 1");
    host.Start();
    ASSERT_TRUE(host.Run("result = table.concat(log_, ',')"));
    // Application's hook runs after 1.lua. A and B run after 2.lua in the order they were created;
    // C has no function, so it adds nothing. D still runs even though 3.lua raises after creating
    // it.
    EXPECT_EQ(host.GlobalString("result"), "Application,A,B,D");
}

TEST(KVLuaScripts, IncludeIsIgnoredInAMainChunkAndLoadsFromAFunction) {
    KVTestLuaHost host;
    host.WriteAsset("extra/inc.lua", "included = (included or 0) + 1");
    host.WriteScript("a.lua",
                     "KVLua.Include('extra/inc.lua')\n"
                     "function LoadLater() KVLua.Include('extra/inc.lua') end\n");
    host.Start();
    // The Include in the main chunk has no effect while the scripts load.
    EXPECT_TRUE(host.GlobalIsNil("included"));
    ASSERT_TRUE(host.Run("LoadLater()"));
    // Each call from a function runs the file again, so the counter goes to 1 and then 2.
    EXPECT_EQ(host.GlobalNumber("included"), 1);
    ASSERT_TRUE(host.Run("LoadLater()"));
    EXPECT_EQ(host.GlobalNumber("included"), 2);
}

TEST(KVLuaScripts, AFileIncludedWhileNamespacesAreInitialisedStartsItsOwnList) {
    KVTestLuaHost host;
    host.WriteAsset("extra/inc.lua",
                    "KVLua.CreateNamespace('C')\n"
                    "function C.OnInitNamespace() inits = inits .. 'C' end\n");
    host.WriteScript("a.lua",
                     "inits = ''\n"
                     "KVLua.CreateNamespace('A')\n"
                     "function A.OnInitNamespace() inits = inits .. 'A' KVLua.Include('extra/inc.lua') end\n"
                     "KVLua.CreateNamespace('B')\n"
                     "function B.OnInitNamespace() inits = inits .. 'B' end\n");
    host.Start();
    // "ACB" shows that C, made by the file A includes, is initialised before initialisation
    // returns to B. The loading mark is cleared once all of this is done.
    EXPECT_EQ(host.GlobalString("inits"), "ACB");
    EXPECT_FALSE(host.Lua().IsLoadingScripts());
}

TEST(KVLuaScripts, ReleasePhaseOneMakesAFreshStateWithTheScriptsLoadedAgain) {
    KVTestLuaHost host;
    host.WriteScript("a.lua", "loads = (loads or 0) + 1");
    host.Start();
    ASSERT_TRUE(host.Run("runtime = 5"));
    // Release(1) drops the global set at run time and loads the scripts again into a new state.
    // loads is 1, not 2, because the counter starts again from nil.
    host.Lua().Release(1);
    EXPECT_TRUE(host.GlobalIsNil("runtime"));
    EXPECT_EQ(host.GlobalNumber("loads"), 1);
}

TEST(KVLuaScripts, ScriptsOutsideTheCommonDirectoryAreNotLoaded) {
    KVTestLuaHost host;
    host.WriteAsset("other/a.lua", "other = true");
    host.WriteScript("a.lua", "common = true");
    host.Start();
    // other/a.lua sits outside script/, so it is never discovered.
    EXPECT_TRUE(host.GlobalIsNil("other"));
    EXPECT_FALSE(host.GlobalIsNil("common"));
}

TEST(KVLuaScripts, ARootedCommonDirectoryIsUsedAsItIs) {
    KVTestLuaHost host;
    host.WriteAsset("elsewhere/a.lua", "rooted = true");
    // A directory that already includes the root is used whole, not joined to the root a second
    // time.
    host.Lua().SetCommonScriptDirectory(host.Root() + "elsewhere/");
    host.Start();
    EXPECT_FALSE(host.GlobalIsNil("rooted"));
}

TEST(KVLuaScripts, CreateStateFromFileRunsTheFileInABareState) {
    KVTestLuaHost host;
    host.Start();
    host.WriteAsset("anim.lua", "value = 7\nhasString = string ~= nil");
    host.WriteAsset("broken.lua", "x = nil .. 1");
    kvl::KVLua& lua = host.Lua();
    lua_State* S = lua.CreateStateFromFile((host.Root() + "anim.lua").c_str());
    ASSERT_NE(S, nullptr);
    lua_getglobal(S, "value");
    EXPECT_EQ(lua_tonumber(S, -1), 7);
    lua_getglobal(S, "hasString");
    // The state has no standard libraries, so string is nil inside it.
    EXPECT_FALSE(lua_toboolean(S, -1));
    // The state from CreateStateFromFile is closed through the binding, not with lua_close.
    lua.CloseStateOn(S);
    // A runtime error in the file gives nullptr and a report with the file and line. A missing
    // file also gives nullptr.
    EXPECT_EQ(lua.CreateStateFromFile((host.Root() + "broken.lua").c_str()), nullptr);
    EXPECT_TRUE(host.HasError("broken.lua:1: attempt to concatenate"));
    EXPECT_EQ(lua.CreateStateFromFile((host.Root() + "missing.lua").c_str()), nullptr);
}

// Levels as games load, restart and churn them, through the serializer,
// the unit factory and the script binding (no core): scenes written as a
// tool writes them (children by uid) and unloaded as a group's unload
// does (CloseKvlUnits), each frame ended by the factory's update.
// - Unloading a level of 60,000 and of 100,000 sibling units (one parent),
//   and releasing it as the game exits, against the same for a chain of as
//   many units (each the only child of the one before), the cost every
//   close has anyway: closing a wide tree costs what closing a deep one
//   does.
// - Restarting a level of 40,000 units within one frame (unloaded and
//   loaded again by one update) against the same restart across two
//   frames, on a table whose slots the level fills.
// - A game that makes 300 timers a frame through the script library and
//   closes them in the same frame, for 1,000 frames: the resident size at
//   the end against the one after the first 100 frames.
// - Unloading 60,000 and 100,000 units in the orders that make each close
//   leave a long list from its middle: owned units closed before their
//   owner (in the order they were filed, and shuffled), children closed
//   before their parent (last to first of its children, and shuffled),
//   against unloading as many units that hold no links.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "KVBench.h"
#include "KVLua/KVLua.h"
#include "support/KVProjectFileWriter.h"
#include "support/KVRecordingSerializeHost.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVTestDiskFile.h"
#include "units/KVSerialize.h"
#include "units/KVUnit.h"
#include "units/KVUnitFactory.h"

namespace {

constexpr uint64_t kProjectId = 0x004C4556454C0001ull;

using Seconds = std::chrono::duration<double>;

double Since(std::chrono::steady_clock::time_point start) {
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

// One parent and its children, or a chain of units each the only child of
// the one before; children stored by uid.
kvtest::Bytes WideLevel(uint32_t children) {
    kvtest::KVSceneUnitsWriter units;
    std::vector<uint64_t> uids;
    for (uint32_t i = 0; i < children; ++i) uids.push_back(2 + uint64_t(i));
    units.AddPlainUnit("Level", 1, uids);
    for (uint32_t i = 0; i < children; ++i) units.AddPlainUnit("Tile" + std::to_string(i), 2 + uint64_t(i));
    return units.Scene(0x20004, kProjectId);
}

kvtest::Bytes DeepLevel(uint32_t count) {
    kvtest::KVSceneUnitsWriter units;
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint64_t> child;
        if (i + 1 < count) child.push_back(2 + uint64_t(i));
        units.AddPlainUnit("Link" + std::to_string(i), 1 + uint64_t(i), child);
    }
    return units.Scene(0x20004, kProjectId);
}

// A project of the given scenes, one group each, and the engine modules that
// load them: the serializer, the unit factory and the script binding, made
// in the order the core makes them. The singletons stay until the program
// ends (figures run in processes of their own).
struct LevelRig {
    std::string root;
    kvtest::KVTestDiskFile* files = nullptr;
    kvtest::KVRecordingSerializeHost host;
    kvl::KVSerialize& serializer = *new kvl::KVSerialize;
    kvl::KVUnitFactory& factory = *new kvl::KVUnitFactory;
    kvl::KVLua* lua = nullptr;

    explicit LevelRig(const std::vector<kvtest::Bytes>& scenes) {
        root = (std::filesystem::temp_directory_path() / ("kvbench-level-" + std::to_string(getpid()))).string() + "/";
        std::error_code made;
        if (!std::filesystem::create_directories(root, made)) std::abort();
        kvtest::KVProjectFileWriter project(0x10006, kProjectId);
        for (size_t k = 0; k < scenes.size(); ++k) {
            const std::string name = "level" + std::to_string(k) + ".kvl";
            project.AddKvl(name).AddGroup(name, {uint32_t(k)}, false);
            if (!kvtest::KVChunkWriter::WriteFile(root + name, scenes[k])) std::abort();
        }
        if (!project.WriteTo(root + "game.kvproj")) std::abort();
        files = new kvtest::KVTestDiskFile(root);
        host.projectId = kProjectId;
        serializer.SetHost(&host);
        serializer.SetFileInterface(files);
        // Phase by phase, the binding before the factory, as the core's
        // module list has them.
        lua = new kvl::KVLua;
        for (int phase = 0; phase <= 2; ++phase) {
            lua->Init(phase);
            factory.Init(phase);
        }
        lua->Init(3);
        if (serializer.LoadProject(root + "game.kvproj") != 0) std::abort();
        serializer.CloseFile();
    }
    ~LevelRig() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    void Load(int32_t kvl) {
        if (serializer.ReadKvlHeader(kvl) != 0) std::abort();
        factory.CreateSceneUnits(kvl);
        serializer.CloseFile();
        factory.FinishSceneLoad(0, 0);
        factory.FlushPendingEnables();
    }
    void Unload(int32_t kvl) { factory.CloseKvlUnits(kvl, false); }
    // The end of a frame: freed unit indices may be handed out again.
    void Frame() { factory.Update(0.016f); }
    lua_State* State() { return lua->GetState(); }
};

// The best of a few rounds of unloading each level (loaded untimed first).
void UnloadFigure(uint32_t units, const char* count) {
    LevelRig& rig = kvbench::Lazy<LevelRig>(std::vector<kvtest::Bytes>{WideLevel(units - 1), DeepLevel(units)});
    // Unloaded as a group's unload does, and released as the game's exit
    // does (the factory's final release).
    double unload[2] = {1e30, 1e30};
    double exit[2] = {1e30, 1e30};
    for (int round = 0; round < 6; ++round) {
        const bool atExit = round % 2 == 1;
        for (int32_t kvl : {0, 1}) {
            rig.Load(kvl);
            rig.Frame();
            if (rig.factory.GetUnitCount() != int32_t(units)) {
                std::fprintf(stderr, "level benchmark: %d units loaded of %u\n", rig.factory.GetUnitCount(), units);
                std::abort();
            }
            const auto start = std::chrono::steady_clock::now();
            if (atExit) {
                rig.factory.ReleaseUnits();
            } else {
                rig.Unload(kvl);
                rig.Frame();
            }
            double& best = (atExit ? exit : unload)[kvl];
            best = std::min(best, Since(start));
            if (rig.factory.GetUnitCount() != 0) std::abort();
        }
    }
    std::printf("KVUnitFactory unloading a level of %s sibling units: %.2fx of unloading a chain of %s units "
                "(target <= 2.00)\n",
                count, unload[0] / unload[1], count);
    std::printf("KVUnitFactory releasing a level of %s sibling units at exit: %.2fx of releasing a chain of %s units "
                "(target <= 2.00)\n",
                count, exit[0] / exit[1], count);
    std::fprintf(stderr, "KVUnitFactory: %s siblings unloaded in %.3f s and released at exit in %.3f s, a chain of %s "
                 "in %.3f s and %.3f s\n",
                 count, unload[0], exit[0], count, unload[1], exit[1]);
}

kvbench::Figure Unload60kFigure() {
    kvbench::Figure f;
    f.name = "KVUnitFactory unloading a level of 60,000 sibling units";
    f.run = [] { UnloadFigure(60000, "60,000"); };
    return f;
}

kvbench::Figure Unload100kFigure() {
    kvbench::Figure f;
    f.name = "KVUnitFactory unloading a level of 100,000 sibling units";
    f.run = [] { UnloadFigure(100000, "100,000"); };
    return f;
}

// A level of 40,000 units: 200 parents of 199 children each, the children
// all of one name.
kvtest::Bytes RestartLevel() {
    kvtest::KVSceneUnitsWriter units;
    uint64_t uid = 1;
    for (int parent = 0; parent < 200; ++parent) {
        const uint64_t parentUid = uid++;
        std::vector<uint64_t> children;
        for (int child = 0; child < 199; ++child) children.push_back(parentUid + 1 + uint64_t(child));
        units.AddPlainUnit("Room" + std::to_string(parent), parentUid, children);
        for (int child = 0; child < 199; ++child) units.AddPlainUnit("Thing", uid++);
    }
    return units.Scene(0x20004, kProjectId);
}

// A restart within one frame is timed once, first, on a table whose slots
// the level fills (as after its first load): a later one finds free the
// slots the first one appended, and costs what a restart across frames
// does.
kvbench::Figure RestartFigure() {
    kvbench::Figure f;
    f.name = "KVUnitFactory restarting a level of 40,000 units within one frame";
    f.run = [] {
        LevelRig& rig = kvbench::Lazy<LevelRig, 1>(std::vector<kvtest::Bytes>{RestartLevel()});
        rig.Load(0);
        rig.Frame();
        const int32_t slots = rig.factory.GetSlotCount();
        auto start = std::chrono::steady_clock::now();
        rig.Unload(0);
        rig.Load(0);
        rig.Frame();
        const double within = Since(start);
        double across = 1e30;
        for (int round = 0; round < 3; ++round) {
            start = std::chrono::steady_clock::now();
            rig.Unload(0);
            rig.Frame();
            rig.Load(0);
            rig.Frame();
            across = std::min(across, Since(start));
        }
        if (slots != 40000 || rig.factory.GetUnitCount() != 40000) std::abort();
        std::printf("%s: %.2fx of the same restart across two frames (target <= 1.50)\n",
                    "KVUnitFactory restarting a level of 40,000 units within one frame", within / across);
        std::fprintf(stderr, "KVUnitFactory: 40,000 units restarted in %.3f s within a frame, %.3f s across two\n",
                     within, across);
    };
    return f;
}

size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

kvbench::Figure ChurnFigure() {
    kvbench::Figure f;
    f.name = "KVUnitFactory making and closing 300 timers a frame from a script for 1,000 frames";
    f.run = [] {
        LevelRig& rig = kvbench::Lazy<LevelRig, 2>(std::vector<kvtest::Bytes>{});
        lua_State* L = rig.State();
        if (luaL_dostring(L, "function Churn()\n"
                             "  local made = {}\n"
                             "  for i = 1, 300 do made[i] = KVUnitFactory.CreateUnit('Timer') end\n"
                             "  for i = 1, 300 do KVUnitFactory.CloseUnit(made[i]) end\n"
                             "end\n") != 0)
            std::abort();
        size_t settled = 0;
        for (int frame = 1; frame <= 1000; ++frame) {
            lua_getglobal(L, "Churn");
            if (lua_pcall(L, 0, 0, 0) != 0) std::abort();
            rig.Frame();
            if (frame == 100 || frame == 1000) {
                lua_gc(L, LUA_GCCOLLECT, 0);
                if (frame == 100) settled = ResidentBytes();
            }
        }
        const size_t end = ResidentBytes();
        std::printf("%s: %.2fx of the resident size after 100 frames (target <= 1.02)\n",
                    "KVUnitFactory resident size after making and closing 300 timers a frame for 1,000 frames",
                    double(end) / double(settled));
        std::fprintf(stderr, "KVUnitFactory: the churn grew the process by %.2f MB (%d unit slots)\n",
                     (double(end) - double(settled)) / 1e6, rig.factory.GetSlotCount());
    };
    return f;
}

// Units made in the factory's list in order, filed in kvl 0 and tied
// together as the order asks: each figure's units close in list order.
enum class Ties { None, OwnedFirst, OwnedFirstShuffled, ChildrenFirstReversed, ChildrenFirstShuffled };

std::vector<kvl::KVUnit*> MakeTied(kvl::KVUnitFactory& factory, uint32_t count, Ties ties) {
    const int32_t unitClass = factory.FindClassByName("Unit");
    std::vector<kvl::KVUnit*> made;
    // Nameless: a counted name for each would cost more than the unload.
    for (uint32_t i = 0; i < count; ++i) {
        kvl::KVUnit* unit = nullptr;
        if (factory.CreateUnit(unitClass, &unit, kvl::KVCREATE_NO_NAME, 0, 0) != 0 || !unit)
            std::abort();
        made.push_back(unit);
    }
    if (ties == Ties::None) return made;
    // The last unit made is the owner or the parent of all the others.
    kvl::KVUnit* top = made.back();
    std::vector<size_t> order(count - 1);
    std::iota(order.begin(), order.end(), size_t(0));
    if (ties == Ties::ChildrenFirstReversed) std::reverse(order.begin(), order.end());
    if (ties == Ties::OwnedFirstShuffled || ties == Ties::ChildrenFirstShuffled)
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
    const uint64_t ownerId = kvl::KVUnit::kOwnerId;
    for (size_t i : order) {
        if (ties == Ties::ChildrenFirstReversed || ties == Ties::ChildrenFirstShuffled) {
            made[i]->SetParent(top->GetIndex());
        } else {
            kvl::IKVUnitRef* owner = factory.MakeUnitRef(-1, &ownerId);
            owner->SetIndex(top->GetIndex());
            made[i]->SetOwner(owner);
            owner->Release();
        }
    }
    return made;
}

// The best of three unloads of the tied units against the same of as many
// units tied to none.
double TiedUnload(LevelRig& rig, uint32_t count, Ties ties) {
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        MakeTied(rig.factory, count, ties);
        rig.Frame();
        const auto start = std::chrono::steady_clock::now();
        rig.Unload(0);
        rig.Frame();
        best = std::min(best, Since(start));
        if (rig.factory.GetUnitCount() != 0) std::abort();
    }
    return best;
}

void OrderFigure(uint32_t count, const char* countText) {
    LevelRig& rig = kvbench::Lazy<LevelRig, 3>(std::vector<kvtest::Bytes>{});
    const double none = TiedUnload(rig, count, Ties::None);
    const struct {
        Ties ties;
        const char* text;
    } orders[] = {{Ties::OwnedFirst, "owned units before their owner"},
                  {Ties::OwnedFirstShuffled, "owned units shuffled before their owner"},
                  {Ties::ChildrenFirstReversed, "children last to first before their parent"},
                  {Ties::ChildrenFirstShuffled, "children shuffled before their parent"}};
    // A square cost shows as a hundred times and more at these counts; a
    // shuffled order also reaches its units and references in random order
    // (about twice the baseline with no list involved), hence its room.
    for (const auto& order : orders) {
        const double tied = TiedUnload(rig, count, order.ties);
        const bool shuffled = order.ties == Ties::OwnedFirstShuffled || order.ties == Ties::ChildrenFirstShuffled;
        std::printf("KVUnitFactory unloading %s units, %s: %.2fx of unloading as many units tied to none "
                    "(target <= %s)\n",
                    countText, order.text, tied / none, shuffled ? "4.00" : "3.00");
        std::fprintf(stderr, "KVUnitFactory: %s units, %s, unloaded in %.3f s (%.3f s tied to none)\n", countText,
                     order.text, tied, none);
    }
}

kvbench::Figure Order60kFigure() {
    kvbench::Figure f;
    f.name = "KVUnitFactory unloading 60,000 owned units or children before their owner or parent";
    f.run = [] { OrderFigure(60000, "60,000"); };
    return f;
}

kvbench::Figure Order100kFigure() {
    kvbench::Figure f;
    f.name = "KVUnitFactory unloading 100,000 owned units or children before their owner or parent";
    f.run = [] { OrderFigure(100000, "100,000"); };
    return f;
}

} // namespace

KV_BENCH_FIGURE(Unload60kFigure);
KV_BENCH_FIGURE(Unload100kFigure);
KV_BENCH_FIGURE(RestartFigure);
KV_BENCH_FIGURE(ChurnFigure);
KV_BENCH_FIGURE(Order60kFigure);
KV_BENCH_FIGURE(Order100kFigure);

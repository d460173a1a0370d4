/*
 * Builds a game directory for a test, starts the real application on it and drives it frame by
 * frame. The constructor clears the shared log, record and script-error lists and queues config
 * lines. WriteGame turns the queued config, the pak list, the properties and the classes into
 * files, once. Start puts the platform's module creators, then RigModule, then the test's modules
 * in place before InitApplication, so that RigModule's phase 0 can hook the script binding and the
 * log. Step, the input helpers and the readers then work on the singletons the application made.
 * The destructor shuts the application down only if Start ran, and puts the creators and the
 * screen size back.
 */
#include "KVGameRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "KVChunkWriter.h"
#include "KVGLDeviceTest.h"
#include "KVSDLEvents.h"
#include "KVTestCoreHost.h"
#include "KVTestScriptRun.h"
#include "KVLua/KVLua.h"
#include "kernel/IKVLog.h"
#include "kernel/KVApplication.h"
#include "kernel/KVCore.h"
#include "kernel/KVModules.h"
#include "kernel/KVPath.h"
#include "kernel/KVPlatformCreators.h"
#include "media/KVVideoPlayer.h"
#include "platform/PDL.h"
#include "units/KVUnit.h"
#include "units/KVUnitFactory.h"

namespace kvtest {

namespace {

// The constructor stores boolean 0 under this id in every project's properties.
constexpr uint64_t kNeedSoundDevice = 0x001D90A67E3277C9ull;

// Kept at file scope so that the plain-function callback RecordLog can reach it. Every rig shares
// it, which is why the constructor clears it.
std::vector<std::string> g_log;

// A null text is stored as an empty line, so the log keeps one entry per call. The two integer
// arguments are ignored.
void RecordLog(const char* text, int32_t, int32_t) { g_log.push_back(text ? text : ""); }

// Registered with the platform's modules: in its phase 0, right after the
// binding's, it hands the test's script library and error hook over, and
// takes the log.
class RigModule : public kvl::IKVModuleExt {
public:
    static kvl::IKVModuleExt* Create(const kvl::KVModuleCreateInfo*) { return new RigModule; }
    // Offers no interface: for any id it clears `out` and returns 2.
    int32_t QueryInterface(const kvl::KVInterfaceId&, void** out) override {
        if (out) *out = nullptr;
        return 2;
    }
    // Only phase 0 does work. Every later phase returns KV_OK and touches nothing.
    int32_t Init(int32_t phase) override {
        if (phase != 0) return kvl::KV_OK;
        // With no binding instance, neither the error hook nor the TestRecorder library is
        // installed, so Records and ScriptErrors stay empty.
        if (kvl::KVLua* lua = kvl::KVLua::Instance()) {
            lua->SetErrorHook(RecordScriptError);
            lua->RegisterLibrary("TestRecorder", KVTestCoreHost::RecorderLibrary());
        }
        if (kvl::IKVLog* log = kvl::GetLog()) log->SetCallback(&RecordLog);
        return kvl::KV_OK;
    }
    int32_t Release(int32_t) override { return kvl::KV_OK; }
    uint64_t GetId() override { return 0x0010735100000003ull; }
    int32_t GetPriority() override { return 0; }
};

// A function-local static, so the vector outlives Start. SetPlatformCreatorsForTest keeps its
// address, which stays valid until the destructor sets the pointer back to null.
std::vector<kvl::KVModuleCreator>& Creators() {
    static std::vector<kvl::KVModuleCreator> creators;
    return creators;
}

} // namespace

// Delegates with the default Options: a 64x48 screen, 20 ms frames, dummy drivers and project
// version 0x10006.
KVGameRig::KVGameRig() : KVGameRig(Options()) {}

// m_directory and m_root read m_dir, which is declared before them in the class and so is
// constructed first.
KVGameRig::KVGameRig(const Options& options)
    : m_options(options),
      m_directory(m_dir.Path()),
      m_root(m_dir.Path() + "/assets/"),
      m_project(options.projectVersion, kProjectId),
      m_properties(options.projectVersion) {
    // These lists are shared by every rig. Clearing them here makes Log, Records and ScriptErrors
    // cover only this rig.
    g_log.clear();
    KVTestCoreHost::Records().clear();
    kvtest::ScriptErrors().clear();
    // A placeholder file, so that assets/script/ exists even when the test writes no script.
    m_dir.WriteFile("assets/script/.keep", "");
    m_properties.AddBoolean(kNeedSoundDevice, 0);
    // Ties the game's fixed step to options.frameMs, so that Seconds() agrees with the game's
    // clock. With the default of 20 ms, the line is FIXED_DT=20 and 50 frames make 1.0 s.
    Config("General", "FIXED_DT=" + std::to_string(options.frameMs));
    Config("Script", "LogOnDisk=1");
}

// m_started is already set when InitApplication fails, so a failed start is shut down too.
// Clearing the override lets a later application start use the real creators again.
KVGameRig::~KVGameRig() {
    if (m_started) kvl::ShutdownApplication();
    kvl::SetPlatformCreatorsForTest(nullptr);
    kvl::PDLSetScreenSize(1024, 768);
}

void KVGameRig::WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    m_dir.WriteFile("assets/" + relative, std::string(bytes.begin(), bytes.end()));
}

void KVGameRig::WriteText(const std::string& relative, const std::string& text) const {
    m_dir.WriteFile("assets/" + relative, text);
}

std::string KVGameRig::ReadText(const std::string& relative) const { return m_dir.ReadFile("assets/" + relative); }

void KVGameRig::WriteScript(const std::string& relative, const std::string& content) const {
    m_dir.WriteFile("assets/script/" + relative, content);
}

// The group holds only this kvl's index. The first scene gets 0, the second 1, and so on, which
// matches the returned value.
int32_t KVGameRig::AddScene(const std::string& path, const std::vector<uint8_t>& bytes, bool atStart) {
    WriteFile(path, bytes);
    m_project.AddKvl(path).AddGroup(path, {uint32_t(m_kvls)}, atStart);
    return m_kvls++;
}

// The pak's bytes are written at once; its descriptor entry is written only by WriteGame. The
// entry's last field is left empty.
void KVGameRig::AddPak(const std::string& name, KVPakWriter files, bool compressed, bool withProject) {
    const std::string bytes = files.Build(compressed);
    m_dir.WriteFile("assets/paks/" + name + ".kvpak", bytes);
    m_paks.push_back({name, withProject, compressed, ""});
}

void KVGameRig::Config(const std::string& section, const std::string& line) { m_config.emplace_back(section, line); }

// The m_written guard lets Start call this after a test has already written the game itself.
// Config lines added after the first call are never written.
void KVGameRig::WriteGame() {
    if (m_written) return;
    m_written = true;
    std::ostringstream ini;
    ini << "[STARTUP]\nKVPROJ=game.kvproj\n";
    std::vector<std::string> sections;
    // Sections come out in the order of their first line, and lines keep their order within a
    // section. For example, General, Script, General gives [General] with both of its lines, then
    // [Script].
    for (const auto& entry : m_config)
        if (std::find(sections.begin(), sections.end(), entry.first) == sections.end()) sections.push_back(entry.first);
    for (const std::string& section : sections) {
        ini << "[" << section << "]\n";
        for (const auto& entry : m_config)
            if (entry.first == section) ini << entry.second << "\n";
    }
    WriteText("config.ini", ini.str());
    // No descriptor is written when the test added no pak.
    if (!m_paks.empty()) WriteText("paks/paks.kvpakdesc", BuildPakDescriptor(m_paks));
    m_project.Append(m_properties.Build());
    // The class table is built with m_project passed in, after the properties block has been
    // appended.
    m_project.Append(m_classes.Build(m_project));
    // EXPECT rather than ASSERT: a failed write marks the test as failed, but Start still goes on.
    EXPECT_TRUE(m_project.WriteTo(m_root + "game.kvproj"));
}

bool KVGameRig::Start() {
    WriteGame();
    // Set before InitApplication, because SDL reads these when it starts. The overwrite flag 1
    // replaces any value the environment already has.
    setenv("SDL_VIDEODRIVER", m_options.videoDriver.c_str(), 1);
    setenv("SDL_AUDIODRIVER", m_options.audioDriver.c_str(), 1);
    kvl::PDLSetScreenSize(m_options.width, m_options.height);
    // Assigning here drops the creators an earlier Start left. The order is the platform's, then
    // RigModule, then the test's.
    Creators() = kvl::PlatformCreators();
    Creators().push_back(&RigModule::Create);
    Creators().insert(Creators().end(), m_modules.begin(), m_modules.end());
    kvl::SetPlatformCreatorsForTest(&Creators());
    m_started = true;
    const bool loaded = kvl::InitApplication() != 0;
    KeepGLDriverLoaded();
    return loaded;
}

// The core is looked up for every frame. If there is none, stepping stops early, and the frames
// not run are not counted.
void KVGameRig::Step(int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        kvl::KVCore* core = kvl::KVCore::Instance();
        if (!core) return;
        // The flag the core's step may clear is never read, so the rig always runs the frames it
        // was asked for.
        uint8_t keepRunning = 1;
        core->Step(&keepRunning);
        // As the program's loop: nothing is drawn while a full-screen movie
        // has the screen.
        kvl::KVVideoPlayer* video = kvl::KVVideoPlayer::Instance();
        if (!(video && video->IsPlaying())) core->Render();
        // Counts every frame, whether or not it was rendered.
        ++m_frames;
    }
}

// done() is checked before each frame and once after the last frame. With maxFrames 0 it is only
// checked; with maxFrames 3, at most 3 frames run and done() is called up to 4 times.
bool KVGameRig::StepUntil(const std::function<bool()>& done, int32_t maxFrames) {
    for (int32_t i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        Step();
    }
    return done();
}

bool KVGameRig::StepUntilPaced(const std::function<bool()>& done, int32_t maxFrames) {
    const auto begin = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        Step();
        // Each deadline is measured from `begin`, so a slow frame is caught up by shorter sleeps
        // later on. With 20 ms frames, the frame with i=2 sleeps until begin+60 ms; once a
        // deadline has passed, sleep_until returns at once.
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(int64_t(m_options.frameMs) * (i + 1)));
    }
    return done();
}

void KVGameRig::PointerMove(int32_t x, int32_t y) {
    PushSDLEvent(SDLMotion(x, y));
    PumpSDLEvents();
}

void KVGameRig::PointerButton(bool down, int32_t x, int32_t y, uint8_t button) {
    PushSDLEvent(SDLButton(down, x, y, button));
    PumpSDLEvents();
}

void KVGameRig::Key(bool down, uint8_t scancode, int32_t symbol, uint16_t unicode) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    // The event was zeroed first, so every field not set here is 0. The symbol is cast to SDLKey.
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDLKey(symbol);
    event.key.keysym.unicode = unicode;
    PushSDLEvent(event);
    PumpSDLEvents();
}

// Takes two frames: the first step sees the press and the second sees the release.
void KVGameRig::Click(int32_t x, int32_t y, uint8_t button) {
    PointerMove(x, y);
    PointerButton(true, x, y, button);
    Step();
    PointerButton(false, x, y, button);
    Step();
}

std::string KVGameRig::ClickedBy(int32_t x, int32_t y, const std::string& separator) {
    // Cleared first, so only this click's records are joined. Sorting makes the result independent
    // of delivery order; {"b","a"} with "," gives "a,b".
    Records().clear();
    Click(x, y);
    std::vector<std::string> who = Records();
    std::sort(who.begin(), who.end());
    std::string out;
    for (const std::string& w : who) out += (out.empty() ? "" : separator) + w;
    return out;
}

void KVGameRig::Focus(bool gain) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_ACTIVEEVENT;
    event.active.gain = gain ? 1 : 0;
    event.active.state = SDL_APPINPUTFOCUS | SDL_APPACTIVE;
    PushSDLEvent(event);
    // Hands the event over through DispatchEvents, not PumpSDLEvents.
    DispatchEvents();
}

void KVGameRig::DispatchEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) kvl::DispatchEvent(event);
}

std::vector<std::string>& KVGameRig::Records() { return KVTestCoreHost::Records(); }

const std::vector<std::string>& KVGameRig::Log() const { return g_log; }

size_t KVGameRig::CountLog(const std::string& part) const {
    size_t n = 0;
    // Counts lines, not occurrences: a line holding the text twice adds 1.
    for (const std::string& line : g_log) n += line.find(part) != std::string::npos;
    return n;
}

const std::vector<std::string>& KVGameRig::ScriptErrors() const { return kvtest::ScriptErrors(); }

std::vector<uint32_t> KVGameRig::Screen() { return ReadScreenPixels(m_options.width, m_options.height); }

uint32_t KVGameRig::Pixel(int32_t x, int32_t y) {
    // Any point off the screen the options describe gives 0 without reading the pixels.
    if (x < 0 || y < 0 || x >= m_options.width || y >= m_options.height) return 0u;
    return ReadScreenPixel(x, y, m_options.height);
}

kvl::KVUnit* KVGameRig::Find(const std::string& name) {
    kvl::KVUnitFactory* factory = kvl::KVUnitFactory::Instance();
    kvl::IKVUnit* unit = nullptr;
    // Null when there is no factory, when the lookup returns nonzero, or when it yields no unit.
    if (!factory || factory->FindUnitByName(name, nullptr, &unit) != 0 || !unit) return nullptr;
    return unit->GetUnit();
}

void KVGameRig::Run(const std::string& code) {
    std::string error;
    kvl::KVLua* lua = kvl::KVLua::Instance();
    // ASSERT_NE can return only from a void function. On null it fails the test and leaves Run.
    ASSERT_NE(lua, nullptr);
    EXPECT_TRUE(RunChunk(lua->GetState(), code, &error)) << error;
}

std::string KVGameRig::Eval(const std::string& expression) {
    std::string error;
    kvl::KVLua* lua = kvl::KVLua::Instance();
    // ADD_FAILURE is used here because ASSERT cannot return a string. The caller gets "" when
    // there is no binding.
    if (!lua) {
        ADD_FAILURE() << "no script binding";
        return std::string();
    }
    std::vector<std::string> values = EvaluateChunk(lua->GetState(), expression, &error);
    // An error is reported, but the first value, if there is one, is still returned.
    EXPECT_TRUE(error.empty()) << error;
    return values.empty() ? "nil" : values[0];
}

} // namespace kvtest

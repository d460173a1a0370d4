/*
 * Runs the program from start to exit. InitApplication brings up SDL and the device library,
 * starts the core in stages around module registration, then creates the video player and loads
 * the project. RunMainLoop steps and renders the core and passes each polled SDL event through
 * DispatchEvent until something asks to stop. ShutdownApplication then tears things down.
 * RunApplication chains the three and turns a failed start, or a load failure recorded later, into
 * exit status 1.
 */
#include "KVApplication.h"

#include <SDL.h>

#include <vector>

#include "../KVLua/KVLua.h"
#include "../media/KVVideoPlayer.h"
#include "../platform/KVWindowColours.h"
#include "../platform/PDL.h"
#include "IKVThreadFactory.h"
#include "KVCore.h"
#include "KVModules.h"
#include "KVPlatformCreators.h"
#include "KVQuitSignals.h"

namespace kvl {
namespace {

constexpr uint32_t kSdlInitFlags = 0x100031;  // timer, audio, video, no parachute
constexpr uint8_t kSdlActiveEvent = 1;
constexpr uint8_t kSdlKeyDown = 2;
constexpr uint8_t kSdlQuit = 12;
constexpr int kEscapeKey = 27;

// Null means the built-in PlatformCreators list is used; only SetPlatformCreatorsForTest changes
// it.
std::vector<KVModuleCreator>* g_creatorOverride = nullptr;

void HandToInput(const SDL_Event& event) {
    // With no handler registered the event skips input, but DispatchEvent still acts on focus,
    // Escape and quit.
    if (KVSDLInputHandler handler = GetSDLInputHandler()) handler(&event);
}

} // namespace

void SetPlatformCreatorsForTest(std::vector<KVModuleCreator>* creators) { g_creatorOverride = creators; }

int32_t RegisterPlatformModules() {
    KVModules* modules = KVModules::Instance();
    // Without a module registry nothing is registered, yet start-up carries on as if it succeeded.
    if (!modules) return KV_OK;
    const std::vector<KVModuleCreator>& creators =
        g_creatorOverride ? *g_creatorOverride : PlatformCreators();
    for (KVModuleCreator creator : creators) modules->RegisterModule(creator);
    return KV_OK;
}

int32_t InitApplication() {
    InstallQuitSignalHandlers();
    IgnoreWriteFailureSignals();
    ChooseDisplayVisual();
    SDL_Init(kSdlInitFlags);
    PDL_Init(0);
    KVCore* core = KVCore::Instance(false);
    core->Init(0);
    // The extension creators are registered between stage 0 and stage 1 of the core's Init.
    RegisterPlatformModules();
    core->Init(1);
    // A player is created only when none exists; whichever instance there is then gets Init.
    if (!KVVideoPlayer::Instance()) new KVVideoPlayer();
    KVVideoPlayer::Instance()->Init();
    // A failed load returns before SetActive, so the core is never activated and RunApplication
    // skips the loop.
    if (core->LoadProject("") != KV_OK) return 0;
    core->SetActive(1);
    return 1;
}

void RunMainLoop() {
    SDL_Event event;
    uint8_t keepRunning = 1;
    for (;;) {
        KVCore* core = KVCore::Instance();
        if (!core || QuitSignalled()) return;
        core->Step(&keepRunning);
        if (!keepRunning) return;
        KVVideoPlayer* video = KVVideoPlayer::Instance();
        // While a video plays the core is not rendered, and the thread sleeps instead.
        if (video && video->IsPlaying()) {
            if (IKVThreadFactory* threads = GetThreadFactory()) threads->Sleep(0.2f);
        } else {
            core->Render();
        }
        // Drains every pending event, stopping as soon as one ends the loop or a step or signal
        // asked to stop.
        while (keepRunning && !QuitSignalled() && SDL_PollEvent(&event))
            if (!DispatchEvent(event)) return;
        if (!keepRunning) return;
    }
}

bool DispatchEvent(const SDL_Event& event) {
    KVCore* core = KVCore::Instance();
    // With no core the event is dropped; only quit ends the loop.
    if (!core) return event.type != kSdlQuit;
    if (core->IsLoading()) {
        // While a project loads only quit is honoured.
        return event.type != kSdlQuit;
    }
    HandToInput(event);
    if (KVVideoPlayer* video = KVVideoPlayer::Instance()) video->HandleEvent(&event);
    switch (event.type) {
    case kSdlActiveEvent:
        // A gain maps to 1 (the state InitApplication sets at start), a loss to 2.
        core->SetActive(event.active.gain ? 1 : 2);
        return true;
    case kSdlKeyDown:
        // Escape is tested only here, past the loading check, so pressing it while a project loads
        // does not end the loop.
        return event.key.keysym.sym != kEscapeKey;
    case kSdlQuit:
        return false;
    default:
        return true;
    }
}

void ShutdownApplication() {
    // The scripts of the shutdown run as on any quit.
    KVLua::EndScriptInterrupt();
    // The video player and core are torn down only when a core exists; PDL and SDL always quit.
    if (KVCore::Instance()) {
        if (KVVideoPlayer* video = KVVideoPlayer::Instance()) {
            video->OnExit();
            delete video;
        }
        KVCore::ShutdownCore();
    }
    PDL_Quit();
    SDL_Quit();
}

int RunApplication() {
    // A start that failed is not reported as success to whatever started
    // the program: no project, an unreadable one, or one whose units could
    // not be read.
    int status = 0;
    if (InitApplication())
        RunMainLoop();
    else
        status = 1;
    if (KVCore* core = KVCore::Instance())
        if (core->GetLoadError() & 4u) status = 1;
    ShutdownApplication();
    return status;
}

} // namespace kvl

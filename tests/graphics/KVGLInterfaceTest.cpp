// The device's extension module inside a real core: the device made in
// phase 1 and handed out under three ids, the two properties, the end of the
// device, and project loading that now finds a graphic device.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/KVGLInterface.h"
#include "graphics/KVGLRender.h"
#include "kernel/IKVLog.h"
#include "kernel/IKVProperties.h"
#include "kernel/KVCore.h"
#include "kernel/KVModules.h"
#include "platform/KVEGLScreen.h"
#include "platform/PDL.h"
#include "support/KVProjectFileWriter.h"
#include "support/KVPropertiesBlockWriter.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVTestSupport.h"
#include "units/KVUnitFactory.h"

using namespace kvl;

namespace {

// Collects the text of each error-level log line; SetUp empties it before every test. Ask also
// points the out pointer at it beforehand, so a null result shows that QueryInterface wrote null
// rather than leaving the pointer untouched.
std::vector<std::string> g_errors;
void RecordLog(const char* text, int32_t level, int32_t) {
    if (level == KVLOG_ERROR) g_errors.push_back(text);
}

class KVGLInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_errors.clear();
        // The dummy driver must be chosen before SDL_Init so video starts with no display
        // attached.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    }
    void TearDown() override {
        // Shuts down only a core a test actually made. The screen size goes back to 1024 x 768
        // because WithoutAScreenThereIsNoDevice sets it to 0 x 0, which would otherwise leave
        // later tests with no device.
        if (KVCore::Instance()) KVCore::ShutdownCore();
        PDLSetScreenSize(1024, 768);
        SDL_Quit();
    }
    // A core through phase 1 with the device's creator registered.
    KVCore* StartCore() {
        // The order matters. The log callback is set after phase 0 so later errors reach g_errors.
        // The creator is registered before phase 1, the phase the device is made in.
        KVCore* core = KVCore::Instance(false);
        core->Init(0);
        GetLog()->SetCallback(&RecordLog);
        KVModules::Instance()->RegisterModule(&CreateGLInterface);
        core->Init(1);
        return core;
    }
    // Returns whatever pointer the core wrote and puts the status in *result. The tests expect 0
    // when a device answers and 2 when none does.
    static void* Ask(const KVInterfaceId& id, int32_t* result) {
        void* out = &g_errors;
        *result = KVCore::Instance()->QueryInterface(id, &out);
        return out;
    }

    kvtest::TempWorkDir dir;
};

TEST_F(KVGLInterfaceTest, DeviceMadeInPhaseOneAnswersThreeIdsAsOneObject) {
    StartCore();
    KVGLInterface* module = KVGLInterface::Instance();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetId(), 0x0064947a6c3ba6f8ull);
    EXPECT_EQ(module->GetPriority(), 1);
    EXPECT_NE(module->GetCriticalSection(), nullptr);
    KVGLRender* device = module->GetDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(ScreenIsOpen());
    EXPECT_FALSE(ScreenIsWindow());
    int32_t result = -1;
    auto* plain = static_cast<IKVGraphicDevice*>(Ask(IID_IKVGraphicDevice, &result));
    EXPECT_EQ(result, 0);
    auto* twoD = static_cast<IKVGraphicDevice2D*>(Ask(IID_IKVGraphicDevice2D, &result));
    EXPECT_EQ(result, 0);
    auto* threeD = static_cast<IKVGraphicDevice3D*>(Ask(IID_IKVGraphicDevice3D, &result));
    EXPECT_EQ(result, 0);
    // The three ids yield casts of the one device pointer, so all three interfaces are a single
    // object.
    EXPECT_EQ(plain, static_cast<IKVGraphicDevice*>(device));
    EXPECT_EQ(twoD, static_cast<IKVGraphicDevice2D*>(device));
    EXPECT_EQ(threeD, static_cast<IKVGraphicDevice3D*>(device));
    // The device itself answers no id.
    void* out = &result;
    // Asked directly, the device answers nothing: it returns 2 and clears the out pointer.
    EXPECT_EQ(device->QueryInterface(IID_IKVGraphicDevice, &out), 2);
    EXPECT_EQ(out, nullptr);
    // A second creator call keeps the one module.
    KVModuleCreateInfo info{nullptr, 0};
    // The creator hands back the module that already exists instead of making a second one.
    EXPECT_EQ(CreateGLInterface(&info), module);
}

TEST_F(KVGLInterfaceTest, PropertiesAreDeclaredInPhaseTwoWithTheirDefaults) {
    StartCore();
    KVGLInterface* module = KVGLInterface::Instance();
    // The getters give their defaults before phase 2 has declared anything.
    EXPECT_TRUE(module->GetAutoOrientation());
    EXPECT_FALSE(module->GetForceOpenGL1());
    // Phase 2 declares the two booleans. FindProperty then reaches the module's own storage, which
    // holds the same defaults.
    module->Init(2);
    auto* properties = QueryCoreInterface<IKVProperties>(IID_IKVProperties);
    ASSERT_NE(properties, nullptr);
    PropertyTarget target;
    ASSERT_EQ(properties->FindProperty(0x0066d4137fb9cb40ull, &target), 0);
    EXPECT_EQ(target.type, PROPERTY_BOOLEAN);
    EXPECT_EQ(*static_cast<bool*>(target.target), true);
    ASSERT_EQ(properties->FindProperty(0x005efe8a1bb5b51cull, &target), 0);
    EXPECT_EQ(target.type, PROPERTY_BOOLEAN);
    EXPECT_EQ(*static_cast<bool*>(target.target), false);
}

// A device that cannot get a screen is no device: the module keeps running
// and answers none of the three ids. Why is logged as an error once the
// project's log knows whether it writes to the disk (phase 2), once for
// each project.
TEST_F(KVGLInterfaceTest, WithoutAScreenThereIsNoDevice) {
    // A 0 x 0 screen fails to open, so phase 1 makes no device.
    PDLSetScreenSize(0, 0);
    KVCore* core = StartCore();
    KVGLInterface* module = KVGLInterface::Instance();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetDevice(), nullptr);
    EXPECT_FALSE(ScreenIsOpen());
    for (const KVInterfaceId& id : {IID_IKVGraphicDevice, IID_IKVGraphicDevice2D, IID_IKVGraphicDevice3D}) {
        int32_t result = -1;
        EXPECT_EQ(Ask(id, &result), nullptr);
        EXPECT_EQ(result, 2);
    }
    // Phase 1 alone logs nothing.
    EXPECT_TRUE(g_errors.empty());
    for (size_t project = 1; project <= 2; ++project) {
        core->Init(2);
        // Each Init(2) adds the same message once: the first cycle leaves one entry, the second
        // leaves two.
        EXPECT_EQ(g_errors, std::vector<std::string>(project, "Screen: no size (0 x 0)"));
        core->Release(2);
    }
}

TEST_F(KVGLInterfaceTest, ReleasePhaseFourEndsTheDevice) {
    StartCore();
    KVGLInterface* module = KVGLInterface::Instance();
    // Releasing phase 2 keeps the device. Only phase 4 ends it, closes the screen and stops the
    // ids from answering.
    module->Release(2);
    EXPECT_NE(module->GetDevice(), nullptr);
    module->Release(4);
    EXPECT_EQ(module->GetDevice(), nullptr);
    EXPECT_FALSE(ScreenIsOpen());
    int32_t result = -1;
    EXPECT_EQ(Ask(IID_IKVGraphicDevice2D, &result), nullptr);
    EXPECT_EQ(result, 2);
}

TEST_F(KVGLInterfaceTest, ProjectScenesLoadWithTheRealDevice) {
    constexpr uint64_t kProjectId = 0x0011223344556677ull;
    constexpr uint64_t kNeedSoundDevice = 0x001D90A67E3277C9ull;
    // The project's properties block carries one boolean under that id, written as 0.
    kvtest::KVPropertiesBlockWriter properties(0x10005);
    properties.AddBoolean(kNeedSoundDevice, 0);
    kvtest::KVProjectFileWriter project(0x10005, kProjectId);
    project.AddKvl("scenes/a.kvl").AddGroup("start", {0}, true).Append(properties.Build());
    // The project and its scene go under the temp directory's assets, where LoadProject("") is
    // expected to find them.
    ASSERT_TRUE(project.WriteTo(dir.Path() + "/assets/game.kvproj"));
    kvtest::KVSceneUnitsWriter scene;
    scene.AddPlainUnit("Hero", 1);
    ASSERT_TRUE(kvtest::KVChunkWriter::WriteFile(dir.Path() + "/assets/scenes/a.kvl", scene.Scene(0x20004, kProjectId)));

    KVCore* core = StartCore();
    ASSERT_EQ(core->LoadProject(""), 0);
    // With the real device present, the device check gives 1, and the scene's unit Hero exists
    // after the load.
    EXPECT_EQ(core->CheckDevices(), 1);
    IKVUnit* hero = nullptr;
    EXPECT_EQ(KVUnitFactory::Instance()->FindUnitByName("Hero", nullptr, &hero), 0);
    // Every recorded error is scanned, not just the first.
    for (const std::string& error : g_errors) EXPECT_EQ(error.find("Scenes not loaded"), std::string::npos) << error;
}

} // namespace

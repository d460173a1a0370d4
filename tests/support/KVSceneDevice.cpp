/*
 * Implements the screenless recording device and the module that offers a device to the registry.
 * Frame, clear, viewport, mirror-target and line calls are each turned into one text line passed
 * to Note. The registry obtains the module through a static creator that answers whatever module
 * Register placed in a file-level pointer. Mirror targets are counted objects that raise
 * liveTargets when made and lower it when they are destroyed.
 */
#include "KVSceneDevice.h"

#include <cstdio>
#include <string>

#include "KVSceneJournal.h"
#include "kernel/KVModules.h"

namespace kvtest {
namespace {

// Set only while Register runs, so Create answers null whenever the registry calls it at any other
// time.
KVSceneDeviceModule* g_pending = nullptr;

// A render target as the device hands it out: a counted object.
class MirrorTarget : public kvl::KVRefCounted<kvl::IKVUnknownRef> {
public:
    // The counter must outlive every target made with it.
    explicit MirrorTarget(int32_t* live) : m_live(live) { ++*m_live; }

private:
    // Private, so a target can't be deleted directly; the decrement is what lets a test see
    // unreleased targets through liveTargets.
    ~MirrorTarget() override { --*m_live; }
    int32_t* m_live;
};

} // namespace

KVRecordingDevice::KVRecordingDevice() : kvl::KVGLRender(nullptr) {}

KVRecordingDevice::~KVRecordingDevice() = default;

// Clear runs only when EnterFrame succeeds: beginResult 0 notes "begin" then "clear", while
// beginResult 5 notes only "begin failed" and returns 5.
int32_t KVRecordingDevice::BeginFrame(int32_t) {
    const int32_t result = EnterFrame();
    if (result == 0) Clear();
    return result;
}

int32_t KVRecordingDevice::EnterFrame() {
    Note(beginResult == 0 ? "begin" : "begin failed");
    return beginResult;
}

int32_t KVRecordingDevice::EndFrame() {
    Note("end");
    return 0;
}

int32_t KVRecordingDevice::Clear() {
    Note("clear");
    return 0;
}

int32_t KVRecordingDevice::ClearRect(const kvl::KVDeviceRect* r) {
    // A null rect answers 3 and notes nothing; SetViewport answers 1 for the same case.
    if (!r) return 3;
    Note("clear " + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
         std::to_string(r->bottom));
    return 0;
}

int32_t KVRecordingDevice::Present() {
    Note("present");
    return 0;
}

int32_t KVRecordingDevice::SetViewport(const kvl::KVDeviceRect* r) {
    if (!r) return 1;
    m_viewport = *r;
    Note("viewport " + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) +
         "," + std::to_string(r->bottom));
    return 0;
}

int32_t KVRecordingDevice::CreateMirrorTarget(void** out) {
    if (!out) return 1;
    *out = static_cast<kvl::IKVUnknownRef*>(new MirrorTarget(&liveTargets));
    return 0;
}

int32_t KVRecordingDevice::SelectMirrorTarget(void* target) {
    Note(target ? "target mirror" : "target screen");
    return 0;
}

int32_t KVRecordingDevice::ClearMirrorTarget(void* target) {
    Note(target ? "clear mirror" : "clear no target");
    return 0;
}

// Example: (1, 2, 3, 4, 0xFF00FF) is noted as "line2d 1,2 3,4 00FF00FF".
int32_t KVRecordingDevice::DrawLine2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color) {
    char text[96];
    std::snprintf(text, sizeof text, "line2d %d,%d %d,%d %08X", int(x0), int(y0), int(x1), int(y1),
                  unsigned(color));
    Note(text);
    return 0;
}

int32_t KVRecordingDevice::DrawLine3D(const float* line, uint32_t color, int32_t value) {
    // A null line answers 1 and notes nothing.
    if (!line) return 1;
    char text[160];
    std::snprintf(text, sizeof text, "line3d %g,%g,%g %g,%g,%g %08X %d", double(line[0]), double(line[1]),
                  double(line[2]), double(line[3]), double(line[4]), double(line[5]), unsigned(color), int(value));
    Note(text);
    return 0;
}

void KVSceneDeviceModule::Register() {
    g_pending = this;
    kvl::KVModules::Instance()->RegisterModule(&KVSceneDeviceModule::Create);
    g_pending = nullptr;
}

kvl::IKVModuleExt* KVSceneDeviceModule::Create(const kvl::KVModuleCreateInfo*) { return g_pending; }

int32_t KVSceneDeviceModule::QueryInterface(const kvl::KVInterfaceId& id, void** out) {
    // The 2D and base faces are always answered; the 3D face only when the module was made with
    // with3D; anything else clears out and answers KV_NOT_SUPPORTED.
    if (id == kvl::IID_IKVGraphicDevice)
        return kvl::AnswerInterface(static_cast<kvl::IKVGraphicDevice*>(m_device), out);
    if (id == kvl::IID_IKVGraphicDevice2D)
        return kvl::AnswerInterface(static_cast<kvl::IKVGraphicDevice2D*>(m_device), out);
    if (id == kvl::IID_IKVGraphicDevice3D && m_with3D) return kvl::AnswerInterface(m_device, out);
    if (out) *out = nullptr;
    return kvl::KV_NOT_SUPPORTED;
}

} // namespace kvtest

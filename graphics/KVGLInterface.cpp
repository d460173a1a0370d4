/*
 * Manages the OpenGL ES device module's lifecycle. Init phase 0 resets the two properties, phase 1
 * makes the critical section and then the device while holding back the device's log lines, and
 * phase 2 declares the properties and writes the held note and lines to the log. QueryInterface
 * hands out the device only between its making and EndDevice, which runs in Release phase 4 and in
 * the destructor.
 */
#include "KVGLInterface.h"

#include "../kernel/IKVLog.h"
#include "../kernel/IKVProperties.h"
#include "../kernel/IKVThreadFactory.h"
#include "../platform/KVEGLScreen.h"
#include "KVGLwebOSRender.h"

namespace kvl {
namespace {

constexpr uint64_t kAutoOrientationId = 0x0066d4137fb9cb40ull;
constexpr uint64_t kForceOpenGL1Id = 0x005efe8a1bb5b51cull;

// Yields null when there is no host or the query fails, so callers need only one null test.
template <class T>
T* Ask(IKVUnknown* host, const KVInterfaceId& id) {
    void* out = nullptr;
    if (!host || host->QueryInterface(id, &out) != KV_OK) return nullptr;
    return static_cast<T*>(out);
}

} // namespace

KVGLInterface::KVGLInterface() = default;

// The device was made with m_section, so it is ended before the section is released.
KVGLInterface::~KVGLInterface() {
    EndDevice();
    if (m_section) m_section->Release();
}

// Without a device, every id, including the three device ids, gets null and KV_NOT_SUPPORTED.
int32_t KVGLInterface::QueryInterface(const KVInterfaceId& id, void** out) {
    if (m_device) {
        if (id == IID_IKVGraphicDevice) return AnswerInterface(static_cast<IKVGraphicDevice*>(m_device), out);
        if (id == IID_IKVGraphicDevice2D) return AnswerInterface(static_cast<IKVGraphicDevice2D*>(m_device), out);
        if (id == IID_IKVGraphicDevice3D) return AnswerInterface(static_cast<IKVGraphicDevice3D*>(m_device), out);
    }
    if (out) *out = nullptr;
    return KV_NOT_SUPPORTED;
}

KVGLRender* KVGLInterface::MakeDevice(int32_t version) {
    if (version != 2) return nullptr;
    KVGLRender* device = new KVGLwebOSRender(m_section);
    // A device whose InitDevice fails is shut down and deleted here, so the caller sees only null.
    if (device->InitDevice() != 0) {
        device->ShutdownDevice();
        delete device;
        return nullptr;
    }
    return device;
}

void KVGLInterface::EndDevice() {
    if (!m_device) return;
    m_device->ShutdownDevice();
    delete m_device;
    m_device = nullptr;
}

int32_t KVGLInterface::Init(int32_t phase) {
    switch (phase) {
    case 0:
        m_autoOrientation = true;
        m_forceOpenGL1 = false;
        break;
    case 1:
        if (!m_section) {
            // The section comes before the device, which takes it at construction; without a
            // thread factory the device gets null and locks nothing.
            if (IKVThreadFactory* threads = Ask<IKVThreadFactory>(m_core, IID_IKVThreadFactory))
                m_section = threads->CreateCriticalSection();
        }
        if (!m_device) {
            // Between the two HoldLogLines calls, LogError appends here instead of logging.
            // Clearing first keeps an earlier attempt's lines from repeating, and the null reset
            // sends later errors to the log.
            m_heldLines.clear();
            KVGLRender::HoldLogLines(&m_heldLines);
            m_device = MakeDevice(m_forceOpenGL1 ? 1 : 2);
            if (!m_device && !m_forceOpenGL1) m_device = MakeDevice(1);
            KVGLRender::HoldLogLines(nullptr);
            m_screenNote = ScreenNote();
        }
        break;
    case 2:
        if (IKVProperties* properties = Ask<IKVProperties>(m_core, IID_IKVProperties)) {
            properties->DeclareProperty(DescribeProperty(&m_autoOrientation, PROPERTY_BOOLEAN, "AutoOrientation",
                                                         "AutoOrientation", "Viewport", kAutoOrientationId));
            properties->DeclareProperty(DescribeProperty(&m_forceOpenGL1, PROPERTY_BOOLEAN, "ForceOpenGL1",
                                                         "ForceOpenGL1", "Viewport", kForceOpenGL1Id));
        }
        // What the screen said about the display, and the device about
        // itself, as the device was made: only now does the log know whether
        // it writes to the disk, and each project's log starts afresh.
        if (IKVLog* log = GetLog()) {
            // The same note is logged as a warning when a device was made, and as an error when
            // none exists.
            if (!m_screenNote.empty()) log->WriteStringLevel(m_screenNote, m_device ? KVLOG_WARNING : KVLOG_ERROR);
            for (const std::string& line : m_heldLines) log->WriteStringLevel(line, KVLOG_INFO);
        }
        break;
    default:
        break;
    }
    return KV_OK;
}

int32_t KVGLInterface::Release(int32_t phase) {
    // Only phase 4 ends the device; every other phase leaves it alone.
    if (phase == 4) EndDevice();
    return KV_OK;
}

IKVModuleExt* CreateGLInterface(const KVModuleCreateInfo* info) {
    KVGLInterface* module = KVGLInterface::Instance();
    // Later calls reuse the existing instance and only refresh its host record.
    if (!module) module = new KVGLInterface();
    if (info) module->SetHost(info->core, info->reserved);
    return module;
}

} // namespace kvl

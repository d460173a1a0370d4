/*
 * Implements the "Display2D" unit, the base of units drawn in 2D. Init creates the shader
 * parameter list and the "RenderTarget" reference. Close and the destructor give them back. The
 * "PixelShader" attribute's change hook reaches ReloadPixelShader through the IKVUnitDisplay2D
 * interface. Draw sends the drawing to the referenced render-target unit or to the screen, and
 * ApplyWindow sets the scissor from the effective window.
 */
#include "KVUnitDisplay2D.h"

#include "../kernel/KVCore.h"
#include "IKVShaderProgram.h"
#include "IKVUnitRef.h"
#include "IKVUnitRenderTarget.h"
#include "KVAttributeRows.h"
#include "KVShaderParams.h"
#include "KVUnitFactory.h"

namespace kvl {

namespace {

// The unit is reached through its interface, so a unit of a derived class that lacks
// IKVUnitDisplay2D is left untouched.
void PixelShaderChanged(void* target) {
    auto* unit = static_cast<KVUnit*>(target);
    void* face = nullptr;
    if (unit->QueryInterface(IID_IKVUnitDisplay2D, &face) == KV_OK && face)
        static_cast<IKVUnitDisplay2D*>(face)->ReloadPixelShader();
}

} // namespace

KVUnitDisplay2D::~KVUnitDisplay2D() {
    // A unit deleted without closing still lets go of what it holds.
    ReleaseShader();
    if (m_renderTarget) m_renderTarget->Release();
    FreeShaderParamList(m_shaderParams);
}

int32_t KVUnitDisplay2D::QueryInterface(const KVInterfaceId& id, void** out) {
    if (id == IID_IKVUnitDisplay2D) return AnswerInterface(static_cast<IKVUnitDisplay2D*>(this), out);
    return KVUnit2D::QueryInterface(id, out);
}

void KVUnitDisplay2D::Init() {
    KVUnit2D::Init();
    // Drops any shader left from an earlier run, so a unit starts with none; one is loaded only by
    // ReloadPixelShader.
    ReleaseShader();
    if (!m_shaderParams) m_shaderParams = NewShaderParamList(&m_shaderProgram);
    KVUnitFactory* factory = KVUnitFactory::Instance();
    // Made once per unit, bound to this unit's index and the RenderTarget attribute id; with no
    // factory the unit has no reference.
    if (factory && !m_renderTarget) m_renderTarget = factory->MakeUnitRef(GetIndex(), &kRenderTargetId);
}

void KVUnitDisplay2D::Close() {
    if (m_renderTarget) m_renderTarget->Release();
    // Members are nulled after release, so the destructor, which releases the same members, finds
    // nothing left to release twice.
    m_renderTarget = nullptr;
    ReleaseShader();
    FreeShaderParamList(m_shaderParams);
    m_shaderParams = nullptr;
    KVUnit2D::Close();
}

void KVUnitDisplay2D::ReleaseShader() {
    if (m_pixelShader) m_pixelShader->Release();
    m_pixelShader = nullptr;
    // The program face is only cleared, not released, together with the shader it was loaded with.
    m_shaderProgram = nullptr;
}

void KVUnitDisplay2D::SelectTarget(IKVUnitRef* renderTarget) {
    // Most units name no target: the factory is asked only when one does.
    const int32_t index =
        renderTarget && KVUnitRef::AnyAimed(KVUnitRef::kRenderTargets) ? renderTarget->GetIndex() : -1;
    // Control falls through to the screen (a null target) in three cases: no reference, no
    // reference aimed at any render target, or a named unit that lacks IKVUnitRenderTarget.
    if (index != -1) {
        KVUnitFactory* factory = KVUnitFactory::Instance();
        IKVUnit* target = factory ? factory->GetUnit(index) : nullptr;
        void* face = nullptr;
        if (target && target->QueryInterface(IID_IKVUnitRenderTarget, &face) == KV_OK && face) {
            static_cast<IKVUnitRenderTarget*>(face)->SelectAsTarget();
            return;
        }
    }
    if (IKVGraphic* graphic = GetGraphicModule()) graphic->SetRenderTarget(nullptr);
}

void KVUnitDisplay2D::Draw() {
    KVUnit::Draw();
    // The target is chosen after the base draw and before anything a derived Draw emits, so all of
    // that drawing lands there.
    SelectTarget(m_renderTarget);
}

void KVUnitDisplay2D::ReloadPixelShader() {
    ReleaseShader();
    // Parameters are reloaded from the path before the shader object is loaded with them;
    // LoadShaderObject fills m_shaderProgram.
    ReloadShaderParams(m_shaderParams, m_pixelShaderPath);
    m_pixelShader = LoadShaderObject(m_pixelShaderPath, true, m_shaderParams, &m_shaderProgram);
}

void KVUnitDisplay2D::ApplyWindow(ImageDrawRecord* record) {
    // The record is optional; with none, only the scissor is set.
    if (record) {
        record->sourceLeft = 0.0f;
        record->sourceRight = 0.0f;
    }
    IKVGraphic* graphic = GetGraphicModule();
    if (!graphic) return;
    // An empty effective window clears the scissor rather than clipping everything away.
    graphic->SetScissor(IsNonEmpty(m_effectiveWindow) ? &m_effectiveWindow : nullptr);
}

int32_t KVUnitDisplay2D::RegisterClass() {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    const int32_t classIndex =
        RegisterClassOn(factory, "Display2D", &KVUnitDisplay2D::Create, "Unit2D", kClassId,
                        "Base class for unit classes rendered in 2D");
    if (classIndex < 0) return -1;

    KVUnitDisplay2D probe;
    const uint16_t kStored = AttributeFlags(KVAF_LISTED, KVAF_SCRIPT, KVAF_PERSISTENT);
    // Unlike Unit2D's placement rows, neither row carries KVAF_NO_PASS, and only the shader path
    // has a change hook.
    const KVAttributeRow rows[] = {
        {"PixelShader@Kelvane pixel shader files|*.kvps", KVATTR_PATH, &probe.m_pixelShaderPath, 1, kPixelShaderId,
         kStored, 0, nullptr, PixelShaderChanged, nullptr, "", 0},
        {"RenderTarget", KVATTR_UNIT, &probe.m_renderTarget, 1, kRenderTargetId, kStored, 0, nullptr, nullptr, nullptr,
         "RenderTarget", 0},
    };
    AddAttributeRows(factory, classIndex, &probe, rows, sizeof rows / sizeof rows[0]);
    return classIndex;
}

} // namespace kvl

/*
 * Emits particles taken from a shared pool, ages them, and frees each particle whose own Update
 * returns zero. The particles are drawn through the 3D module's particle renderer with an optional
 * texture that the unit owns. Init sets the defaults and fetches the device and the particle
 * manager. Refresh restarts emission and pre-warm while the unit is enabled, and frees the
 * particles when it is not. Update first runs a pre-warm, calling itself in fixed steps until the
 * start time is covered, then emits at the accumulated rate and ages the live particles kept in
 * m_particles.
 */
#include "KVUnitParticleEmitter.h"

#include <algorithm>
#include <cmath>

#include "../graphics/IKVGraphic.h"
#include "../graphics/KVResourceTexture.h"
#include "../kernel/KVCore.h"
#include "../kernel/KVRandom.h"
#include "../kernel/KVResources.h"
#include "../units/IKVSerialize.h"
#include "../units/KVSceneManager.h"
#include "IKV3D.h"
#include "KV3DParticleManager.h"
#include "KV3DUnitMarker.h"

namespace kvl {

namespace {

// Without a random service this gives 0.5, which makes each spread term below come to zero.
// Particles then take the base direction, position and size.
float Random() {
    KVRandom* random = KVRandom::Instance();
    return random ? random->RandomFloat() : 0.5f;
}

// The emitter's rotation rows applied to p, in place (as the particle
// renderer's TransformPoint applies three rows).
void Rotate(const KV3DVector& angles, float* p) {
    const double sx = std::sin(double(angles.x)), cx = std::cos(double(angles.x));
    const double sy = std::sin(double(angles.y)), cy = std::cos(double(angles.y));
    const double sz = std::sin(double(angles.z)), cz = std::cos(double(angles.z));
    const float rows[3][3] = {
        {float(cy * cz), float(cy * sz), float(-sy)},
        {float(sx * sy * cz - cx * sz), float(cx * cz + sx * sy * sz), float(sx * cy)},
        {float(cx * sy * cz + sx * sz), float(cx * sy * sz - sx * cz), float(cx * cy)},
    };
    const float q[3] = {p[0], p[1], p[2]};
    // p is overwritten row by row, so the rotation reads from the copy q.
    for (int row = 0; row < 3; ++row) p[row] = rows[row][0] * q[0] + rows[row][1] * q[1] + rows[row][2] * q[2];
}

bool InEditor() {
    KVCore* core = KVCore::Instance();
    return core && core->IsEditorMode();
}

} // namespace

KVUnitParticleEmitter::~KVUnitParticleEmitter() {
    FreeAll();
    ReleaseTexture();
}

int32_t KVUnitParticleEmitter::QueryInterface(const KVInterfaceId& id, void** out) {
    if (id == IID_IKVUnitParticleEmitter) return AnswerInterface(static_cast<IKVUnitParticleEmitter*>(this), out);
    return KVUnitDisplay3D::QueryInterface(id, out);
}

void KVUnitParticleEmitter::Init() {
    KVUnitDisplay3D::Init();
    // Particles left from earlier use go back to the pool before the defaults are set.
    FreeAll();
    for (float& v : m_positionDelta) v = 0.0f;
    m_startTime = 0.0f;
    m_autoplay = true;
    m_alphaBlend = false;
    m_lifetime = 1.0f;
    m_partsPerSec = 5.0f;
    m_fadeIn = 0.0f;
    m_fadeOut = 0.0f;
    for (float* v : {m_direction, m_directionDelta, m_gravity})
        for (int c = 0; c < 3; ++c) v[c] = 0.0f;
    m_color = 0xFFFFFFFFu;
    m_finalColor = 0xFFFFFFFFu;
    m_size[0] = m_size[1] = 0.5f;
    for (float* v : {m_sizeDelta, m_sizeChange}) v[0] = v[1] = 0.0f;
    m_accumulator = 0.0f;
    m_prewarmPending = 1;
    m_prewarmRemaining = 0.0f;
    m_emitting = 1;
    m_imagePath.clear();
    ReleaseTexture();
    // The device draws the editor cross. The manager supplies particles, and FreeAll compares it
    // with the live pool.
    m_device = QueryCoreInterface<IKVGraphicDevice3D>(IID_IKVGraphicDevice3D);
    m_manager = QueryCoreInterface<IKVParticleManager>(IID_IKVParticleManager);
    // Without the drawable mark the scene would never draw the particles.
    SetDrawable(true);
}

void KVUnitParticleEmitter::FreeAll() {
    // The particles go back only to a pool that still exists.
    KV3DParticleManager* pool = KV3DParticleManager::Instance();
    // If the pool singleton is gone or is another object, the particles are only dropped from the
    // list and not handed back.
    const bool live = m_manager && pool && static_cast<IKVParticleManager*>(pool) == m_manager;
    for (IKVParticle* particle : m_particles)
        if (live) m_manager->FreeParticle(particle);
    m_particles.clear();
}

void KVUnitParticleEmitter::ReleaseTexture() {
    if (!m_texture) return;
    // m_texture is cleared before Release, so it never names a released texture.
    IKVResourceTexture* texture = m_texture;
    m_texture = nullptr;
    texture->Release();
}

void KVUnitParticleEmitter::Close() {
    FreeAll();
    ReleaseTexture();
    KVUnitDisplay3D::Close();
}

void KVUnitParticleEmitter::Refresh() {
    KVUnitDisplay3D::Refresh();
    if (IsEnabled()) {
        // While enabled, emission follows autoplay, and the pre-warm and the fractional particle
        // count start over.
        m_emitting = m_autoplay ? 1 : 0;
        m_prewarmPending = 1;
        m_accumulator = 0.0f;
    } else {
        FreeAll();
    }
}

int32_t KVUnitParticleEmitter::StartEmission() {
    m_emitting = 1;
    return KV_OK;
}

int32_t KVUnitParticleEmitter::StopEmission() {
    m_emitting = 0;
    return KV_OK;
}

// dt is ignored, so gravity is constant.
const float* KVUnitParticleEmitter::GetGravity(float dt) {
    (void)dt;
    return m_gravity;
}

bool KVUnitParticleEmitter::Stopped(const KVUnitWatch& watch) { return watch.Gone() || !IsEnabled(); }

void KVUnitParticleEmitter::Update(float dt) {
    if (m_prewarmPending && m_emitting) {
        m_prewarmPending = 0;
        // A start time beyond the limit (or not a number) runs no longer
        // than the limit.
        m_prewarmRemaining = std::min(m_startTime, kPrewarmLimit);
        // Each step is a whole update, script event included: after any of
        // them the unit may have gone (closed, even while this call holds
        // it) or been switched off, and then it runs no further step; one
        // restarted (off and on again) pre-warms afresh at its next update.
        KVUnitWatch watch(this);
        // For example, with a step of 1.0 and 2.5 remaining, Update(1) runs twice and then
        // Update(0.5). Remainders at or under 0.0001 are skipped. The inner calls skip pre-warm
        // because m_prewarmPending is already 0. A step that re-arms it, as Refresh does, stops
        // the loop.
        while (m_prewarmRemaining > 0.0001f) {
            while (m_prewarmRemaining > kPrewarmStep) {
                Update(kPrewarmStep);
                if (Stopped(watch) || m_prewarmPending) return;
                m_prewarmRemaining -= kPrewarmStep;
            }
            if (m_prewarmRemaining > 0.0001f) {
                Update(m_prewarmRemaining);
                if (Stopped(watch) || m_prewarmPending) return;
                m_prewarmRemaining = 0.0f;
            }
        }
    }
    // The watch is taken before the base Update, since a script event there can close or disable
    // the unit.
    KVUnitWatch watch(this);
    KVUnitDisplay3D::Update(dt);
    if (Stopped(watch)) return;
    if (m_emitting) Emit(dt);
    Age(dt);
}

void KVUnitParticleEmitter::Emit(float dt) {
    // At 5 per second, a dt of 0.5 adds 2.5: two particles are emitted now and 0.5 is carried
    // over. The next equal step reaches 3.0 and emits three.
    m_accumulator += dt * m_partsPerSec;
    const float whole = std::trunc(m_accumulator);
    m_accumulator -= whole;
    // A rate that gives no number starts again from nothing.
    if (!std::isfinite(m_accumulator)) m_accumulator = 0.0f;
    // This test is also false for NaN.
    if (!(whole >= 1.0f)) return;
    // The pool holds no more than this: asking further only finds it empty.
    const float asked = std::min(whole, float(KV3DParticleManager::kPoolSize));
    // Stops at the first failed allocation.
    for (uint32_t i = 0; i < uint32_t(asked); ++i)
        if (!EmitOne()) break;
}

bool KVUnitParticleEmitter::EmitOne() {
    IKVParticle* particle = m_manager ? m_manager->AllocateParticle() : nullptr;
    if (!particle) return false;
    particle->SetOwner(this);
    particle->SetAge(0.0f);
    particle->SetLifetime(m_lifetime);
    particle->SetColor(&m_color);
    float velocity[3], offset[3];
    // Velocity is the direction plus Random()*d - d/2 per axis: a Random of 0 gives -d/2 and a
    // Random of 1 gives +d/2. The offset spreads the same way around the emitter.
    for (int c = 0; c < 3; ++c) velocity[c] = m_direction[c] + (-0.5f * m_directionDelta[c] + Random() * m_directionDelta[c]);
    for (int c = 0; c < 3; ++c) offset[c] = (Random() - 0.5f) * m_positionDelta[c];
    // Both vectors are turned by the emitter's rotation before the offset is added to m_position.
    Rotate(m_rotation, velocity);
    Rotate(m_rotation, offset);
    particle->SetVelocity(velocity);
    const float position[3] = {m_position.x + offset[0], m_position.y + offset[1], m_position.z + offset[2]};
    particle->SetPosition(position);
    float size[2];
    size[0] = m_size[0] + (Random() - 0.5f) * m_sizeDelta[0];
    size[1] = m_size[1] + (Random() - 0.5f) * m_sizeDelta[1];
    particle->SetSize(size);
    m_particles.push_back(particle);
    return true;
}

void KVUnitParticleEmitter::Age(float dt) {
    for (auto it = m_particles.begin(); it != m_particles.end();) {
        // A particle whose Update returns zero has expired. erase returns the next iterator, so no
        // particle is skipped.
        if ((*it)->Update(dt) != 0) {
            ++it;
            continue;
        }
        if (m_manager) m_manager->FreeParticle(*it);
        it = m_particles.erase(it);
    }
}

void KVUnitParticleEmitter::Draw() {
    KVUnitDisplay3D::Draw();
    if (!m_particles.empty()) {
        IKV3D* module = Get3DModule();
        if (IKVParticleRender* render = module ? module->GetParticleRender() : nullptr)
            render->Draw(m_particles, 0, m_alphaBlend ? 1 : 0, dynamic_cast<KVResourceTexture*>(m_texture));
    }
    // The editor cross marks the emitter's position, so the emitter stays visible with no
    // particles.
    if (InEditor()) KV3DUnitMarker::DrawCross(m_device, m_position, kCrossColor);
}

void KVUnitParticleEmitter::QueryVisible(bool* out, int32_t layerIndex) {
    KVUnit::QueryVisible(out, layerIndex);
    if (!IsVisible() || !GetAutoClipped()) return;
    if (KVSceneManager* scene = KVSceneManager::Instance()) {
        KVDrawItem item;
        item.x = m_position.x;
        item.y = m_position.y;
        item.z = m_position.z;
        // The clip radius is twice the diagonal of the base size; 0.5 by 0.5 gives about 1.41. The
        // size spread and the particles' travel are not included.
        item.radius = 2.0f * std::sqrt(m_size[0] * m_size[0] + m_size[1] * m_size[1]);
        scene->QueueDrawItem(item);
    }
}

bool KVUnitParticleEmitter::IsPointInside(const KVScreenPoint& point, float* depth, IKVUnit* camera) {
    // Only in the editor can the emitter be picked, through its marker.
    if (!InEditor()) return false;
    return KV3DUnitMarker::Picked(point, camera, m_position, depth);
}

void KVUnitParticleEmitter::LoadImage() {
    ReleaseTexture();
    // The old texture is released first, so a disabled unit, or a path of two characters or fewer,
    // ends up with no texture.
    if (!IsEnabled() || m_imagePath.size() <= 2) return;
    std::string path = m_imagePath;
    if (IKVSerialize* serialize = QueryCoreInterface<IKVSerialize>(IID_IKVSerialize))
        serialize->MakeAbsolutePath(m_imagePath, &path);
    KVResources* resources = KVResources::Instance();
    // The resource manager's current unit is set to this unit's index while the texture loads,
    // then reset to -1.
    if (resources) resources->SetCurrentUnit(GetIndex());
    IKVGraphic* graphic = QueryCoreInterface<IKVGraphic>(IID_IKVGraphic);
    IKVResourceTexture* texture = nullptr;
    // On failure m_texture stays null.
    if (graphic && graphic->CreateTextureFromFile(path.c_str(), nullptr, &texture, 0) == KV_OK) m_texture = texture;
    if (resources) resources->SetCurrentUnit(-1);
}

} // namespace kvl

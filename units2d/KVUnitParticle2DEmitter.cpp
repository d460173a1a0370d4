/*
 * 2D particle emitter unit. Update turns a creation rate into whole particles (Emit), ages and
 * moves each particle (Step through StepParticle), and Draw draws the particles grouped by frame
 * with one texture per listed image. Refresh restarts emission and can pre-run a negative start
 * delay in fixed steps. Two saturating counters limit creation: m_created counts every particle
 * made, against MaxParticles, and m_alive counts living ones, against LimitNbParticles. LoadImages
 * rebuilds the textures from the Image list, and an error script it triggers can end or restart
 * the load.
 */
#include "KVUnitParticle2DEmitter.h"

#include <algorithm>
#include <cmath>

#include "../graphics/IKVResourceTexture.h"
#include "../kernel/KVRandom.h"
#include "../kernel/KVResources.h"
#include "../units/KVSerialize.h"

namespace kvl {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 2.0f * kPi;

// The random module's next table value; 0 without the module.
float Fraction() {
    KVRandom* random = KVRandom::Instance();
    return random ? random->NextTableValue() : 0.0f;
}

// Truncation to an unsigned count that saturates (not a number: 0).
uint32_t SaturatedCount(float v) {
    // Not-a-number and non-positive values give 0, values at or above 2^32 give the largest count,
    // and others truncate: 2.7 gives 2.
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return UINT32_MAX;
    return uint32_t(v);
}

// Moves a wobble phase on by a step and answers its offset: a triangle wave
// between -amplitude and +amplitude.
float Wobble(float* phase, float step, float amplitude) {
    // The phase's sign is the direction: a negative phase rises and, on reaching zero, jumps to
    // +2A; a positive one falls and jumps to -2A. With amplitude 1, step 0.5 and phase 0.5, the
    // phase reaches 0 and becomes -2, so the offset is -1. The next call gives phase -1.5 and
    // offset -0.5.
    if (*phase < 0.0f) {
        *phase += step;
        if (*phase >= 0.0f) *phase = 2.0f * amplitude;
    } else {
        *phase -= step;
        if (*phase <= 0.0f) *phase = -2.0f * amplitude;
    }
    return *phase < 0.0f ? *phase + amplitude : *phase - amplitude;
}

// What stepping a particle reads of its emitter.
struct StepValues {
    float dt;
    float lifetime, turnFactor, acceleration;
    KV2DTempl<float> scaleStart, scaleMiddle, scaleEnd;
    float rotationStart, rotationMiddle, rotationEnd;
    uint32_t colorStart, colorMiddle, colorEnd;
    float rotationAmplitude, scaleAmplitude, rotationStep, scaleStep;
    float frameSpeed;
    uint32_t frames;
    bool steer, targetRelative, rotationRelative, deltaAnimated, bounce;
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
};

void StepParticle(Particle2D* particle, const StepValues& v) {
    const float dt = v.dt;
    Particle2D& p = *particle;
    const float c = std::cos(p.direction), s = std::sin(p.direction);
    // k is the cross product of the heading with the vector to the target. The particle turns
    // toward the target at TurnFactor per second whatever the angle; with relative targets the
    // stored target is that vector itself.
    if (v.steer) {
        const float vx = v.targetRelative ? p.targetX : p.targetX - p.x;
        const float vy = v.targetRelative ? p.targetY : p.targetY - p.y;
        const float k = vy * c - vx * s;
        if (k < 0.0f)
            p.direction -= dt * v.turnFactor;
        else if (k > 0.0f)
            p.direction += dt * v.turnFactor;
    }
    p.speed += dt * v.acceleration;
    p.x += c * p.speed * dt;
    p.y += s * p.speed * dt;

    // Step calls this only while age is below lifetime, so u stays below 1. The first half blends
    // start to middle with h = 2u, the second half middle to end with h = 2u - 1. For example,
    // lifetime 2 and age 1.5 give u 0.75 and h 0.5.
    const float u = p.age / v.lifetime;
    if (u > 0.5f) {
        const float h = (u - 0.5f) * 2.0f;
        p.scaleX = (1.0f - h) * v.scaleMiddle.x + h * v.scaleEnd.x;
        p.scaleY = (1.0f - h) * v.scaleMiddle.y + h * v.scaleEnd.y;
        p.rotation = (1.0f - h) * v.rotationMiddle + h * v.rotationEnd;
        p.color = KVUnitParticle2DEmitter::BlendColor(v.colorMiddle, v.colorEnd, h);
    } else {
        const float h = 2.0f * u;
        p.scaleX = (1.0f - h) * v.scaleStart.x + h * v.scaleMiddle.x;
        p.scaleY = (1.0f - h) * v.scaleStart.y + h * v.scaleMiddle.y;
        p.rotation = (1.0f - h) * v.rotationStart + h * v.rotationMiddle;
        p.color = KVUnitParticle2DEmitter::BlendColor(v.colorStart, v.colorMiddle, h);
    }
    if (v.rotationRelative) p.rotation += p.direction;

    // Animated wobbles are live phases moved on each step; otherwise half of the random value set
    // in Emit is added, as at creation.
    if (v.deltaAnimated) {
        p.rotation += Wobble(&p.rotationWobble, v.rotationStep, v.rotationAmplitude);
        const float offset = Wobble(&p.scaleWobble, v.scaleStep, v.scaleAmplitude);
        p.scaleX += offset;
        p.scaleY += offset;
    } else {
        p.rotation += p.rotationWobble / 2.0f;
        p.scaleX += p.scaleWobble / 2.0f;
        p.scaleY += p.scaleWobble / 2.0f;
    }

    // Frames advance at most one per step and keep the leftover time: FrameSpeed 0.1 with dt 0.25
    // moves one frame and leaves 0.15.
    if (v.frameSpeed > 0.0f && v.frames >= 2) {
        p.frameTimer += dt;
        if (p.frameTimer >= v.frameSpeed) {
            p.frame = p.frame + 1 >= v.frames ? 0 : p.frame + 1;
            p.frameTimer -= v.frameSpeed;
        }
    }

    // A particle past a box edge is put on the edge and its heading mirrored: across a vertical
    // edge by pi - d, across a horizontal one by -d.
    if (!v.bounce) return;
    const float left = v.left, right = v.right, top = v.top, bottom = v.bottom;
    if (p.x < left) {
        p.x = left;
        p.direction = kPi - p.direction;
    } else if (p.x > right) {
        p.x = right;
        p.direction = kPi - p.direction;
    }
    if (p.y < top) {
        p.y = top;
        p.direction = -p.direction;
    } else if (p.y > bottom) {
        p.y = bottom;
        p.direction = -p.direction;
    }
}

} // namespace

KVUnitParticle2DEmitter::~KVUnitParticle2DEmitter() { ReleaseTextures(); }

KVUnitParticle2DEmitter* KVUnitParticle2DEmitter::FromUnit(IKVUnit* unit) {
    return unit ? dynamic_cast<KVUnitParticle2DEmitter*>(unit->GetUnit()) : nullptr;
}

// Each of the four bytes is blended with weight w = h * 256, held between 0 and 256. With h 0.5, w
// is 128 and bytes 0 and 255 blend to 127. A not-a-number h keeps p.
uint32_t KVUnitParticle2DEmitter::BlendColor(uint32_t p, uint32_t q, float h) {
    const uint32_t w = std::min<uint32_t>(SaturatedCount(h * 256.0f), 256);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t a = (p >> shift) & 0xFFu, b = (q >> shift) & 0xFFu;
        out |= ((b * w + a * (256 - w)) / 256) << shift;
    }
    return out;
}

void KVUnitParticle2DEmitter::Init() {
    KVUnitDisplay2D::Init();
    m_alphaBlend = true;
    m_colorStart = m_colorMiddle = m_colorEnd = 0xFFFFFFFFu;
    m_creationPerSec = 3.0f;
    m_lifetime = 2.0f;
    m_speed = 10.0f;
    m_direction = m_directionDelta = m_creationRadius = 0.0f;
    m_target = {0, 0};
    m_targetRadius = 0.0f;
    m_turnFactor = 0.1f;
    m_scaleStart = m_scaleMiddle = m_scaleEnd = {1.0f, 1.0f};
    m_acceleration = 0.0f;
    m_creationType = kRound;
    m_creationSize[0] = m_creationSize[1] = 0;
    m_creationTimeout = 0.0f;
    m_noTarget = m_autoDisable = m_targetRelative = false;
    m_startDelay = 0.0f;
    m_rotationStart = m_rotationMiddle = m_rotationEnd = 0.0f;
    m_speedDelta = m_rotationDelta = m_scaleDelta = m_animationSpeed = 0.0f;
    m_deltaAnimated = m_rotationRelative = m_relativePosition = false;
    m_frameSpeed = 0.0f;
    m_box = {0, 0, 0, 0};
    m_maxParticles = m_limitNbParticles = 0;
    SetDrawable(true);
    SetNativeUpdate(true);
    // Emission starts as soon as the elapsed time reaches the start delay.
    m_creating = true;
    m_elapsed = m_accumulator = 0.0f;
    m_created = m_alive = 0;
    m_boxValid = false;
}

// The emitter is never picked.
bool KVUnitParticle2DEmitter::IsPointInside(const KV2DTempl<int32_t>& point, float* depth, IKVUnit* camera) {
    (void)point;
    (void)depth;
    (void)camera;
    return false;
}

void KVUnitParticle2DEmitter::ReleaseTextures() {
    std::vector<IKVResourceTexture*> textures;
    // The list is emptied before any Release runs.
    textures.swap(m_textures);
    for (IKVResourceTexture* texture : textures)
        if (texture) texture->Release();
}

void KVUnitParticle2DEmitter::LoadImages() {
    // The load counter lets the loop notice that an error script began another load.
    const uint32_t load = ++m_loads;
    ReleaseTextures();
    if (!IsEnabled() || m_image.empty()) return;
    IKVGraphic* graphic = GetGraphicModule();
    KVResources* resources = KVResources::Instance();
    KVSerialize* serializer = KVSerialize::Instance();
    if (resources) resources->SetCurrentUnit(GetIndex());
    std::vector<std::string> paths;
    if (serializer)
        serializer->SplitList(m_image, &paths);
    else
        paths.push_back(m_image);
    KVUnitWatch watch(this);
    for (const std::string& path : paths) {
        std::string full = path;
        if (serializer) serializer->MakeAbsolutePath(path, &full);
        IKVResourceTexture* texture = nullptr;
        // An image that fails to load is skipped, so the frame numbers of later images move down
        // by one.
        if (!graphic || graphic->CreateTextureFromFile(full.c_str(), nullptr, &texture, 0) != KV_OK || !texture) {
            RaiseError(0);
            // The error event may have let the unit go or loaded it anew.
            if (watch.Gone() || m_loads != load) break;
            continue;
        }
        m_textures.push_back(texture);
    }
    if (resources) resources->SetCurrentUnit(-1);
}

// The box counts only with positive width and height: left 10 and right 10 mean no bouncing.
void KVUnitParticle2DEmitter::ValidateBox() { m_boxValid = m_box.left < m_box.right && m_box.top < m_box.bottom; }

KV2DTempl<int32_t> KVUnitParticle2DEmitter::EmitterPosition() const {
    const KV2DTransform& w = GetWorldTransform();
    // The position is the translation of the world transform, truncated.
    return {TruncateCoordinate(w.m[4]), TruncateCoordinate(w.m[5])};
}

void KVUnitParticle2DEmitter::Refresh() {
    KVUnitDisplay2D::Refresh();
    // A disabled emitter drops every particle.
    if (!IsEnabled()) {
        m_particles.clear();
        m_alive = 0;
        return;
    }
    m_elapsed = 0.0f;
    m_creating = true;
    // Particles that live on stay counted, so that their deaths never take
    // the count below zero.
    m_alive = uint32_t(std::min<size_t>(m_particles.size(), UINT32_MAX));
    m_created = 0;
    // m_hadFrame false makes the next Emit add no drift from a stale position.
    m_previous = EmitterPosition();
    m_hadFrame = false;
    // A negative delay is simulated ahead of time in fixed steps, each creating at most
    // kMostPerPreRunStep particles. The elapsed time ends at the small non-negative remainder.
    if (m_startDelay < 0.0f) {
        // A huge delay would pre-run for ever: only its last minute counts.
        float t = std::max(m_startDelay, -kLongestPreRun);
        while (t < 0.0f) {
            Emit(kPreRunStep, kMostPerPreRunStep);
            Step(kPreRunStep);
            t += kPreRunStep;
        }
        m_elapsed = t;
    }
}

void KVUnitParticle2DEmitter::Update(float dt) {
    KVUnitWatch watch(this);
    KVUnitDisplay2D::Update(dt);
    // The base update may close the unit.
    if (!watch.Alive()) return;
    m_elapsed += dt;
    if (m_startDelay <= m_elapsed && m_creating) {
        Emit(dt);
        // Creation stops once CreationTimeout has passed after the start delay, or once
        // MaxParticles have been made; zero disables either limit.
        if ((m_creationTimeout > 0.0f && m_elapsed >= m_creationTimeout + m_startDelay) ||
            (m_maxParticles != 0 && m_created >= m_maxParticles))
            m_creating = false;
    }
    Step(dt);
    m_previous = EmitterPosition();
    m_hadFrame = true;
    // Auto-disable waits until creation has stopped and the last particle has died.
    if (m_autoDisable && !m_creating && m_particles.empty()) SetEnabled(false);
}

void KVUnitParticle2DEmitter::Emit(float dt, uint32_t most) {
    // The accumulator carries fractions on: a rate of 3 with dt 0.5 adds 1.5, creates 1 and keeps
    // 0.5.
    m_accumulator += dt * m_creationPerSec;
    // A rate that is no number creates nothing and is not carried on.
    if (std::isnan(m_accumulator)) m_accumulator = 0.0f;
    // The count is capped in turn by most, by what is left of MaxParticles, by LimitNbParticles
    // minus the living, and by room under a fixed ceiling. The lower ceiling applies when either
    // limit is set.
    uint32_t n = std::min(SaturatedCount(m_accumulator), most);
    if (m_maxParticles != 0) n = m_created >= m_maxParticles ? 0 : std::min(n, m_maxParticles - m_created);
    if (m_limitNbParticles != 0 && n > 0)
        n = m_alive >= m_limitNbParticles ? 0 : std::min(n, m_limitNbParticles - m_alive);
    const size_t ceiling = m_maxParticles != 0 || m_limitNbParticles != 0 ? kMostAliveLimited : kMostAlive;
    const size_t room = m_particles.size() >= ceiling ? 0 : ceiling - m_particles.size();
    n = uint32_t(std::min<size_t>(n, room));
    if (n == 0) return;
    m_created = m_created > UINT32_MAX - n ? UINT32_MAX : m_created + n;
    m_alive = m_alive > UINT32_MAX - n ? UINT32_MAX : m_alive + n;
    m_accumulator -= float(n);

    const KV2DTransform& w = GetWorldTransform();
    const KV2DTempl<int32_t> at = EmitterPosition();
    const float ex = float(at.x), ey = float(at.y);
    const float rho = GetAbsoluteRotation();
    // The target is mapped through the world transform and rounded, like a point of the unit.
    const float tx = float(RoundCoordinate(w.m[0] * float(m_target.x) + w.m[2] * float(m_target.y) + w.m[4]));
    const float ty = float(RoundCoordinate(w.m[1] * float(m_target.x) + w.m[3] * float(m_target.y) + w.m[5]));
    // Drift is the vector from the current position back to the last frame's position, so new
    // particles spread along the way the emitter came.
    const KV2DTempl<int32_t> from = m_hadFrame ? m_previous : at;
    const float driftX = float(from.x) - ex, driftY = float(from.y) - ey;
    m_particles.reserve(m_particles.size() + n);
    for (uint32_t i = 0; i < n; ++i) {
        Particle2D p{};
        const float theta = Fraction() * kTwoPi;
        // With DirectionDelta 50, a fraction of 0.25 turns the heading by -pi/4. With SpeedDelta
        // 50, a fraction of 1 adds half of Speed.
        p.direction = rho + m_direction + (Fraction() - 0.5f) * kPi * m_directionDelta / 50.0f;
        p.speed = m_speed + (Fraction() - 0.5f) * m_speedDelta / 50.0f * m_speed;
        p.scaleWobble = (Fraction() - 0.5f) * m_scaleDelta / 25.0f;
        p.scaleX = m_scaleStart.x + p.scaleWobble / 2.0f;
        p.scaleY = m_scaleStart.y + p.scaleWobble / 2.0f;
        p.rotationWobble = (Fraction() - 0.5f) * kPi * m_rotationDelta / 25.0f;
        p.rotation = m_rotationStart + p.rotationWobble / 2.0f;
        if (m_rotationRelative) p.rotation += p.direction;
        float bx, by;
        // Rect creation spreads particles over CreationSize centred on the emitter. Round creation
        // places them at angle theta and a random share of CreationRadius.
        if (m_creationType == kRect) {
            bx = ex + float(m_creationSize[0]) * (Fraction() - 0.5f);
            by = ey + float(m_creationSize[1]) * (Fraction() - 0.5f);
        } else {
            bx = ex + std::cos(theta) * m_creationRadius * Fraction();
            by = ey + std::sin(theta) * m_creationRadius * Fraction();
        }
        // Spread along the emitter's way since the last frame.
        p.x = bx + driftX * Fraction();
        p.y = by + driftY * Fraction();
        // The target point uses the same angle theta on a circle of TargetRadius.
        p.targetX = tx + m_targetRadius * std::cos(theta);
        p.targetY = ty + m_targetRadius * std::sin(theta);
        p.color = m_colorStart;
        p.emitterRotation = rho;
        // Relative particles are stored as offsets from the emitter; DrawGroup composes them with
        // the world transform.
        if (m_relativePosition) {
            p.x -= ex;
            p.y -= ey;
        }
        m_particles.push_back(p);
    }
}

void KVUnitParticle2DEmitter::Step(float dt) {
    // The values every particle reads, copied once, so that the loop keeps
    // them at hand instead of reading the unit again for each particle.
    StepValues v;
    v.dt = dt;
    v.lifetime = m_lifetime;
    v.turnFactor = m_turnFactor;
    v.acceleration = m_acceleration;
    v.scaleStart = m_scaleStart;
    v.scaleMiddle = m_scaleMiddle;
    v.scaleEnd = m_scaleEnd;
    v.rotationStart = m_rotationStart;
    v.rotationMiddle = m_rotationMiddle;
    v.rotationEnd = m_rotationEnd;
    v.colorStart = m_colorStart;
    v.colorMiddle = m_colorMiddle;
    v.colorEnd = m_colorEnd;
    // A RotationDelta of 100 gives an amplitude of pi; both wobble steps grow with AnimationSpeed
    // and dt.
    v.rotationAmplitude = m_rotationDelta * kPi / 100.0f;
    v.scaleAmplitude = m_scaleDelta / 100.0f;
    v.rotationStep = dt * m_animationSpeed * 4.0f * kPi;
    v.scaleStep = dt * m_animationSpeed * 2.0f;
    v.frameSpeed = m_frameSpeed;
    v.frames = uint32_t(std::min<size_t>(m_textures.size(), UINT32_MAX));
    v.steer = !m_noTarget;
    v.targetRelative = m_targetRelative;
    v.rotationRelative = m_rotationRelative;
    v.deltaAnimated = m_deltaAnimated;
    v.bounce = m_boxValid;
    if (m_boxValid) {
        // Particles kept relative to the emitter bounce in the box as it
        // stands around the emitter, in their own coordinates.
        const KV2DTempl<int32_t> at = m_relativePosition ? KV2DTempl<int32_t>{0, 0} : EmitterPosition();
        // The saturating adds keep box edges plus the emitter position within the int range.
        v.left = float(SaturatingAdd(at.x, m_box.left));
        v.right = float(SaturatingAdd(at.x, m_box.right));
        v.top = float(SaturatingAdd(at.y, m_box.top));
        v.bottom = float(SaturatingAdd(at.y, m_box.bottom));
    }
    // Survivors are moved forward in order and the tail is cut. m_alive drops once per death but
    // never below zero.
    size_t kept = 0;
    const size_t count = m_particles.size();
    for (size_t i = 0; i < count; ++i) {
        Particle2D& p = m_particles[i];
        p.age += dt;
        // A Lifetime that is no number ends each particle at once too.
        if (!(p.age < v.lifetime)) {
            if (m_alive > 0) --m_alive;
            continue;
        }
        StepParticle(&p, v);
        if (kept != i) m_particles[kept] = p;
        ++kept;
    }
    m_particles.resize(kept);
}

void KVUnitParticle2DEmitter::Draw() {
    KVUnitDisplay2D::Draw();
    IKVGraphic* graphic = GetGraphicModule();
    if (!graphic || m_textures.empty() || m_particles.empty()) return;
    // One pass per texture; each particle is drawn in the pass whose index equals its frame.
    for (size_t i = 0; i < m_textures.size(); ++i) DrawGroup(graphic, m_textures[i], uint32_t(i));
}

void KVUnitParticle2DEmitter::DrawGroup(IKVGraphic* graphic, IKVResourceTexture* texture, uint32_t frame) {
    graphic->SetTextureStage(0, texture);
    graphic->ResetTextureStages();
    KVDrawState state;
    state.blend = m_alphaBlend ? 1 : 0;
    state.textureFlag = 1;
    graphic->SetDrawState(&state, 0);
    const int32_t* size = texture->GetImageSize();
    // A texture without a size draws a 0-by-0 source, with the pivot at the image centre.
    const int32_t w = size ? size[0] : 0, h = size ? size[1] : 0;
    const KV2DTempl<int32_t> pivot = {w / 2, h / 2};
    ImageDrawRecord record;
    record.sourceRight = float(w);
    record.sourceBottom = float(h);
    for (const Particle2D& p : m_particles) {
        if (p.frame != frame) continue;
        KV2DTransform t;
        // The particle's point becomes the image centre after scaling. Its rotation adds the
        // emitter's rotation recorded at creation.
        TransformPoint2D({p.x - float(w) * p.scaleX / 2.0f, p.y - float(h) * p.scaleY / 2.0f}, {p.scaleX, p.scaleY},
                         p.rotation + p.emitterRotation, pivot, &t);
        if (m_relativePosition) t = Compose2D(GetWorldTransform(), t);
        graphic->SetViewTransform(t.m);
        record.color = p.color;
        graphic->DrawImage(&record);
    }
    graphic->EndDraw();
}

} // namespace kvl

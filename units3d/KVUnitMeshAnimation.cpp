// The animation side of the mesh unit: layers of four track slots, requests
// that cross-fade into the next slot, loop counting, end and track events,
// root motion carried into the unit's transform, and the per-frame update.
#include <algorithm>
#include <cmath>

#include "../units/IKVUnitRef.h"
#include "../units/KV3DMath.h"
#include "../units/KVUnitFactory.h"
#include "../units2d/IKVUnitEmbeddable.h"
#include "IKVMeshAnimationListener.h"
#include "KVUnitMesh.h"

namespace kvl {

namespace {

// Track slots per layer; the four-element arrays in MeshAnimationLayer have the same size.
constexpr int32_t kSlots = 4;

// Layers own consecutive blocks of four mesh tracks: layer 2, slot 3 is track 4*2+3 = 11.
int32_t TrackOf(int32_t layer, int32_t slot) { return kSlots * layer + slot; }

// Resolves a factory index to its unit object. A negative index, a missing factory or an empty
// entry gives null.
KVUnit* LiveUnit(int32_t index) {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    IKVUnit* unit = factory && index >= 0 ? factory->GetUnit(index) : nullptr;
    return unit ? unit->GetUnit() : nullptr;
}

// The transform with only the rotation axes and translation axes of the
// masks kept (bits 0, 1, 2 for x, y, z).
NodeTransform Masked(const NodeTransform& t, uint32_t rmask, uint32_t tmask) {
    // Converts the rotation to Euler angles, zeroes each angle whose rmask bit is clear and
    // converts back. Translation axes whose tmask bit is clear are zeroed, and scale is kept. With
    // rmask 2, only the y angle survives.
    NodeTransform out = t;
    float angles[3];
    KV3DMath::QuatToEuler(t.rotation, angles);
    for (int i = 0; i < 3; ++i)
        if (!(rmask & (1u << i))) angles[i] = 0.0f;
    out.rotation = KV3DMath::EulerToQuat(angles);
    if (!(tmask & 1u)) out.translation.x = 0.0f;
    if (!(tmask & 2u)) out.translation.y = 0.0f;
    if (!(tmask & 4u)) out.translation.z = 0.0f;
    return out;
}

// Counts nested operations; the outermost raises the waiting events.
class Depth {
public:
    // Raises the counter on entry and lowers it on every exit path. While it is above zero,
    // FlushEvents returns at once, so events wait for the outermost operation.
    explicit Depth(int32_t* depth) : m_depth(depth) { ++*m_depth; }
    ~Depth() { --*m_depth; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;

private:
    int32_t* m_depth;
};

} // namespace

// Null for a negative index or one past the layers created so far. Only PlayAnimation grows
// m_layers.
MeshAnimationLayer* KVUnitMesh::Layer(int32_t layer) {
    return layer >= 0 && size_t(layer) < m_layers.size() ? &m_layers[size_t(layer)] : nullptr;
}

// Drops every layer and the carried transition and root transforms, so the next request starts
// from identity.
void KVUnitMesh::ClearAnimationState() {
    m_layers.clear();
    m_transition = NodeTransform();
    m_root = NodeTransform();
}

// Gives -1 for an unknown or stopped layer; otherwise the animation in the layer's current slot.
int32_t KVUnitMesh::GetLayerAnimation(int32_t layer) {
    const MeshAnimationLayer* l = Layer(layer);
    if (!l || l->stopped) return -1;
    return l->slotAnimations[l->currentSlot];
}

int32_t KVUnitMesh::PlayAnimation(int32_t layer, const MeshAnimationRequest* request) {
    // A negative animation passes this check: Start then only stops the layer.
    if (!request || request->animation >= int32_t(m_infos.size())) return KV_FAILED;
    // Tracks are four per layer: a layer past the bound would reach a track
    // list no mesh keeps.
    if (layer < 0 || layer >= kMaxLayers) return KV_FAILED;
    // The watch outlives the Depth scope, so queued events are raised only after the depth is back
    // to zero, and only if the unit still exists.
    KVUnitWatch watch(this);
    {
        Depth depth(&m_depth);
        bool now = false;
        // Resizing creates any skipped layers with the defaults (stopped), and a new layer always
        // starts at once.
        if (size_t(layer) >= m_layers.size()) {
            m_layers.resize(size_t(layer) + 1);
            now = true;
        } else {
            MeshAnimationLayer& l = m_layers[size_t(layer)];
            // A request still waiting is superseded: NotifyEnd reports reason 1 for the layer's
            // current slot before the new request overwrites it.
            if (l.pending) NotifyEnd(layer, l.currentSlot, 1);
            // Starts now when the layer is stopped or its animation allows interruption; otherwise
            // the request waits until UpdateLayers sees the track finish.
            now = l.stopped || l.interruptible;
        }
        MeshAnimationLayer& l = m_layers[size_t(layer)];
        l.request = *request;
        // The serial is stored with the receiver's index so that a later unit reusing that index
        // will not match in AtIndexWithSerial.
        const KVUnit* receiver = LiveUnit(request->receiver);
        l.requestReceiverSerial = receiver ? receiver->GetSerial() : 0;
        l.pending = 1;
        bool anyPlaying = false;
        for (const MeshAnimationLayer& other : m_layers) anyPlaying = anyPlaying || !other.stopped;
        if (!anyPlaying || now) Start(layer);
    }
    if (watch.Alive()) FlushEvents();
    return KV_OK;
}

int32_t KVUnitMesh::StopAnimation(int32_t layer, const MeshAnimationRequest* request) {
    KVUnitWatch watch(this);
    {
        Depth depth(&m_depth);
        // Reason 2 marks a stop asked by a caller; the request gives the fade and whether root
        // motion is carried.
        Stop(layer, 2, request);
    }
    if (watch.Alive()) FlushEvents();
    return KV_OK;
}

void KVUnitMesh::Start(int32_t layer) {
    if (!Layer(layer)) return;
    // The request and serial are copied before Stop, which reaches the listener, so the values
    // used below do not depend on what the layer holds afterwards; the reference l is also taken
    // only after Stop.
    const MeshAnimationRequest r = m_layers[size_t(layer)].request;
    const uint32_t receiverSerial = m_layers[size_t(layer)].requestReceiverSerial;
    // Stop fades the current slot and advances currentSlot, so the new animation plays in the next
    // slot and cross-fades. On a stopped layer, Stop does nothing and the slot stays.
    Stop(layer, 1, &r);
    MeshAnimationLayer& l = m_layers[size_t(layer)];
    l.pending = 0;
    // A negative animation only stops the layer.
    if (r.animation < 0) return;
    // A request that does not play gets no fade; a negative transition uses TransitionDelay. With
    // transition -1 and the default delay, e is 0.2 s.
    const float e = r.play ? (r.transition < 0.0f ? m_transitionDelay : r.transition) : 0.0f;
    const int32_t slot = l.currentSlot;
    l.loopsLeft = r.loop;
    l.stopped = 0;
    l.slotAnimations[slot] = r.animation;
    const int32_t track = TrackOf(layer, slot);
    const float factor =
        size_t(r.animation) < m_speedFactors.size() ? m_speedFactors[size_t(r.animation)] : 1.0f;
    if (m_mesh) {
        m_mesh->SetTrackAnimation(track, r.animation);
        // The track loops unless exactly one pass is asked. With loop 3, UpdateLayers turns
        // looping off when one pass is left.
        m_mesh->SetTrackLoop(track, r.loop != 1);
        m_mesh->SetTrackState(track, 1.0f, e);
        m_mesh->SetTrackSpeed(track, factor * r.speed, e);
        m_mesh->SetTrackPlaying(track, r.play != 0);
    }
    l.slotReceivers[slot] = r.receiver;
    l.slotReceiverSerials[slot] = receiverSerial;
    l.hasRun = 0;
    l.endNotice = r.endNotice;
    l.interruptible = r.interruptible;
    l.transitionUsed = e;

    // 7 keeps all three axes; otherwise the masked axes of the carried root motion are dropped
    // before it is composed.
    if (r.rmask != 7 || r.tmask != 7) m_root = Masked(m_root, r.rmask, r.tmask);
    // The new track starts from the stopped track's parameters composed with its root motion, so
    // it continues where the previous one left the model.
    const NodeTransform start = KV3DMath::ComposeTransforms(m_transition, m_root);
    if (m_mesh) m_mesh->SetTrackParams(track, &start);
    if (m_listener) m_listener->OnAnimationStarted(layer, r.animation);

    // Moves the unit itself by the track's parameters, then rebases the track so that the motion
    // is not counted twice. While m_applyingRootMotion is set, UpdateAnimatedTransform returns at
    // once, so the three setters do not recompute from a half-written transform.
    if (r.tapply && m_mesh) {
        const NodeTransform* params = m_mesh->GetTrackParams(track);
        const NodeTransform s = params ? *params : NodeTransform();
        NodeTransform u;
        u.translation = m_position;
        u.rotation = KV3DMath::EulerToQuat(&m_rotation.x);
        u.scale = m_scale;
        const NodeTransform moved = KV3DMath::ComposeTransforms(u, s);
        KV3DVector angles;
        KV3DMath::QuatToEuler(moved.rotation, &angles.x);
        m_applyingRootMotion = 1;
        SetPosition(moved.translation);
        SetRotation(angles);
        SetScale(moved.scale);
        if (m_mesh) m_mesh->RebaseTrackParams(track);
        m_applyingRootMotion = 0;
        UpdateAnimatedTransform();
    }
}

void KVUnitMesh::Stop(int32_t layer, int32_t reason, const MeshAnimationRequest* request) {
    MeshAnimationLayer* l = Layer(layer);
    // Without a mesh, with an unknown layer or with a layer already stopped, nothing is faded and
    // no end is reported.
    if (!m_mesh || !l || l->stopped) return;
    float fade;
    // A request fades as in Start. A natural end, which has no request, reuses the fade the
    // animation started with.
    if (request)
        fade = request->play ? (request->transition < 0.0f ? m_transitionDelay : request->transition) : 0.0f;
    else
        fade = l->transitionUsed < 0.0f ? m_transitionDelay : l->transitionUsed;
    const int32_t slot = l->currentSlot;
    const int32_t track = TrackOf(layer, slot);
    // The stopped track's parameters and root motion are kept for the next Start. Root motion is
    // kept only if the layer was updated at least once (hasRun); a request with tapply 0 carries
    // nothing.
    if (!request || request->tapply) {
        const NodeTransform* params = m_mesh->GetTrackParams(track);
        m_transition = params ? *params : NodeTransform();
        m_root = l->hasRun ? m_mesh->GetTrackRootMotion(track) : NodeTransform();
    } else {
        m_transition = NodeTransform();
        m_root = NodeTransform();
    }
    // Weight and speed go to zero over the fade, so the old slot keeps playing out while the next
    // one fades in.
    m_mesh->SetTrackState(track, 0.0f, fade);
    m_mesh->SetTrackSpeed(track, 0.0f, fade);
    l->stopped = 1;
    // Slots are used in turn: 3 wraps to 0.
    l->currentSlot = (slot + 1) % kSlots;
    l->loopsLeft = 0;
    NotifyEnd(layer, slot, reason);
}

// The end event goes to the named receiver when its serial still matches and it is enabled,
// otherwise to the mesh unit itself. The receiver is cleared so the slot notifies it once. The
// listener is called at once, not deferred.
void KVUnitMesh::NotifyEnd(int32_t layer, int32_t slot, int32_t reason) {
    MeshAnimationLayer* l = Layer(layer);
    if (!l) return;
    const int32_t animation = l->slotAnimations[slot];
    if (l->endNotice) {
        int32_t receiver = GetIndex();
        KVUnit* target = KVUnit::AtIndexWithSerial(l->slotReceivers[slot], l->slotReceiverSerials[slot]);
        if (target && target->IsEnabled()) {
            receiver = target->GetIndex();
            l->slotReceivers[slot] = -1;
        }
        m_endEvents.push_back({receiver, animation, reason});
    }
    if (m_listener) m_listener->OnAnimationEnded(layer, animation, reason);
}

void KVUnitMesh::FlushEvents() {
    if (m_depth != 0) return;
    KVUnitWatch watch(this);
    // Each handler may queue more (a new request ending another): they are
    // raised in turn, after the ones before them. A mesh that has gone (a
    // handler closed it) raises none of those left, and a receiver that has
    // gone gets none.
    while (!watch.Gone() && (!m_endEvents.empty() || !m_trackEvents.empty())) {
        // Swapping takes the current batch; events queued by handlers land in the emptied member
        // and are raised in the next round.
        std::vector<TrackEvent> tracks;
        tracks.swap(m_trackEvents);
        for (const TrackEvent& e : tracks) {
            // A serial of 0 falls back to a lookup by index alone.
            KVUnit* target =
                e.receiverSerial ? KVUnit::AtIndexWithSerial(e.receiver, e.receiverSerial) : LiveUnit(e.receiver);
            if (!target || target->IsGone() || !target->IsEnabled()) continue;
            // Arguments: the playing animation's name, the event name, and this mesh unit.
            KVScriptArgument args[3];
            args[0].type = KVSCRIPT_STRING;
            args[0].text = e.animation.c_str();
            args[1].type = KVSCRIPT_STRING;
            args[1].text = e.name.c_str();
            args[2].type = KVSCRIPT_UNIT;
            args[2].integer = GetIndex();
            target->CallScriptFunction("OnAnimationEvent", 0, 3, args, nullptr);
            if (watch.Gone()) return;
        }
        std::vector<EndEvent> ends;
        ends.swap(m_endEvents);
        for (const EndEvent& e : ends) {
            // End events are checked by index only. The enabled check for a named receiver was
            // made when NotifyEnd queued the event.
            KVUnit* target = LiveUnit(e.receiver);
            if (!target || target->IsGone()) continue;
            KVScriptArgument args[2];
            args[0].type = KVSCRIPT_INTEGER;
            args[0].integer = e.animation;
            args[1].type = KVSCRIPT_INTEGER;
            args[1].integer = e.reason;
            target->CallScriptFunction("OnEndAnimation", 0, 2, args, nullptr);
            if (watch.Gone()) return;
        }
    }
}

int32_t KVUnitMesh::SetAnimationSpeedFactor(int32_t animation, float factor) {
    // An index outside the speed factor list fails and changes nothing.
    if (animation < 0 || size_t(animation) >= m_speedFactors.size()) return KV_FAILED;
    m_speedFactors[size_t(animation)] = factor;
    for (size_t i = 0; i < m_layers.size() && m_mesh; ++i) {
        const MeshAnimationLayer& l = m_layers[i];
        // Layers whose current slot holds this animation get the new speed at once, with no fade.
        if (l.slotAnimations[l.currentSlot] == animation)
            m_mesh->SetTrackSpeed(TrackOf(int32_t(i), l.currentSlot), factor, 0.0f);
    }
    return KV_OK;
}

int32_t KVUnitMesh::GetLayerTime(int32_t layer, float* seconds) {
    const MeshAnimationLayer* l = Layer(layer);
    if (!m_mesh || !l) return KV_FAILED;
    // Time of the current slot's track; fails without a mesh or for an unknown layer.
    return m_mesh->GetTrackTime(TrackOf(layer, l->currentSlot), seconds);
}

int32_t KVUnitMesh::SetLayerTime(int32_t layer, float seconds) {
    const MeshAnimationLayer* l = Layer(layer);
    if (!m_mesh || !l) return KV_FAILED;
    return m_mesh->SetTrackTime(TrackOf(layer, l->currentSlot), seconds);
}

void KVUnitMesh::ResetAnimationTransformation() {
    const MeshAnimationLayer* l = Layer(0);
    // Only layer 0 is rebased.
    if (m_mesh && l) m_mesh->RebaseTrackParams(TrackOf(0, l->currentSlot));
}

void KVUnitMesh::ResetState() {
    KVUnitDisplay3D::ResetState();
    // The mesh's tracks are reset before the layers that index them are dropped.
    if (m_mesh) m_mesh->ResetTracks();
    ClearAnimationState();
}

void KVUnitMesh::TryAutoAnimation() {
    if (!m_autoAnimation || !m_mesh || m_mesh->GetAnimationCount() <= 0) return;
    // Auto animation fills layer 0 only when that layer is absent or stopped.
    if (!m_layers.empty() && !m_layers[0].stopped) return;
    MeshAnimationRequest request;
    // The unsigned AnimationLoop is clamped so that a huge value becomes INT32_MAX rather than a
    // negative loop count.
    request.loop = int32_t(std::min<uint32_t>(m_animationLoop, INT32_MAX));
    PlayAnimation(0, &request);
}

void KVUnitMesh::Update(float dt) {
    KVUnitWatch watch(this);
    KVUnitDisplay3D::Update(dt);
    // A mesh closed by its own "OnUpdate" plays and raises nothing more.
    if (watch.Gone() || !m_mesh) return;
    // A hidden unit does not animate unless AnimatedInvisible is set.
    if (!(GetFlags() & KVUNIT_VISIBLE) && !m_animatedInvisible) return;
    {
        Depth depth(&m_depth);
        if (m_textureSprite) {
            KVUnit* sprite = LiveUnit(m_textureSprite->GetIndex());
            void* face = nullptr;
            // Each frame, the linked sprite's embedded texture, when it has one, overrides the
            // mesh's first texture.
            if (sprite && sprite->QueryInterface(IID_IKVUnitEmbeddable, &face) == KV_OK && face)
                if (IKVResourceTexture* texture = static_cast<IKVUnitEmbeddable*>(face)->GetEmbeddedTexture())
                    m_mesh->SetTextureOverride(0, 0, texture);
        }
        TryAutoAnimation();
        // Animated meshes may change their bounds every frame.
        if (m_mesh && m_mesh->GetAnimationCount() > 0) m_boundsDirty = 1;
        UpdateLayers();
    }
    // Runs after the Depth scope has closed, so events queued by the auto animation and the layers
    // are raised here.
    FlushEvents();
    // A handler may have closed the unit or unloaded its mesh.
    if (watch.Gone() || !m_mesh) return;
    // Time is scaled by AnimationSpeed before the mesh advances.
    m_mesh->Update(dt * m_animationSpeed);
    if (m_mesh->IsAnimatable()) UpdateAnimatedTransform();
}

void KVUnitMesh::UpdateLayers() {
    bool anyPlaying = false;
    for (const MeshAnimationLayer& l : m_layers) anyPlaying = anyPlaying || !l.stopped;
    if (!anyPlaying) return;
    for (size_t i = 0; i < m_layers.size() && m_mesh; ++i) {
        if (m_layers[i].stopped) continue;
        const int32_t layer = int32_t(i);
        // Marks that the layer has been updated, which lets Stop carry its root motion.
        m_layers[i].hasRun = 1;
        // One list of pending end records per layer; each entry is a last pass that finished.
        if (m_endRecords.size() <= i) m_endRecords.resize(i + 1);
        const int32_t track = TrackOf(layer, m_layers[i].currentSlot);

        // The events passed are kept with the playing animation's data, which
        // meshes listing it at other places share: the event's own number
        // is its place in the list of the mesh that added it, so the name
        // is the playing animation's.
        const int32_t playing = m_layers[i].slotAnimations[m_layers[i].currentSlot];
        const std::string animation =
            playing >= 0 && size_t(playing) < m_infos.size() ? m_infos[size_t(playing)].name : std::string();
        const int32_t events = m_mesh->GetTrackEventCount(track);
        for (int32_t k = 0; k < events; ++k) {
            KV3DEvent event;
            if (m_mesh->GetTrackEvent(track, k, &event) != KV_OK) continue;
            // event.value is stored as the receiver index, paired with the event's serial.
            m_trackEvents.push_back({int32_t(event.value), event.receiverSerial, animation, event.name});
        }

        // When a track finishes, a waiting request starts. Otherwise the loop count goes down:
        // with loop 3, it drops to 2, then to 1 (looping turned off), then to 0, which records an
        // end. A loop of 0 or less is never counted.
        if (m_mesh->IsTrackFinished(track)) {
            MeshAnimationLayer& l = m_layers[i];
            if (l.pending) {
                Start(layer);
            } else if (l.loopsLeft > 0) {
                --l.loopsLeft;
                if (l.loopsLeft == 0)
                    m_endRecords[i].push_back(0);
                else if (l.loopsLeft == 1)
                    m_mesh->SetTrackLoop(track, false);
            }
        }

        // An end record is handled only once every other slot of the layer has faded to zero
        // weight, so the end is not raised mid-cross-fade. Each record stops the layer with reason
        // 0 and may start the auto animation again.
        while (!m_endRecords[i].empty() && m_mesh) {
            const MeshAnimationLayer& l = m_layers[i];
            bool faded = true;
            for (int32_t s = 0; s < kSlots; ++s)
                if (s != l.currentSlot && m_mesh->GetTrackState(TrackOf(layer, s)) != 0.0f) faded = false;
            if (!faded) break;
            Stop(layer, 0, nullptr);
            TryAutoAnimation();
            m_endRecords[i].erase(m_endRecords[i].begin());
        }
    }
}

void KVUnitMesh::UpdateAnimatedTransform() {
    // Skipped while root motion is being written into the unit, and when no layer plays.
    if (m_applyingRootMotion || !m_mesh) return;
    bool anyPlaying = false;
    for (const MeshAnimationLayer& l : m_layers) anyPlaying = anyPlaying || !l.stopped;
    if (!anyPlaying) return;
    const NodeTransform root = m_mesh->GetRootTransform();
    // Position adds the root translation: position (1,0,0) with root (0,2,0) gives (1,2,0).
    m_animatedPosition = {m_position.x + root.translation.x, m_position.y + root.translation.y,
                          m_position.z + root.translation.z};
    // The turn is worked out again only when Rotation or the root's turn
    // changed: most frames move neither.
    const KV3DQuaternion& r = root.rotation;
    const KV3DQuaternion& was = m_orientationRoot;
    // Exact comparisons of the cached inputs: any change, however small, recomputes the
    // orientation.
    if (!m_orientationValid || r.x != was.x || r.y != was.y || r.z != was.z || r.w != was.w ||
        m_orientationRotation.x != m_rotation.x || m_orientationRotation.y != m_rotation.y ||
        m_orientationRotation.z != m_rotation.z) {
        m_animatedOrientation = KV3DMath::QuatMultiply(KV3DMath::EulerToQuat(&m_rotation.x), r);
        KV3DMath::QuatToEuler(m_animatedOrientation, &m_animatedRotation.x);
        m_orientationRoot = r;
        m_orientationRotation = m_rotation;
        m_orientationValid = true;
    }
    // Scale multiplies per axis: (2,2,2) with root (1,0.5,1) gives (2,1,2).
    m_animatedScale = {m_scale.x * root.scale.x, m_scale.y * root.scale.y, m_scale.z * root.scale.z};
    // The copies are kept equal to the animated position and scale.
    m_positionCopy = m_animatedPosition;
    m_scaleCopy = m_animatedScale;
}

} // namespace kvl

/*
 * Checks the units listed in two reference lists for collisions on each native update, and turns
 * the results into OnCollisionEnter, OnCollision and OnCollisionLeave script events. Update first
 * has CollectPairs gather every receiver/other pair before any script runs, then raises the events
 * while watching for the group being closed or destroyed. Contacts live in buckets keyed by
 * receiver index; each contact records the other unit's index and uid and a touched mark. While a
 * contact exists the group listens to its receiver. ForgetContacts, EndContact and UnlinkUnit each
 * drop contacts, and only the first two stop listening.
 */
#include "KVUnitCollisionGroup.h"

#include "../units/IKVUnitRef.h"
#include "../units/KVUnitFactory.h"

namespace kvl {

namespace {

// The Visible bit of a unit's Flags.
constexpr uint32_t kVisibleFlag = 2;

// A null factory or a negative index yields null without calling GetUnit, as does an index the
// factory has no unit for.
KVUnit* UnitAt(KVUnitFactory* factory, int32_t index) {
    IKVUnit* unit = factory && index >= 0 ? factory->GetUnit(index) : nullptr;
    return unit ? unit->GetUnit() : nullptr;
}

// An empty slot in the array yields null; otherwise the reference's stored index is resolved like
// any other.
KVUnit* UnitAt(KVUnitFactory* factory, const KVUnitRefArray& array, size_t position) {
    IKVUnitRef* ref = array.At(position);
    return ref ? UnitAt(factory, ref->GetIndex()) : nullptr;
}

} // namespace

KVUnitCollisionGroup::~KVUnitCollisionGroup() {
    // No collisioner may keep calling a group that is gone.
    ForgetContacts();
    m_collisioners.ReleaseAll();
    m_collisionables.ReleaseAll();
}

KVUnitCollisionGroup* KVUnitCollisionGroup::FromUnit(IKVUnit* unit) {
    return unit ? dynamic_cast<KVUnitCollisionGroup*>(unit->GetUnit()) : nullptr;
}

// Both lists are tagged with this unit's index and the same per-list ids that AddUnit passes to
// MakeUnitRef. Mutual collisioner tests and invisible-unit tests start off, and the type handed to
// CollidesWith starts at 0.
void KVUnitCollisionGroup::Init() {
    KVUnit::Init();
    SetNativeUpdate(true);
    SetUpdateGroup(2);
    m_collisioners.SetOwner(GetIndex(), kCollisionersId);
    m_collisionables.SetOwner(GetIndex(), kCollisionablesId);
    m_testCollisioners = false;
    m_testInvisible = false;
    m_type = 0;
    m_closed = false;
}

void KVUnitCollisionGroup::Close() {
    // The flag is set before contacts are dropped, so a pass still running in Update sees
    // stopped() and returns.
    m_closed = true;
    ForgetContacts();
    KVUnit::Close();
}

// With no contacts left, every pair seen in the next pass raises OnCollisionEnter again.
void KVUnitCollisionGroup::Refresh() { ForgetContacts(); }

void KVUnitCollisionGroup::ForgetContacts() {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    // The contacts are moved out before any listener is removed. The loop then walks a local copy
    // that nothing called during it can change, and m_contacts is already empty while
    // RemoveListener runs.
    std::array<std::vector<Contact>, kBuckets> contacts;
    contacts.swap(m_contacts);
    for (const std::vector<Contact>& bucket : contacts)
        for (const Contact& contact : bucket)
            if (KVUnit* unit = UnitAt(factory, contact.key)) unit->RemoveListener(this);
}

size_t KVUnitCollisionGroup::GetContactCount() const {
    size_t count = 0;
    for (const std::vector<Contact>& bucket : m_contacts) count += bucket.size();
    return count;
}

// Only the bucket chosen for the key is searched. A later push_back into that bucket can move its
// contacts, so the returned pointer is not kept across one.
KVUnitCollisionGroup::Contact* KVUnitCollisionGroup::FindContact(int32_t key) {
    for (Contact& contact : BucketOf(m_contacts, key))
        if (contact.key == key) return &contact;
    return nullptr;
}

// A null unit is never testable. Otherwise the unit must be enabled and, unless invisible units
// are tested, carry the Visible bit.
bool KVUnitCollisionGroup::IsTestable(IKVUnit* unit) const {
    return unit && unit->IsEnabled() && (m_testInvisible || (unit->GetFlags() & kVisibleFlag));
}

// Both units of a pair must agree through CollidesWith, and the receiver (first index) is the
// collisioner. For example, collisioners [A, B] and collisionables [C] give the candidates (A, C)
// and (B, C).
void KVUnitCollisionGroup::CollectPairs(std::vector<Pair>* pairs) {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    const int32_t type = int32_t(m_type);
    if (!m_collisionables.Empty()) {
        // p is checked by IsTestable, which also rejects null, before its index is read. q is
        // checked for null explicitly, and a unit that is in both lists is never paired with
        // itself.
        for (size_t i = 0; i < m_collisioners.Size(); ++i) {
            KVUnit* p = UnitAt(factory, m_collisioners, i);
            if (!IsTestable(p)) continue;
            for (size_t j = 0; j < m_collisionables.Size(); ++j) {
                KVUnit* q = UnitAt(factory, m_collisionables, j);
                if (!q || q->GetIndex() == p->GetIndex() || !IsTestable(q)) continue;
                if (q->CollidesWith(p, false, type) && p->CollidesWith(q, true, type))
                    pairs->push_back({p->GetIndex(), q->GetIndex()});
            }
        }
    }
    // This half runs only when collisioners are also tested against each other. With fewer than
    // two of them there is no pair.
    if (!m_testCollisioners || m_collisioners.Size() < 2) return;
    // Each unordered pair is visited once with i < j, and the earlier entry is the receiver. Three
    // collisioners give (0,1), (0,2) and (1,2).
    for (size_t i = 0; i + 1 < m_collisioners.Size(); ++i) {
        KVUnit* a = UnitAt(factory, m_collisioners, i);
        if (!IsTestable(a)) continue;
        for (size_t j = i + 1; j < m_collisioners.Size(); ++j) {
            KVUnit* b = UnitAt(factory, m_collisioners, j);
            // A unit listed twice never meets itself.
            if (!IsTestable(b) || b->GetIndex() == a->GetIndex()) continue;
            if (a->CollidesWith(b, true, type) && b->CollidesWith(a, false, type))
                pairs->push_back({a->GetIndex(), b->GetIndex()});
        }
    }
}

// The other unit's index goes to the script as one unit-typed argument. A receiver that no longer
// resolves gets no call.
void KVUnitCollisionGroup::RaiseWithUnit(int32_t receiver, const char* event, int32_t other) {
    KVUnit* unit = UnitAt(KVUnitFactory::Instance(), receiver);
    if (!unit) return;
    KVScriptArgument argument;
    argument.type = KVSCRIPT_UNIT;
    argument.integer = other;
    unit->CallScriptFunction(event, 0, 1, &argument, nullptr);
}

void KVUnitCollisionGroup::Update(float dt) {
    (void)dt;
    KVUnitFactory* factory = KVUnitFactory::Instance();
    if (!factory) return;
    std::vector<Pair> pairs;
    // All pairs are fixed before any script can change the lists or close units.
    CollectPairs(&pairs);
    // Scripts run from here on; a unit they close is passed by, and the
    // group's own close (held by the sweep, it closes later) ends the pass.
    KVUnitWatch watch(this);
    const auto stopped = [&] { return m_closed || watch.Gone(); };
    for (const Pair& pair : pairs) {
        if (stopped()) return;
        // An earlier script in this pass may have freed either index.
        if (!factory->IsValidUnit(pair.receiver) || !factory->IsValidUnit(pair.other)) continue;
        // Contacts are keyed by receiver alone. A receiver touching two others in one pass keeps a
        // single contact, recorded with the first other.
        if (!FindContact(pair.receiver)) {
            RaiseWithUnit(pair.receiver, "OnCollisionEnter", pair.other);
            KVUnit* receiver = UnitAt(factory, pair.receiver);
            KVUnit* other = UnitAt(factory, pair.other);
            // The enter script may have closed the receiver, or closed or destroyed the group.
            if (!receiver || stopped()) continue;
            // The lookup is repeated because a script ran since the first one.
            if (!FindContact(pair.receiver)) {
                BucketOf(m_contacts, pair.receiver)
                    .push_back({pair.receiver, pair.other, other ? other->GetUid() : 0, 0});
                // The listener registration lets UnlinkUnit hear about this receiver until its
                // contact ends.
                receiver->AddListener(this);
            }
        }
        // The contact is looked up again rather than reusing an earlier pointer, since a push_back
        // may have moved it. OnCollision then follows for every pair, the entering one included.
        if (Contact* contact = FindContact(pair.receiver)) contact->touched = 1;
        RaiseWithUnit(pair.receiver, "OnCollision", pair.other);
    }
    if (stopped()) return;
    // Contacts not touched in this pass end, bucket by bucket.
    std::vector<int32_t> ended;
    // Touched marks are cleared for the next pass. Untouched keys are only gathered here because
    // EndContact erases from these buckets and runs scripts.
    for (std::vector<Contact>& bucket : m_contacts) {
        for (Contact& contact : bucket) {
            if (contact.touched)
                contact.touched = 0;
            else
                ended.push_back(contact.key);
        }
    }
    for (int32_t key : ended) {
        if (stopped()) return;
        EndContact(key, true);
    }
}

// Only the first contact with the key is ended. It is copied before erase, which invalidates the
// reference into the bucket.
void KVUnitCollisionGroup::EndContact(int32_t key, bool unlisten) {
    std::vector<Contact>& bucket = BucketOf(m_contacts, key);
    for (size_t i = 0; i < bucket.size(); ++i) {
        if (bucket[i].key != key) continue;
        const Contact contact = bucket[i];
        bucket.erase(bucket.begin() + std::ptrdiff_t(i));
        KVUnitFactory* factory = KVUnitFactory::Instance();
        if (unlisten)
            if (KVUnit* unit = UnitAt(factory, key)) unit->RemoveListener(this);
        // The index of a unit that went away may name another unit by now.
        KVUnit* other = UnitAt(factory, contact.other);
        // If the other closed and its index now belongs to a new unit, the uids differ and no
        // OnCollisionLeave is raised. The same happens when the uid was recorded as 0.
        if (other && other->GetUid() == contact.otherUid) RaiseWithUnit(key, "OnCollisionLeave", contact.other);
        return;
    }
}

int32_t KVUnitCollisionGroup::UnlinkUnit(IKVUnit* unit, int32_t code) {
    (void)code;
    // The contact of the unit that is going ends without removing the listener.
    if (unit) EndContact(unit->GetIndex(), false);
    return KV_OK;
}

int32_t KVUnitCollisionGroup::OnUnitChanged(IKVUnit* unit, int32_t code) {
    (void)unit;
    (void)code;
    return KV_OK;
}

// Each wanted list gets its own reference, set to the unit index before it is appended and
// initialised after. Adding the same unit twice appends two references, and CollectPairs skips a
// collisioner met against itself.
void KVUnitCollisionGroup::AddUnit(int32_t unitIndex, bool asCollisionable, bool asCollisioner) {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    if (!factory) return;
    const struct {
        bool wanted;
        KVUnitRefArray* array;
        const uint64_t* id;
    } targets[] = {{asCollisionable, &m_collisionables, &kCollisionablesId},
                   {asCollisioner, &m_collisioners, &kCollisionersId}};
    for (const auto& target : targets) {
        if (!target.wanted) continue;
        IKVUnitRef* ref = factory->MakeUnitRef(GetIndex(), target.id);
        if (!ref) continue;
        ref->SetIndex(unitIndex);
        target.array->Append(ref);
        ref->Init(this, target.id);
    }
}

// Only the first reference with the index is removed from each chosen list, so a unit added twice
// needs two calls. Contacts are left as they are.
void KVUnitCollisionGroup::RemoveUnit(int32_t unitIndex, bool fromCollisionables, bool fromCollisioners) {
    for (KVUnitRefArray* array : {fromCollisionables ? &m_collisionables : nullptr,
                                  fromCollisioners ? &m_collisioners : nullptr}) {
        if (!array) continue;
        for (size_t i = 0; i < array->Size(); ++i) {
            IKVUnitRef* ref = array->At(i);
            if (ref && ref->GetIndex() == unitIndex) {
                array->RemoveAt(i);
                break;
            }
        }
    }
}

} // namespace kvl

// A unit among other units: its parent and children, the order of its
// children, its name, its owner and its script delegates.
#include <algorithm>
#include <functional>

#include "../KVLua/KVLua.h"
#include "IKVUnitExternal.h"
#include "IKVUnitLayer.h"
#include "IKVUnitRef.h"
#include "KVSceneManager.h"
#include "KVUnit.h"
#include "KVUnitFactory.h"

namespace kvl {

namespace {

KVUnit* UnitAt(KVUnitFactory* factory, int32_t index) {
    IKVUnit* unit = factory ? factory->GetUnit(index) : nullptr;
    return unit ? unit->GetUnit() : nullptr;
}

// Whether the chain of parents from one unit (itself included) reaches
// another.
bool ParentChainReaches(int32_t from, int32_t target) {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    // A sound tree has no chain longer than the unit count.
    int32_t steps = factory ? factory->GetUnitCount() + 1 : 0;
    for (int32_t at = from; at != -1 && steps-- > 0;) {
        if (at == target) return true;
        KVUnit* unit = UnitAt(factory, at);
        if (!unit) return false;
        at = unit->GetParentIndex();
    }
    return false;
}

} // namespace

size_t KVUnit::MaxTreeDepth() {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    return size_t(factory ? factory->GetUnitCount() : 0) + 1;
}

int32_t KVUnit::FindChild(int32_t unitIndex) {
    for (size_t i = 0; i < m_children.Size(); ++i)
        if (m_children.At(i)->GetIndex() == unitIndex) return int32_t(i);
    return -1;
}

void KVUnit::RemoveChildRef(int32_t unitIndex) {
    int32_t position = FindChild(unitIndex);
    if (position >= 0) m_children.RemoveAt(size_t(position));
}

bool KVUnit::WalkTree(const std::function<bool(KVUnit*)>& visit) {
    // Down the subtree without recursion, a unit before its children, in
    // the children's order.
    KVUnitFactory* factory = KVUnitFactory::Instance();
    std::vector<std::pair<KVUnit*, size_t>> pending = {{this, 1}};
    while (!pending.empty()) {
        const auto [unit, depth] = pending.back();
        pending.pop_back();
        if (visit(unit)) return true;
        if (depth >= MaxTreeDepth()) continue;
        // Only the children it is the parent of: a listing kept as stored
        // with parent checks off is no link of the tree.
        for (size_t i = unit->m_children.Size(); i-- > 0;) {
            KVUnit* child = UnitAt(factory, unit->m_children.At(i)->GetIndex());
            if (child && child->GetParentIndex() == unit->m_index) pending.push_back({child, depth + 1});
        }
    }
    return false;
}

bool KVUnit::IsDisablingInTree() {
    return WalkTree([](KVUnit* unit) { return unit->m_inDisable; });
}

bool KVUnit::IsDescendant(int32_t unitIndex) { return ParentChainReaches(unitIndex, m_index); }

bool KVUnit::IsAncestorOrSelf(int32_t unitIndex) { return ParentChainReaches(m_index, unitIndex); }

void KVUnit::SetParent(int32_t parentIndex) {
    int32_t old = GetParentIndex();
    if (parentIndex == old || !m_parent) return;
    KVUnitFactory* factory = KVUnitFactory::Instance();
    KVUnit* parent = nullptr;
    if (parentIndex != -1) {
        parent = UnitAt(factory, parentIndex);
        // A unit never goes under itself or its own descendants: the
        // walks over the tree would never end.
        if (!parent || IsDescendant(parentIndex)) return;
    }
    if (KVUnit* oldParent = UnitAt(factory, old)) oldParent->RemoveChildRef(m_index);
    m_parent->SetIndex(parentIndex);
    ++s_treeChanges;
    if (!parent) {
        if (factory) factory->UpdateRootMembership(this);
        m_parentEnabled = true;
    } else {
        IKVUnitRef* ref = factory->MakeUnitRef(parentIndex, &kChildrenId);
        ref->SetIndex(m_index);
        parent->m_children.Append(ref);
        factory->UpdateRootMembership(this);
        m_parentEnabled = parent->m_enabled;
    }
    KVUnitWatch watch(this);
    ApplyEnabledState();
    if (!watch.Alive()) return;
    OnParentChanged();
    if (!watch.Alive()) return;
    UpdateVisibility();
}

void KVUnit::SetChildren(KVUnitRefArray* children, int32_t extra) {
    if (s_quietReparent || !children) return;
    s_quietReparent = true;
    KVUnitWatch watch(this);
    KVUnitFactory* factory = KVUnitFactory::Instance();

    std::vector<IKVUnitRef*> fresh;
    std::vector<int32_t> taken;
    for (size_t i = 0; i < children->Size(); ++i) {
        IKVUnitRef* ref = children->At(i);
        int32_t index = ref->GetIndex();
        KVUnit* child = UnitAt(factory, index);
        // This unit, one of its ancestors, or a unit listed twice would
        // make the tree loop or repeat.
        if (!child || IsAncestorOrSelf(index) ||
            std::find(taken.begin(), taken.end(), index) != taken.end())
            continue;
        int32_t oldParent = child->GetParentIndex();
        if (oldParent != m_index) {
            if (KVUnit* previous = UnitAt(factory, oldParent)) previous->RemoveChildRef(index);
            if (child->m_parent) child->m_parent->SetIndex(m_index);
            child->OnParentChanged();
        }
        IKVUnitRef* copy = ref->Clone();
        copy->Init(this, &kChildrenId);
        fresh.push_back(copy);
        taken.push_back(index);
    }
    std::vector<int32_t> former;
    for (size_t i = 0; i < m_children.Size(); ++i) {
        int32_t index = m_children.At(i)->GetIndex();
        if (std::find(taken.begin(), taken.end(), index) != taken.end()) continue;
        KVUnit* child = UnitAt(factory, index);
        if (!child) continue;
        if (child->m_parent) child->m_parent->SetIndex(-1);
        child->OnParentChanged();
        former.push_back(index);
    }
    m_children.ReleaseAll();
    for (IKVUnitRef* ref : fresh) m_children.Append(ref);

    for (int32_t index : taken) {
        if (!watch.Alive()) break;
        if (KVUnit* child = UnitAt(factory, index)) {
            child->m_parentEnabled = m_enabled;
            child->ApplyEnabledState();
        }
    }
    if (extra != 3) {
        for (int32_t index : former) {
            if (KVUnit* child = UnitAt(factory, index)) {
                child->m_parentEnabled = true;
                child->ApplyEnabledState();
            }
        }
    }
    for (const std::vector<int32_t>* list : {&taken, &former})
        for (int32_t index : *list)
            if (KVUnit* unit = UnitAt(factory, index)) factory->UpdateRootMembership(unit);
    s_quietReparent = false;
    if (watch.Alive()) OnChildrenChanged();
}

void KVUnit::ReorderChildren(const std::vector<int32_t>& positions, bool atEnd) {
    size_t count = m_children.Size();
    std::vector<bool> marked(count, false);
    std::vector<size_t> listed;
    for (int32_t p : positions) {
        if (p < 1 || size_t(p) > count || marked[size_t(p - 1)]) continue;
        marked[size_t(p - 1)] = true;
        listed.push_back(size_t(p - 1));
    }
    std::vector<IKVUnitRef*> order;
    if (!atEnd)
        for (size_t i : listed) order.push_back(m_children.At(i)->Clone());
    for (size_t i = 0; i < count; ++i)
        if (!marked[i]) order.push_back(m_children.At(i)->Clone());
    if (atEnd)
        for (size_t i : listed) order.push_back(m_children.At(i)->Clone());
    m_children.ReleaseAll();
    for (IKVUnitRef* ref : order) {
        ref->Init(this, &kChildrenId);
        m_children.Append(ref);
    }
}

void KVUnit::SetName(const std::string& name) {
    if (KVUnitFactory* factory = KVUnitFactory::Instance()) factory->RenameUnit(this, name);
    // The binding's notice may run a script's finalizer that closes this
    // unit: held, the unit outlives the rest of the rename.
    KVUnitHold hold(this);
    if (KVLua* lua = KVLua::Instance()) lua->OnUnitRenamed(this, name.c_str());
    m_name = name;
    UpdateScriptFlag();
}

void KVUnit::SetNameQuiet(const std::string& name) {
    if (KVUnitFactory* factory = KVUnitFactory::Instance()) factory->RenameUnit(this, name);
    m_name = name;
}

void KVUnit::UpdateScriptFlag() {
    if (KVUnitFactory* factory = KVUnitFactory::Instance()) factory->UpdateScriptFlag(this);
}

void KVUnit::SetOwner(IKVUnitRef* owner) {
    int32_t index = owner ? owner->GetIndex() : -1;
    if (!m_owner) return;
    KVUnitFactory* factory = KVUnitFactory::Instance();
    if (index == m_owner->GetIndex()) {
        // The reference already names it (a value read from a scene or
        // copied as text, handed over as the stored reference itself): the
        // owner still has to know of this unit, once.
        if (KVUnit* now = UnitAt(factory, index)) now->FileOwned(this);
        return;
    }
    if (KVUnit* old = UnitAt(factory, m_owner->GetIndex()))
        if (!old->m_closing) old->UnfileOwned(this);
    m_owner->SetIndex(index);
    if (KVUnit* now = UnitAt(factory, index)) now->FileOwned(this);
}

std::vector<int32_t> KVUnit::GetOwnedUnits() const {
    std::vector<int32_t> owned;
    for (int32_t index : m_ownedUnits)
        if (index != -1) owned.push_back(index);
    return owned;
}

void KVUnit::FileOwned(KVUnit* owned) {
    // Filed once.
    const int32_t slot = owned->m_ownedSlot;
    if (slot >= 0 && size_t(slot) < m_ownedUnits.size() && m_ownedUnits[size_t(slot)] == owned->m_index) return;
    owned->m_ownedSlot = int32_t(m_ownedUnits.size());
    m_ownedUnits.push_back(owned->m_index);
}

void KVUnit::UnfileOwned(KVUnit* owned) {
    const int32_t slot = owned->m_ownedSlot;
    if (slot < 0 || size_t(slot) >= m_ownedUnits.size() || m_ownedUnits[size_t(slot)] != owned->m_index) return;
    m_ownedUnits[size_t(slot)] = -1;
    owned->m_ownedSlot = -1;
    // Closed up once half of the list has left.
    if (++m_ownedHoles * 2 < m_ownedUnits.size()) return;
    KVUnitFactory* factory = KVUnitFactory::Instance();
    size_t kept = 0;
    for (int32_t index : m_ownedUnits) {
        if (index == -1) continue;
        if (KVUnit* unit = UnitAt(factory, index)) unit->m_ownedSlot = int32_t(kept);
        m_ownedUnits[kept++] = index;
    }
    m_ownedUnits.resize(kept);
    m_ownedHoles = 0;
}

void KVUnit::AddDelegate(const std::string& eventName, int32_t unitIndex) {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    IKVUnit* target = factory && unitIndex >= 0 ? factory->GetUnit(unitIndex) : nullptr;
    const uint32_t serial = target ? target->GetUnit()->GetSerial() : 0;
    m_delegates.insert(m_delegates.begin(), Delegate{eventName, unitIndex, serial});
}

bool KVUnit::RemoveDelegate(const std::string& eventName) {
    for (auto it = m_delegates.begin(); it != m_delegates.end(); ++it) {
        if (it->eventName != eventName) continue;
        m_delegates.erase(it);
        return true;
    }
    return false;
}

int32_t KVUnit::FindListedDelegate(const char* eventName) {
    if (!eventName) return -1;
    KVUnitFactory* factory = KVUnitFactory::Instance();
    for (const Delegate& d : m_delegates) {
        if (d.eventName != eventName || !factory || !factory->IsValidUnit(d.unitIndex)) continue;
        if (d.serial == 0 || AtIndexWithSerial(d.unitIndex, d.serial)) return d.unitIndex;
    }
    return -1;
}

void KVUnit::QueryVisible(bool* out, int32_t layerIndex) {
    // The common case, an enabled visible unit that no other draws and the
    // core's state does not hide, is answered here.
    constexpr uint32_t kMask = KVUNIT_EFFECTIVELY_VISIBLE | KVUNIT_INVISIBLE_WHEN_STOPPED | KVUNIT_DRAWN_BY_OTHER;
    const bool visible = (m_enabled && (m_flags & kMask) == KVUNIT_EFFECTIVELY_VISIBLE) || KVUnit::IsVisible();
    if (out) *out = visible;
    if (!visible || !m_drawable) return;
    if (m_externalImpl) {
        uint8_t suppress = 0;
        m_externalImpl->SuppressDraw(&suppress);
        if (suppress) return;
    }
    const int32_t own = GetLayerIndex();
    const int32_t layerUnit = own != -1 ? own : layerIndex;
    if (layerUnit != -1) {
        KVUnitFactory* factory = KVUnitFactory::Instance();
        IKVUnit* holder = factory ? factory->GetUnit(layerUnit) : nullptr;
        void* layer = nullptr;
        if (holder && holder->QueryInterface(IID_IKVUnitLayer, &layer) == KV_OK && layer) {
            static_cast<IKVUnitLayer*>(layer)->AddUnit(this);
            return;
        }
    }
    if (KVSceneManager* scene = KVSceneManager::Instance()) {
        // What AddUnit does, without asking the unit for what it holds.
        scene->AddUnitIndex(m_index, m_sceneList);
    }
}

} // namespace kvl

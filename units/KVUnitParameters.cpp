/*
 * Keeps parameter entries in slots of m_entries whose index stays fixed while the entry lives;
 * freed slots go to a min-heap that Add draws from first, and m_order lists the live indices in
 * insertion order for Find and Order.
 */
#include "KVUnitParameters.h"

#include <algorithm>

namespace kvl {

int32_t KVUnitParameters::Add(const std::string& name, uint32_t kind, uint32_t count, KVParameterChanged changed,
                              void* user) {
    auto entry = std::make_unique<KVUnitParameter>();
    entry->name = name;
    entry->kind = kind;
    entry->values.resize(count, KVParameterValue{0});
    entry->changed = changed;
    entry->user = user;
    size_t index = m_entries.size();
    if (!m_free.empty()) {
        // Reuses the lowest freed index: after entries 0, 1 and 2, removing 1 then 0 makes the
        // next Add return 0.
        index = size_t(m_free.top());
        m_free.pop();
        m_entries[index] = std::move(entry);
    } else {
        m_entries.push_back(std::move(entry));
    }
    m_order.push_back(int32_t(index));
    return int32_t(index);
}

void KVUnitParameters::Remove(int32_t index) {
    // A freed index holds a null entry, so a second Remove pushes no duplicate free index.
    if (!At(index)) return;
    m_entries[size_t(index)].reset();
    m_free.push(index);
    // Entries mostly leave in the reverse of their coming.
    auto at = std::find(m_order.rbegin(), m_order.rend(), index);
    m_order.erase(std::next(at).base());
}

void KVUnitParameters::RemoveAll() {
    m_entries.clear();
    m_order.clear();
    m_free = {};
}

KVUnitParameter* KVUnitParameters::At(int32_t index) {
    return index >= 0 && size_t(index) < m_entries.size() ? m_entries[size_t(index)].get() : nullptr;
}

int32_t KVUnitParameters::Find(const std::string& name) const {
    for (int32_t index : m_order)
        if (m_entries[size_t(index)]->name == name) return index;
    return -1;
}

} // namespace kvl

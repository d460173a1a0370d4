#pragma once
// The listeners of a unit (the references pointing at it), in the order
// they came. A listener leaves in constant time wherever it lies: its
// place is left empty and found through an index kept once the list is
// long, so a level whose references to one unit close in any order (owned
// units shuffled before their owner, children before their parent) leaves
// the list in time linear in its length. The places left empty are closed
// up once they outnumber the listeners.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kvl {

template <class T>
class KVListenerList {
public:
    size_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }

    void Add(T* listener) {
        if (m_index) m_index->emplace(listener, m_items.size());
        m_items.push_back(listener);
        ++m_count;
        if (!m_index && m_count > kIndexFrom) BuildIndex();
    }
    // Takes the first place of the listener off the list; false when it is
    // not there.
    bool Remove(T* listener) {
        const size_t slot = SlotOf(listener);
        if (slot == kNone) return false;
        Vacate(slot);
        return true;
    }
    bool Contains(T* listener) const { return SlotOf(listener) != kNone; }
    // The first listener, taken off the list; null when there is none.
    T* TakeFirst() {
        while (m_front < m_items.size() && !m_items[m_front]) ++m_front;
        if (m_front == m_items.size()) return nullptr;
        T* first = m_items[m_front];
        Vacate(m_front);
        return first;
    }
    // The listeners in order.
    std::vector<T*> Snapshot() const {
        std::vector<T*> out;
        out.reserve(m_count);
        for (size_t i = m_front; i < m_items.size(); ++i)
            if (m_items[i]) out.push_back(m_items[i]);
        return out;
    }
    void Clear() {
        m_items.clear();
        m_index.reset();
        m_front = 0;
        m_count = 0;
    }

private:
    static constexpr size_t kNone = size_t(-1);
    // Below this many, a walk from the front is as quick as an index.
    static constexpr size_t kIndexFrom = 32;
    using Index = std::unordered_multimap<T*, size_t>;

    size_t SlotOf(T* listener) const {
        if (!m_index) {
            for (size_t i = m_front; i < m_items.size(); ++i)
                if (m_items[i] == listener) return i;
            return kNone;
        }
        // The first place of a listener that came twice.
        size_t slot = kNone;
        const auto range = m_index->equal_range(listener);
        for (auto at = range.first; at != range.second; ++at) slot = std::min(slot, at->second);
        return slot;
    }
    void Vacate(size_t slot) {
        if (m_index) {
            const auto range = m_index->equal_range(m_items[slot]);
            for (auto at = range.first; at != range.second; ++at) {
                if (at->second != slot) continue;
                m_index->erase(at);
                break;
            }
        }
        m_items[slot] = nullptr;
        --m_count;
        if (m_count == 0) {
            Clear();
            return;
        }
        while (m_items.back() == nullptr) m_items.pop_back();
        if (m_items.size() - m_front > 2 * m_count + kIndexFrom) Compact();
    }
    void Compact() {
        size_t kept = 0;
        for (size_t i = m_front; i < m_items.size(); ++i)
            if (m_items[i]) m_items[kept++] = m_items[i];
        m_items.resize(kept);
        m_front = 0;
        if (m_count > kIndexFrom) {
            BuildIndex();
        } else {
            m_index.reset();
        }
    }
    void BuildIndex() {
        m_index = std::make_unique<Index>();
        m_index->reserve(m_count);
        for (size_t i = m_front; i < m_items.size(); ++i)
            if (m_items[i]) m_index->emplace(m_items[i], i);
    }

    std::vector<T*> m_items;
    // Made once the list is long (kIndexFrom): each listener's places.
    std::unique_ptr<Index> m_index;
    size_t m_front = 0;
    size_t m_count = 0;
};

} // namespace kvl

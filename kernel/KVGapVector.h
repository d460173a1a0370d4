#pragma once
// An ordered vector whose removals move only the elements on the shorter
// side: taking an element from near either end costs little, so a list
// emptied in order, first to last or last to first (a level closing its
// units one after another), takes time linear in its length. The room a
// removal leaves at the front is taken back once it is as large as what
// is left.
// Each element lies in a slot, the vector's own place for it, which stays
// the same until a removal or a taking back moves the element (the
// callback of Erase hears of every move); positions count from the first
// element.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvl {

// The removal itself, for a holder that keeps the items and the room at
// their front in fields of its own (to keep its own layout): removes the
// element at the position, telling moved(element, slot) of every element
// that lands in a new slot.
template <class T, class Front, class Moved>
void GapErase(std::vector<T>& items, Front& front, size_t position, Moved&& moved) {
    // Room at the front worth taking back: below it, moving the elements
    // costs more than the room.
    constexpr size_t kTakeBackFrom = 16;
    size_t first = size_t(front);
    const size_t count = items.size() - first;
    if (position >= count) return;
    size_t slot = first + position;
    if (position < count - 1 - position) {
        for (; slot > first; --slot) {
            items[slot] = items[slot - 1];
            moved(items[slot], slot);
        }
        items[first++] = T();
    } else {
        for (; slot + 1 < items.size(); ++slot) {
            items[slot] = items[slot + 1];
            moved(items[slot], slot);
        }
        items.pop_back();
    }
    if (first == items.size()) {
        items.clear();
        first = 0;
    } else if (first >= kTakeBackFrom && first >= items.size() - first) {
        items.erase(items.begin(), items.begin() + std::ptrdiff_t(first));
        first = 0;
        for (size_t i = 0; i < items.size(); ++i) moved(items[i], i);
    }
    front = Front(first);
}

template <class T>
class KVGapVector {
public:
    static constexpr size_t kNone = size_t(-1);

    size_t Size() const { return m_items.size() - m_front; }
    bool Empty() const { return m_items.size() == m_front; }
    T& operator[](size_t position) { return m_items[m_front + position]; }
    const T& operator[](size_t position) const { return m_items[m_front + position]; }
    typename std::vector<T>::const_iterator begin() const { return m_items.begin() + std::ptrdiff_t(m_front); }
    typename std::vector<T>::const_iterator end() const { return m_items.end(); }

    void PushBack(const T& value) { m_items.push_back(value); }
    // The position of the first element equal to the value, or kNone.
    size_t Find(const T& value) const {
        for (size_t i = m_front; i < m_items.size(); ++i)
            if (m_items[i] == value) return i - m_front;
        return kNone;
    }

    // Removes the element at the position; moved(element, slot) is told of
    // every element that lands in a new slot.
    template <class Moved>
    void Erase(size_t position, Moved&& moved) {
        GapErase(m_items, m_front, position, moved);
    }
    void Erase(size_t position) {
        Erase(position, [](T&, size_t) {});
    }

    void Clear() {
        m_items.clear();
        m_front = 0;
    }

private:
    std::vector<T> m_items;
    size_t m_front = 0;
};

} // namespace kvl

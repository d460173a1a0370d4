#pragma once
// The namespaces waiting for their "OnInitNamespace": each name once, in the
// order its table was made, and only while the table is there. A game that
// hands thousands of units to its scripts and closes them again (each unit
// gets a table, and loses it as it closes) keeps the list as short as what
// lives, however long it runs between two loads of script files.
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace kvl {

class KVNamespaceList {
public:
    // A name listed already keeps its place: its table is initialised once.
    void Add(const std::string& name) {
        if (m_where.count(name)) return;
        m_where.emplace(name, m_names.insert(m_names.end(), name));
    }
    // The table of that name is gone: nothing is left to initialise.
    void Remove(const std::string& name) {
        auto found = m_where.find(name);
        if (found == m_where.end()) return;
        m_names.erase(found->second);
        m_where.erase(found);
    }
    // Every name in order; the list is empty afterwards.
    std::vector<std::string> Take() {
        std::vector<std::string> names(m_names.begin(), m_names.end());
        Clear();
        return names;
    }
    void Clear() {
        m_names.clear();
        m_where.clear();
    }
    size_t Size() const { return m_names.size(); }

private:
    std::list<std::string> m_names;
    std::unordered_map<std::string, std::list<std::string>::iterator> m_where;
};

} // namespace kvl

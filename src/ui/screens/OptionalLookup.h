#pragma once
// Look-ups in inputs that may be absent: a map's value or a set's member by key, through a
// pointer that may be null (an input the screen has not been given).
#include <set>
#include <string>

namespace vandrel {

template <class Map>
const typename Map::mapped_type* lookup(const Map* map, const std::string& key) {
    if (!map) return nullptr;
    const auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

inline bool holds(const std::set<std::string>* set, const std::string& key) { return set && set->count(key) > 0; }

}  // namespace vandrel

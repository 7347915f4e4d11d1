#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace orvix {

// The entries of a count table (a map from a key to a count) as a list, highest count first and equal counts by key
// ascending, so that every report built from it reads the same from run to run.
template <typename Map>
std::vector<std::pair<typename Map::key_type, typename Map::mapped_type>> sorted_by_count(const Map& table) {
    std::vector<std::pair<typename Map::key_type, typename Map::mapped_type>> entries(table.begin(), table.end());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return entries;
}

} // namespace orvix

#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace mox {

// The first sectors of the registered files, in order, each with the key of its file in registered_files.
class DiscSectorMap {
public:
    // The file that starts at sector and, when there is one, where the next file starts.
    struct Neighbours {
        const std::string* key = nullptr;          // the last file to start at or before the sector; null: none
        std::optional<std::uint32_t> next_start{}; // the first start above the sector
    };

    void insert(std::uint32_t first_sector, std::string key) { starts_.insert_or_assign(first_sector, std::move(key)); }

    // The key of the file whose first sector is exactly sector, or null.
    const std::string* starting_at(std::uint32_t sector) const {
        const auto it = starts_.find(sector);
        return it == starts_.end() ? nullptr : &it->second;
    }

    Neighbours around(std::uint32_t sector) const {
        Neighbours n;
        const auto above = starts_.upper_bound(sector);
        if (above != starts_.end()) {
            n.next_start = above->first;
        }
        if (above != starts_.begin()) {
            n.key = &std::prev(above)->second;
        }
        return n;
    }

    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }

private:
    std::map<std::uint32_t, std::string> starts_;
};

} // namespace mox

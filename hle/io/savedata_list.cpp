// Mode 11: the saves of a game, by the rest of their folder names after the game name.
#include "base/narrow_path.h"
#include "hle/io/savedata.h"
#include "hle/io/savedata_block.h"
#include "hle/io/savedata_host_files.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace mox {

namespace fs = std::filesystem;

namespace {

// The names after prefix of the folders in root that begin with it, in ascending byte order.
std::vector<std::string> save_names(const fs::path& root, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    const fs::file_status status = fs::status(root, ec);
    if (ec && !is_missing_path_error(ec)) {
        raise_file_system_error("status", root, ec);
    }
    // A save root that does not exist yet gives an empty list, not an error.
    if (ec || !fs::is_directory(status)) {
        return names;
    }
    fs::directory_iterator it(root, ec);
    // An error from opening the folder or from a step ends the loop and is raised after it, so a
    // partly read folder is not passed off as a full list.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        // An entry that vanishes during the walk has no directory status, so it is skipped without
        // an error.
        const bool folder = fs::is_directory(it->status(entry_ec));
        if (entry_ec && !is_missing_path_error(entry_ec)) {
            raise_file_system_error("directory_entry::status", it->path(), entry_ec);
        }
        // A folder whose name has no narrow form gives no value here and is left out of the list.
        const std::optional<std::string> name = orvix::try_narrow_path(it->path().filename());
        if (folder && name && name->starts_with(prefix)) {
            // With prefix "GAME1", the folder "GAME1SLOT2" yields "SLOT2", and a folder named just
            // "GAME1" yields an empty name.
            names.push_back(name->substr(prefix.size()));
        }
    }
    if (ec) {
        raise_file_system_error("directory_iterator::directory_iterator", root, ec);
    }
    // Directory order is unspecified; sorting makes the list repeatable and decides which saves
    // remain when the caller cuts it to the guest's maximum.
    std::sort(names.begin(), names.end()); // char_traits<char> orders by unsigned byte values
    return names;
}

} // namespace

std::uint32_t list_savedata(orvix::Runtime& rt, std::uint32_t param) {
    orvix::GuestMemory& m = rt.memory;
    // The request holds the maximum at 0, the count written back at 4 and the address of the
    // entries at 8.
    const std::uint32_t request = m.read32_checked(param + savedata_list_request_offset);
    if (request == 0 || !m.is_valid_range(request, list_request_size)) {
        return savedata_data_bad_params;
    }
    const auto maximum = static_cast<std::int32_t>(m.read32_checked(request + 0));
    const std::uint32_t entries = m.read32_checked(request + 8);
    // A maximum of 0 needs no entry array. The product is taken in 64 bits: 60,000,000 entries of
    // 72 bytes are 4,320,000,000 bytes, which would wrap in 32 bits and pass as a small range.
    if (maximum < 0 ||
        (maximum > 0 && (entries == 0 || !m.is_valid_range(entries, std::uint64_t{list_entry_size} * maximum)))) {
        return savedata_data_bad_params;
    }
    const std::string prefix =
        clean_savedata_name(m.read_text_field(param + savedata_game_name_offset, savedata_game_name_length));
    std::vector<std::string> names = save_names(savedata_root(rt), prefix);
    names.resize(std::min<std::size_t>(names.size(), static_cast<std::size_t>(maximum)));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::uint32_t entry = entries + static_cast<std::uint32_t>(list_entry_size * i);
        // At most 19 characters and a zero byte are written from offset 52, which ends exactly at
        // the entry's 72 bytes.
        const std::string name = names[i].substr(0, list_entry_name_length);
        m.zero(entry, list_entry_size);
        m.write32_checked(entry, list_entry_mode);
        m.copy_in(entry + list_entry_name_offset, name.c_str(), name.size() + 1);
    }
    // The count is that of the entries written, after the cut to the maximum, not of all saves
    // found.
    m.write32_checked(request + 4, static_cast<std::uint32_t>(names.size()));
    return 0;
}

} // namespace mox

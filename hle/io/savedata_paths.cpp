// Where a save lies on the host: the save root, the save folder of a parameter block and its data file.
#include "hle/io/savedata.h"
#include "hle/io/savedata_block.h"
#include "runtime/runtime.h"

namespace mox {

namespace fs = std::filesystem;

namespace {

constexpr char default_data_file[] = "DATA.BIN";

std::string cleaned_field(const orvix::Runtime& rt, std::uint32_t address, std::uint32_t length) {
    return clean_savedata_name(rt.memory.read_text_field(address, length));
}

} // namespace

std::string clean_savedata_name(std::string_view name) {
    std::string cleaned;
    cleaned.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && c != '/' && c != ':' && c != '\\') {
            cleaned.push_back(c);
        }
    }
    return cleaned;
}

bool names_entry_inside(std::string_view cleaned) { return cleaned.find_first_not_of(". ") != std::string_view::npos; }

fs::path savedata_root(const orvix::Runtime& rt) { return rt.host_root() / "PSP" / "SAVEDATA"; }

SavedataPaths savedata_paths(orvix::Runtime& rt, std::uint32_t param) {
    const std::string folder = cleaned_field(rt, param + savedata_game_name_offset, savedata_game_name_length) +
                               cleaned_field(rt, param + savedata_save_name_offset, savedata_save_name_length);
    const std::string file = cleaned_field(rt, param + savedata_file_name_offset, savedata_file_name_length);
    SavedataPaths paths;
    // Names reach the host through its narrow code page, as every guest name does.
    paths.dir = savedata_root(rt) / fs::path(folder);
    paths.data_file = paths.dir / fs::path(file.empty() ? std::string(default_data_file) : file);
    paths.dir_inside = names_entry_inside(folder);
    paths.file_inside = file.empty() || names_entry_inside(file);
    return paths;
}

fs::path savedata_dir(orvix::Runtime& rt, std::uint32_t param) { return savedata_paths(rt, param).dir; }

} // namespace mox

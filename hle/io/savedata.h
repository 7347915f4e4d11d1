#pragma once

// Savedata against host files: every save is a folder under the game directory's "PSP" / "SAVEDATA", named after the
// block's game name and save name, holding the data file and up to four presentation files. The operation of the
// block's mode runs at once (the dialog handlers call it); its outcome is a result code for the block.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvix {
class Runtime;
}

namespace mox {

// Performs the operation of the block's mode (0 to 22) and returns its result code. File-system errors other than a
// missing path raise std::filesystem::filesystem_error naming the operation and the path.
std::uint32_t run_savedata_operation(orvix::Runtime& rt, std::uint32_t param);

// host root / "PSP" / "SAVEDATA".
std::filesystem::path savedata_root(const orvix::Runtime& rt);

// savedata_root / (cleaned game name + cleaned save name).
std::filesystem::path savedata_dir(orvix::Runtime& rt, std::uint32_t param);

// Where the block's save lies on the host, and whether its names may be used there.
struct SavedataPaths {
    std::filesystem::path dir;       // savedata_dir
    std::filesystem::path data_file; // dir / the cleaned file name, or "DATA.BIN" when that is empty
    bool dir_inside = false;         // dir lies strictly inside the save root (names_entry_inside)
    bool file_inside = false;        // data_file lies strictly inside dir
};
SavedataPaths savedata_paths(orvix::Runtime& rt, std::uint32_t param);

// The name without "/", ":", "\" and bytes below 0x20.
std::string clean_savedata_name(std::string_view name);

// A cleaned name that names an entry strictly inside its folder: not empty and not made of dots and spaces alone
// (".", "..", and on Windows, which drops trailing dots and spaces, "..." or " " as well).
bool names_entry_inside(std::string_view cleaned);

// Loads the file at path into the block's data buffer and sets the data size; the result is 0 or one of the codes
// of the normal (modes 0, 2, 4) or the alternate set (modes 15, 16).
std::uint32_t read_savedata_file(orvix::Runtime& rt, std::uint32_t param, const std::filesystem::path& path,
                                 bool alternate_codes);

// Writes size guest bytes from address to path, creating its folders; false when the range is not guest memory or
// the write failed, in which case an earlier file at path is left as it was. Size 0 touches nothing.
bool write_savedata_file(orvix::Runtime& rt, const std::filesystem::path& path, std::uint32_t address,
                         std::uint32_t size);

// Writes the presentation file name of the save from the descriptor at descriptor_offset of the block; true without
// writing when the descriptor gives no buffer or no data.
bool write_presentation_file(orvix::Runtime& rt, std::uint32_t param, std::uint32_t descriptor_offset,
                             const char* name);

// The 8-byte size text at address: the decimal kilobytes and "KB" ("99999KB" above 99,999), zero-filled.
void format_size_kb(orvix::Runtime& rt, std::uint32_t address, std::uint64_t kilobytes);

// Mode 8: the free-space, save-size and used-space reports the block asks for. A save folder whose name is refused
// counts no bytes.
std::uint32_t report_savedata_sizes(orvix::Runtime& rt, std::uint32_t param);

// Mode 11: the saves whose folder names begin with the game name, into the block's list request.
std::uint32_t list_savedata(orvix::Runtime& rt, std::uint32_t param);

} // namespace mox

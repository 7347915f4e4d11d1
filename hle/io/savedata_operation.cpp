// The savedata operation of a parameter block, by its mode.
#include "hle/io/savedata.h"
#include "hle/io/savedata_block.h"
#include "hle/io/savedata_host_files.h"
#include "runtime/runtime.h"

namespace mox {

namespace fs = std::filesystem;

namespace {

// The presentation files in the order a save writes them.
struct PresentationFile {
    std::uint32_t descriptor_offset;
    const char* name;
};
constexpr PresentationFile presentation_files[] = {
    {savedata_icon0_offset, "ICON0.PNG"},
    {savedata_icon1_offset, "ICON1.PMF"},
    {savedata_pic1_offset, "PIC1.PNG"},
    {savedata_snd0_offset, "SND0.AT3"},
};

// The data buffer and size of the block; usable when the size fits the buffer and a non-empty size has guest memory
// behind it.
struct DataBuffer {
    std::uint32_t address;
    std::uint32_t size;
    bool usable;
};

DataBuffer data_buffer(orvix::Runtime& rt, std::uint32_t param) {
    orvix::GuestMemory& m = rt.memory;
    const std::uint32_t address = m.read32_checked(param + savedata_buffer_offset);
    const std::uint32_t buffer_size = m.read32_checked(param + savedata_buffer_size_offset);
    const std::uint32_t size = m.read32_checked(param + savedata_data_size_offset);
    // A size of 0 is usable even with address 0, because write_savedata_file then returns before
    // it touches guest memory.
    const bool usable = size <= buffer_size && (size == 0 || (address != 0 && m.is_valid_range(address, size)));
    return DataBuffer{address, size, usable};
}

// Both parts must hold: a folder or file name made up of dots and spaces, such as "..", could lead
// out of the place meant for it.
bool names_usable(const SavedataPaths& paths) { return paths.dir_inside && paths.file_inside; }

std::uint32_t load(orvix::Runtime& rt, std::uint32_t param, const SavedataPaths& paths, bool alternate_codes) {
    if (!names_usable(paths)) {
        // Unusable names are answered as if the save did not exist, in the code set of the mode.
        return alternate_codes ? savedata_data_failed : savedata_load_no_data;
    }
    return read_savedata_file(rt, param, paths.data_file, alternate_codes);
}

std::uint32_t save(orvix::Runtime& rt, std::uint32_t param, const SavedataPaths& paths) {
    // The buffer is checked before the names, so a block with both faults reports
    // savedata_save_bad_params.
    const DataBuffer data = data_buffer(rt, param);
    if (!data.usable) {
        return savedata_save_bad_params;
    }
    if (!names_usable(paths)) {
        return savedata_save_failed;
    }
    if (!write_savedata_file(rt, paths.data_file, data.address, data.size)) {
        return savedata_save_failed;
    }
    // The data file is already in place at this point. A failure in this loop stops it, and the
    // files written before stay on the host.
    for (const PresentationFile& file : presentation_files) {
        if (!write_presentation_file(rt, param, file.descriptor_offset, file.name)) {
            return savedata_save_failed;
        }
    }
    return 0;
}

std::uint32_t delete_save(const SavedataPaths& paths) {
    // The name test protects more than this save: an empty folder name would make dir the save
    // root, and ".." its parent, and remove_all would then delete that whole tree. The file name
    // plays no part, as the folder goes as a whole.
    if (!paths.dir_inside || !host_path_exists(paths.dir)) {
        return savedata_delete_no_data;
    }
    std::error_code ec;
    const std::uintmax_t removed = fs::remove_all(paths.dir, ec);
    if (ec) {
        raise_file_system_error("remove_all", paths.dir, ec);
    }
    // A count of 0 means the folder disappeared after the existence test above.
    return removed > 0 ? 0 : savedata_delete_failed;
}

// This writes the data file as save does, but without the presentation files and with the data
// modes' result codes.
std::uint32_t write_data_file(orvix::Runtime& rt, std::uint32_t param, const SavedataPaths& paths) {
    const DataBuffer data = data_buffer(rt, param);
    if (!data.usable) {
        return savedata_data_bad_params;
    }
    if (!names_usable(paths) || !write_savedata_file(rt, paths.data_file, data.address, data.size)) {
        return savedata_data_failed;
    }
    return 0;
}

std::uint32_t erase_data_file(const SavedataPaths& paths) {
    if (!names_usable(paths)) {
        return savedata_data_failed;
    }
    const HostPathKind kind = inspect_host_path(paths.data_file);
    // Directories and links are refused before the removal, since fs::remove would also delete an
    // empty directory or the link itself.
    if (kind == HostPathKind::missing || kind == HostPathKind::directory || kind == HostPathKind::link_or_mount_point) {
        return savedata_data_failed;
    }
    std::error_code ec;
    const bool removed = fs::remove(paths.data_file, ec);
    // A file that vanishes after the inspection is no exception: removed is false then and gives
    // savedata_data_failed.
    if (ec && !is_missing_path_error(ec)) {
        raise_file_system_error("remove", paths.data_file, ec);
    }
    return removed ? 0 : savedata_data_failed;
}

} // namespace

// The result code is returned, not stored; writing it to the block's result word is left to the
// caller.
std::uint32_t run_savedata_operation(orvix::Runtime& rt, std::uint32_t param) {
    const std::uint32_t mode = rt.memory.read32_checked(param + savedata_mode_offset);
    // The paths are worked out before the mode is known, which touches no host file. Modes 8 and
    // 11 do not take them and derive what they need from the block.
    const SavedataPaths paths = savedata_paths(rt, param);
    switch (mode) {
    case 0:
    case 2:
    case 4: return load(rt, param, paths, false);
    case 1:
    case 3:
    case 5: return save(rt, param, paths);
    case 8: return report_savedata_sizes(rt, param);
    case 9:
    case 10: return delete_save(paths);
    case 11: return list_savedata(rt, param);
    case 12:
    // These modes succeed without doing anything.
    case 22: return 0;
    case 13:
    case 14:
    case 17:
    case 18: return write_data_file(rt, param, paths);
    case 15:
    // These share the load of modes 0, 2 and 4 and differ in the codes for a failure.
    case 16: return load(rt, param, paths, true);
    case 19:
    case 20:
    case 21: return erase_data_file(paths);
    default: return savedata_unsupported; // 6, 7 and above 22
    }
}

} // namespace mox

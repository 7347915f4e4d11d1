// The files of a save: loading one into the block's data buffer, writing one from guest memory, and the presentation
// files from their descriptors.
#include "hle/io/savedata.h"
#include "hle/io/savedata_block.h"
#include "hle/io/savedata_host_files.h"
#include "runtime/runtime.h"

#include <fstream>
#include <limits>
#include <vector>

namespace mox {

namespace fs = std::filesystem;

namespace {

// The outcomes of a load, by code set.
struct ReadCodes {
    std::uint32_t no_data;
    std::uint32_t open_failed;
    std::uint32_t too_large;
};
constexpr ReadCodes normal_read_codes{savedata_load_no_data, savedata_load_read_error, savedata_load_bad_params};
// Both a missing file and one that does not open give savedata_data_failed in this set, so modes
// 15 and 16 do not tell the two apart.
constexpr ReadCodes alternate_read_codes{savedata_data_failed, savedata_data_failed, savedata_data_bad_params};

} // namespace

std::uint32_t read_savedata_file(orvix::Runtime& rt, std::uint32_t param, const fs::path& path, bool alternate_codes) {
    const ReadCodes& codes = alternate_codes ? alternate_read_codes : normal_read_codes;
    const HostPathKind kind = inspect_host_path(path);
    if (kind == HostPathKind::missing || kind == HostPathKind::directory || kind == HostPathKind::link_or_mount_point) {
        return codes.no_data;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        return codes.open_failed;
    }
    // The size is the stream position at the end. The check below covers both seeks, and its
    // failure, like that of the read further down, reports savedata_load_read_error under either
    // code set.
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(0, std::ios::beg);
    if (end < 0 || !in) {
        return savedata_load_read_error;
    }
    const auto size = static_cast<std::uint64_t>(end);
    orvix::GuestMemory& m = rt.memory;
    const std::uint32_t buffer = m.read32_checked(param + savedata_buffer_offset);
    const std::uint32_t buffer_size = m.read32_checked(param + savedata_buffer_size_offset);
    // Past this check the size fits 32 bits, which the cast into the data size field relies on.
    if (size > std::numeric_limits<std::uint32_t>::max() || size > buffer_size) {
        return codes.too_large;
    }
    // An empty file needs no buffer, so address 0 is accepted for it and the load succeeds with a
    // data size of 0.
    if (size > 0 && (buffer == 0 || !m.is_valid_range(buffer, size))) {
        return codes.too_large;
    }
    // The file is read whole into host memory first, so a failed read leaves the guest's buffer
    // and data size field as they were.
    std::vector<char> bytes(static_cast<std::size_t>(size));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        return savedata_load_read_error;
    }
    if (size > 0) {
        m.copy_in(buffer, bytes.data(), bytes.size());
    }
    m.write32_checked(param + savedata_data_size_offset, static_cast<std::uint32_t>(size));
    return 0;
}

bool write_savedata_file(orvix::Runtime& rt, const fs::path& path, std::uint32_t address, std::uint32_t size) {
    // Nothing to write counts as success and leaves the host untouched: neither folder nor file is
    // created.
    if (size == 0) {
        return true;
    }
    orvix::GuestMemory& m = rt.memory;
    if (address == 0 || !m.is_valid_range(address, size)) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // A folder that cannot be made raises an exception, while a failed replacement below comes
    // back as false for the caller to turn into a result code.
    if (ec) {
        raise_file_system_error("create_directories", path.parent_path(), ec);
    }
    std::vector<std::uint8_t> bytes(size);
    m.copy_out(address, bytes.data(), bytes.size());
    return replace_host_file(path, bytes);
}

bool write_presentation_file(orvix::Runtime& rt, std::uint32_t param, std::uint32_t descriptor_offset,
                             const char* name) {
    orvix::GuestMemory& m = rt.memory;
    const std::uint32_t descriptor = param + descriptor_offset;
    const std::uint32_t buffer = m.read32_checked(descriptor + descriptor_buffer_offset);
    const std::uint32_t buffer_size = m.read32_checked(descriptor + descriptor_buffer_size_offset);
    const std::uint32_t data_size = m.read32_checked(descriptor + descriptor_data_size_offset);
    // An unset descriptor counts as success, so a save goes on to its next file.
    if (buffer == 0 || data_size == 0) {
        return true;
    }
    if (data_size > buffer_size) {
        return false;
    }
    // savedata_dir does not test the folder name; save has checked names_usable before it comes
    // here.
    return write_savedata_file(rt, savedata_dir(rt, param) / name, buffer, data_size);
}

} // namespace mox

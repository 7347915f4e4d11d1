#pragma once

// The I/O fixture with a savedata parameter block in guest RAM: its fields are set by name, the operation of its mode
// runs over the temporary game directory, and the host tree of the saves is read back relative to the save root.

#include "hle/io/savedata.h"
#include "hle/io/savedata_block.h"
#include "tests/hle/io/io_fixture.h"

#include <cstdint>
#include <string>

namespace mox::test {

// Guest addresses: the block, the data buffer, the presentation buffers and the reports.
inline constexpr std::uint32_t block_address = 0x09200000;
inline constexpr std::uint32_t data_address = 0x09300000;
inline constexpr std::uint32_t picture_address = 0x09400000;
inline constexpr std::uint32_t report_address = 0x09500000;
inline constexpr std::uint32_t ram_end = 0x0A000000;

class SavedataFixture : public IoFixture {
protected:
    SavedataFixture() {
        rt().memory.zero(block_address, savedata_block_tested);
        word(block_address + savedata_block_size_offset, savedata_block_tested);
    }

    void word(std::uint32_t at, std::uint32_t value) { rt().memory.write32_checked(at, value); }
    std::uint32_t word(std::uint32_t at) { return rt().memory.read32_checked(at); }
    std::uint32_t field(std::uint32_t offset) { return word(block_address + offset); }

    void text(std::uint32_t at, const std::string& value, std::uint32_t length) {
        rt().memory.zero(at, length);
        rt().memory.copy_in(at, value.data(), std::min<std::size_t>(value.size(), length));
    }
    void names(const std::string& game, const std::string& save, const std::string& file = "") {
        text(block_address + savedata_game_name_offset, game, savedata_game_name_length);
        text(block_address + savedata_save_name_offset, save, savedata_save_name_length);
        text(block_address + savedata_file_name_offset, file, savedata_file_name_length);
    }
    void mode(std::uint32_t value) { word(block_address + savedata_mode_offset, value); }
    void data(std::uint32_t buffer, std::uint32_t buffer_size, std::uint32_t size) {
        word(block_address + savedata_buffer_offset, buffer);
        word(block_address + savedata_buffer_size_offset, buffer_size);
        word(block_address + savedata_data_size_offset, size);
    }
    // The data buffer holding bytes, with data size = buffer size = their length.
    void data_bytes(const std::string& bytes) {
        rt().memory.copy_in(data_address, bytes.data(), bytes.size());
        data(data_address, static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(bytes.size()));
    }
    void descriptor(std::uint32_t offset, std::uint32_t buffer, std::uint32_t buffer_size, std::uint32_t size) {
        word(block_address + offset + 0, buffer);
        word(block_address + offset + 4, buffer_size);
        word(block_address + offset + 8, size);
    }
    // A presentation descriptor whose buffer (at picture_address + slot * 0x1000) holds bytes.
    void picture(std::uint32_t offset, std::uint32_t slot, const std::string& bytes) {
        const std::uint32_t at = picture_address + slot * 0x1000;
        rt().memory.copy_in(at, bytes.data(), bytes.size());
        descriptor(offset, at, static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(bytes.size()));
    }

    std::uint32_t run(std::uint32_t m) {
        mode(m);
        return run_savedata_operation(rt(), block_address);
    }

    // Paths relative to the save root ("ABCD0001/DATA.BIN").
    std::string saves() const { return "PSP/SAVEDATA/"; }
    void write_save(const std::string& relative, const std::string& bytes) { write_file(saves() + relative, bytes); }
    std::string read_save(const std::string& relative) { return read_file(saves() + relative); }
    bool save_exists(const std::string& relative) { return fs::exists(root() / saves() / relative); }
};

} // namespace mox::test

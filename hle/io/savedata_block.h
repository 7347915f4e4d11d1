#pragma once

// The savedata parameter block in guest memory (little-endian) as far as the operations use it, and their result
// codes.

#include <cstdint>

namespace mox {

// Offsets of the block's fields.
inline constexpr std::uint32_t savedata_block_size_offset = 0;
inline constexpr std::uint32_t savedata_result_offset = 28;
inline constexpr std::uint32_t savedata_mode_offset = 48;
inline constexpr std::uint32_t savedata_game_name_offset = 60;
inline constexpr std::uint32_t savedata_save_name_offset = 76;
inline constexpr std::uint32_t savedata_file_name_offset = 100;
inline constexpr std::uint32_t savedata_buffer_offset = 116;
inline constexpr std::uint32_t savedata_buffer_size_offset = 120;
inline constexpr std::uint32_t savedata_data_size_offset = 124;
inline constexpr std::uint32_t savedata_icon0_offset = 1412;
inline constexpr std::uint32_t savedata_icon1_offset = 1428;
inline constexpr std::uint32_t savedata_pic1_offset = 1444;
inline constexpr std::uint32_t savedata_snd0_offset = 1460;
inline constexpr std::uint32_t savedata_free_report_offset = 1488;
inline constexpr std::uint32_t savedata_size_report_offset = 1492;
inline constexpr std::uint32_t savedata_used_report_offset = 1496;
inline constexpr std::uint32_t savedata_list_request_offset = 1524;

// Lengths of the name fields: a name ends at its first zero byte or fills the field.
inline constexpr std::uint32_t savedata_game_name_length = 13;
inline constexpr std::uint32_t savedata_save_name_length = 20;
inline constexpr std::uint32_t savedata_file_name_length = 13;

// The block is at least this long; InitStart tests at most savedata_block_tested bytes of it.
inline constexpr std::uint32_t savedata_block_minimum = 1472;
inline constexpr std::uint32_t savedata_block_tested = 1536;

// A presentation file's descriptor: {buffer address, buffer size, data size, unused}.
inline constexpr std::uint32_t descriptor_buffer_offset = 0;
inline constexpr std::uint32_t descriptor_buffer_size_offset = 4;
inline constexpr std::uint32_t descriptor_data_size_offset = 8;

// Mode 8's reports and mode 11's list request.
inline constexpr std::uint32_t free_report_size = 20;
inline constexpr std::uint32_t size_report_size = 64;
inline constexpr std::uint32_t used_report_size = 28;
inline constexpr std::uint32_t list_request_size = 12;
inline constexpr std::uint32_t list_entry_size = 72;
inline constexpr std::uint32_t list_entry_mode = 0x11FF;
inline constexpr std::uint32_t list_entry_name_offset = 52;
inline constexpr std::uint32_t list_entry_name_length = 19; // then a zero byte
inline constexpr std::uint32_t size_text_length = 8;        // "<kilobytes>KB", zero-filled

// Result codes written to the block's result word.
inline constexpr std::uint32_t savedata_unsupported = 0x80110300;
inline constexpr std::uint32_t savedata_load_read_error = 0x80110305;
inline constexpr std::uint32_t savedata_load_no_data = 0x80110307;
inline constexpr std::uint32_t savedata_load_bad_params = 0x80110308;
inline constexpr std::uint32_t savedata_data_bad_params = 0x80110328; // modes 11, 13-18
inline constexpr std::uint32_t savedata_data_failed = 0x80110329;     // modes 13-21
inline constexpr std::uint32_t savedata_delete_failed = 0x80110345;
inline constexpr std::uint32_t savedata_delete_no_data = 0x80110347;
inline constexpr std::uint32_t savedata_save_failed = 0x80110385;
inline constexpr std::uint32_t savedata_save_bad_params = 0x80110388;
inline constexpr std::uint32_t savedata_sizes_bad_params = 0x801103C8;

// The dialog handlers' own codes.
inline constexpr std::uint32_t utility_error_bad_state = 0x80110001;
inline constexpr std::uint32_t utility_error_bad_block = 0x80110004;
inline constexpr std::uint32_t utility_error_bad_param = 0x80110103;

} // namespace mox

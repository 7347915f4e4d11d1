#pragma once

#include "hle/io/disc_sector_map.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace mox {

// A host file behind a guest handle: binary mode, shared with other readers and writers on both hosts (the C
// runtime's default share mode on Windows). Its error state is cleared before every use.
using HostFileStream = std::fstream;

// A host file that a directory listing placed in the synthetic UMD sector space: its bytes lie at
// first_sector * 2048 + 0 .. size - 1.
struct RegisteredFile {
    std::filesystem::path host_path; // as the listing gave it: directory path plus the host's name of the entry
    std::uint32_t first_sector = 0;
    std::uint64_t size = 0;
};

// A raw open that reads the sector space: the bytes [start, start + size), position counted from start.
struct VirtualRange {
    std::uint64_t start = 0; // sector * 2048
    std::uint64_t size = 0;
    std::uint64_t position = 0;
};

// A directory handle: the whole listing taken at open, sorted by dir_entry_less.
struct DirListing {
    std::vector<std::filesystem::directory_entry> entries;
    std::uint64_t next_index = 0; // the entry the next sceIoDread returns
};

// The guest's file-system state for one run; install_profile replaces it with a fresh one. Handles count from 3 over
// file, raw and directory opens alike and are never reused. A handle is live in at most one of open_files,
// virtual_ranges and open_dirs; raw_file_sizes holds only handles that are also in open_files.
struct IoState {
    std::uint32_t next_fd = 3;
    std::unordered_map<std::uint32_t, HostFileStream> open_files;
    std::unordered_map<std::uint32_t, DirListing> open_dirs;
    std::unordered_map<std::uint32_t, std::uint64_t> raw_file_sizes; // raw opens of a registered file: its end
    std::uint32_t next_sector = 32;
    std::unordered_map<std::string, RegisteredFile> registered_files; // by canonical host path
    DiscSectorMap sector_index;
    std::unordered_map<std::uint32_t, VirtualRange> virtual_ranges;
};

// Bytes that raw sector reads delivered, for the end-of-run report. Process-wide, never reset.
struct DiscReadStats {
    std::uint64_t from_files = 0;       // taken from host files
    std::uint64_t zero_filled = 0;      // covered by no registered file, delivered as zeros
    std::uint64_t zero_fill_events = 0; // zero-filled spans
    std::uint64_t short_reads = 0;      // host reads that returned fewer bytes than asked
};

extern DiscReadStats disc_read_stats;

// The movie suppression notice has been printed (once per process).
extern bool movie_notice_printed;

// The state of sceIoDevctl: 1 at program start, never reset.
extern std::uint32_t memory_stick_flag;

// A reader parked by sceIoRead: released once the thread switched to has dispatched from release_pc.
struct IoHandoffEntry {
    std::uint32_t switched_to_uid = 0;
    std::uint32_t release_pc = 0;
};

} // namespace mox

// Savedata operations over a small save tree: the input gives the saved files' bytes, then a run of parameter blocks
// (mode, names, data buffer, presentation descriptors, report and list addresses). Every result must be one of the
// mode's codes; a load copies exactly the file into the buffer and nothing past it; a save leaves the bytes it was
// given; nothing outside the save root changes and no replacement file stays behind. Only the host's refusal of a
// name (std::filesystem::filesystem_error) may end an operation early.
#include "fuzz/fuzz_support.h"
#include "hle/io/savedata.h"
#include "hle/io/savedata_block.h"
#include "hle/io/savedata_host_files.h"
#include "platform/file_replace.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace mox;

constexpr std::uint32_t block_address = 0x09000000;
constexpr std::uint32_t buffer_address = 0x09100000;
constexpr std::uint32_t picture_address = 0x09200000;
constexpr std::uint32_t report_address = 0x09300000;
// PSP main RAM begins at 0x08000000, so the 0x2000000 bytes given to runtime_ end here; the two
// values have to change together.
constexpr std::uint32_t ram_end = 0x0A000000;
constexpr std::uint32_t buffer_span = 0x1000; // the data buffer and the guard bytes after it
constexpr std::uint8_t guard_byte = 0xA5;

// The game directory with two files outside the save root, made on first use and removed at exit.
class Game {
public:
    Game() {
        // The clock value goes into the directory name to keep runs from sharing a tree. The
        // temporary streams below close at the end of their statements, so both KEEP files are on
        // disk before any operation runs.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() / ("mox_fuzz_savedata_files_" + std::to_string(stamp));
        fs::create_directories(dir_ / "PSP");
        std::ofstream(dir_ / "KEEP") << "outside";
        std::ofstream(dir_ / "PSP" / "KEEP") << "outside";
        runtime_.set_host_root(dir_);
    }
    ~Game() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    orvix::Runtime& runtime() { return runtime_; }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
    orvix::Runtime runtime_{0x2000000};
};

// Reads the fuzz input front to back without owning it. at_ never passes size_, and the order in
// which callers ask decides what each input byte means.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    // Past the end this gives 0, so a step that has begun can finish on zeros when the input runs
    // out.
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Little-endian: the bytes 34 12 read with number(2) give 0x1234.
    std::uint32_t number(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v |= std::uint32_t{byte()} << (8 * i);
        }
        return v;
    }
    // Unlike number, this is not padded: at the end of the input the string is shorter than n.
    std::string bytes(std::size_t n) {
        std::string s;
        while (s.size() < n && !done()) {
            s.push_back(static_cast<char>(byte()));
        }
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A file that is missing or cannot be opened reads as an empty string, so callers cannot tell it
// from an empty file.
std::string read_host_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The codes each mode may give.
std::vector<std::uint32_t> codes_of(std::uint32_t mode) {
    switch (mode) {
    case 0:
    case 2:
    case 4: return {0, savedata_load_read_error, savedata_load_no_data, savedata_load_bad_params};
    case 1:
    case 3:
    case 5: return {0, savedata_save_failed, savedata_save_bad_params};
    case 8: return {0, savedata_sizes_bad_params};
    case 9:
    case 10: return {0, savedata_delete_failed, savedata_delete_no_data};
    case 11: return {0, savedata_data_bad_params};
    case 12:
    case 22: return {0};
    case 13:
    case 14:
    case 17:
    case 18: return {0, savedata_data_bad_params, savedata_data_failed};
    case 15:
    case 16: return {0, savedata_load_read_error, savedata_data_bad_params, savedata_data_failed};
    case 19:
    case 20:
    case 21: return {0, savedata_data_failed};
    // step draws modes 0 to 24, so 6, 7, 23 and 24 come here.
    default: return {savedata_unsupported};
    }
}

// Runs one input against the shared Game: plant_saves resets the tree, then each step builds a
// parameter block, runs it and checks the outcome. It holds only references, so the Game and the
// Input must outlive it.
class Session {
public:
    Session(Game& game, Input& in) : game_(game), rt_(game.runtime()), in_(in) {}

    // The save tree: ABCD0001 with a data file and an icon, ABCD0002 empty, XYZ0001 with a data file.
    void plant_saves() {
        const fs::path root = savedata_root(rt_);
        std::error_code ignored;
        // The Game outlives a single input, so what an earlier input saved has to go before the
        // tree is planted again.
        fs::remove_all(root, ignored);
        fs::create_directories(root / "ABCD0001");
        fs::create_directories(root / "ABCD0002");
        fs::create_directories(root / "XYZ0001");
        // A length byte comes first, then the contents: 0x10 asks for 64 bytes. At most 255 * 4 =
        // 1020 bytes are planted, which fits the 0x800 pattern bytes of the data buffer; a later
        // save can make the file larger.
        std::ofstream(root / "ABCD0001" / "DATA.BIN", std::ios::binary) << in_.bytes(in_.byte() * 4u);
        std::ofstream(root / "ABCD0001" / "ICON0.PNG", std::ios::binary) << in_.bytes(in_.byte());
        std::ofstream(root / "XYZ0001" / "DATA.BIN", std::ios::binary) << in_.bytes(in_.byte());
    }

    // Fills the block field by field, runs the operation once and compares the result, the files
    // and guest memory with what the mode allows. The reads from the input are separate statements
    // in a fixed order, so moving one changes the meaning of existing corpus files.
    void step() {
        orvix::GuestMemory& m = rt_.memory;
        m.zero(block_address, savedata_block_tested);
        const std::uint32_t mode = in_.byte() % 25;
        m.write32_checked(block_address + savedata_mode_offset, mode);
        name(savedata_game_name_offset, savedata_game_name_length, {"ABCD", "XYZ", "", ".", "AB/CD"});
        // 0003 matches no planted directory, and the dot names and the slash in the list above
        // probe how paths are put together; check_outside looks at what came of it.
        name(savedata_save_name_offset, savedata_save_name_length, {"0001", "0002", "", ".", "..", "0003"});
        name(savedata_file_name_offset, savedata_file_name_length, {"", "DATA.BIN", "ICON0.PNG", "..", "NEW.BIN"});

        const std::uint32_t buffer = address(buffer_address);
        // An even byte gives a size below 0x800, an odd one any 32-bit value. The bytes 00 34 12
        // give 0x1234 % 0x800 = 0x234.
        const std::uint32_t buffer_size = in_.byte() % 2 == 0 ? in_.number(2) % 0x800 : in_.number(4);
        const std::uint32_t data_size = in_.byte() % 2 == 0 ? in_.number(2) % 0x800 : in_.number(4);
        m.write32_checked(block_address + savedata_buffer_offset, buffer);
        m.write32_checked(block_address + savedata_buffer_size_offset, buffer_size);
        m.write32_checked(block_address + savedata_data_size_offset, data_size);
        std::vector<std::uint8_t> guest(buffer_span);
        for (std::size_t i = 0; i < guest.size(); ++i) {
            // 13 is odd, so the pattern runs through all 256 byte values before it repeats, and
            // data saved from a slightly wrong offset shows up. Adding the mode makes the contents
            // differ from one mode to another. The upper 0x800 bytes are the guard that check_load
            // reads.
            guest[i] = i < 0x800 ? static_cast<std::uint8_t>(i * 13 + mode) : guard_byte;
        }
        m.copy_in(buffer_address, guest.data(), guest.size());

        for (const std::uint32_t offset :
             {savedata_icon0_offset, savedata_icon1_offset, savedata_pic1_offset, savedata_snd0_offset}) {
            // Drawn before the choice of a null pointer, so a descriptor takes the same number of
            // input bytes either way.
            const std::uint32_t picture = address(picture_address);
            m.write32_checked(block_address + offset + 0, in_.byte() % 3 == 0 ? 0 : picture);
            m.write32_checked(block_address + offset + 4, in_.byte());
            m.write32_checked(block_address + offset + 8, in_.byte());
        }
        for (const std::uint32_t offset :
             {savedata_free_report_offset, savedata_size_report_offset, savedata_used_report_offset}) {
            // Adding the field's own offset gives each report a different start within the report
            // area.
            m.write32_checked(block_address + offset, in_.byte() % 2 == 0 ? 0 : address(report_address + offset));
        }
        const std::uint32_t request = address(report_address + 0x800);
        m.write32_checked(block_address + savedata_list_request_offset, request);
        // address may have given an unusable request, which is then left for the operation to
        // meet. At ram_end - 8, for instance, only two of the three words below would fit.
        if (m.is_valid_range(request, list_request_size)) {
            m.write32_checked(request + 0, in_.byte() % 2 == 0 ? in_.byte() % 8 : in_.number(4));
            // A count the operation must replace: if mode 11 succeeds without writing it, the
            // check at the end finds 0xDEADBEEF above a small maximum such as 5 and faults.
            m.write32_checked(request + 4, 0xDEADBEEF);
            m.write32_checked(request + 8, address(report_address + 0x1000));
        }

        // Worked out before the run, so the checks use the names as requested even if the
        // operation writes to the block.
        const SavedataPaths paths = savedata_paths(rt_, block_address);
        std::uint32_t result = 0;
        try {
            result = run_savedata_operation(rt_, block_address);
        } catch (const fs::filesystem_error&) {
            // There is no result to judge here, but an operation cut short must still leave
            // outside files alone and no replacement file behind.
            check_outside();
            return;
        }
        const std::vector<std::uint32_t> codes = codes_of(mode);
        if (std::find(codes.begin(), codes.end(), result) == codes.end()) {
            mox::fuzz::fault("mode " + std::to_string(mode) + " gave " + std::to_string(result));
        }
        if (result == 0 && (mode == 0 || mode == 2 || mode == 4 || mode == 15 || mode == 16)) {
            check_load(paths, buffer);
        }
        const bool saved = mode == 1 || mode == 3 || mode == 5;
        const bool data_written = mode == 13 || mode == 14 || mode == 17 || mode == 18;
        // (A data file named ICON0.PNG is written over by the icon.)
        if (result == 0 && (saved || data_written) && data_size > 0 && paths.data_file.filename() != "ICON0.PNG") {
            // data_size can be any 32-bit number, so this string is allocated only once the
            // operation has accepted the size. The local value is used, not the block's field,
            // which the operation could have changed.
            std::string given(data_size, '\0');
            m.copy_out(buffer, given.data(), given.size());
            if (read_host_file(paths.data_file) != given) {
                mox::fuzz::fault("the saved file differs from the buffer");
            }
        }
        if (result == 0 && mode == 11) {
            const std::uint32_t maximum = m.read32_checked(request + 0);
            if (m.read32_checked(request + 4) > maximum) {
                mox::fuzz::fault("the list holds more than its maximum");
            }
        }
        check_outside();
    }

private:
    // One of the names, or bytes of the input.
    void name(std::uint32_t offset, std::uint32_t length, std::initializer_list<const char*> names) {
        const std::uint8_t pick = in_.byte();
        // Picks below 0xE0, seven in eight, choose from the list: pick 7 of five names gives index
        // 2. The rest take 1 to length raw bytes: with a length of 16, pick 0xE5 gives 229 % 16 +
        // 1 = 6.
        const std::string text = pick < 0xE0 ? *(names.begin() + pick % names.size()) : in_.bytes(pick % length + 1);
        rt_.memory.zero(block_address + offset, length);
        // A text of the full length fills the field and leaves no terminating zero, so the reader
        // of the block must stop at the field's length.
        rt_.memory.copy_in(block_address + offset, text.data(), std::min<std::size_t>(text.size(), length));
    }
    // base, or an address that is missing or runs out of guest memory.
    std::uint32_t address(std::uint32_t base) {
        const std::uint8_t pick = in_.byte();
        if (pick < 0xE0) {
            // Moves the base by 0, 4, 8 or 12 bytes, which keeps it word-aligned.
            return base + (pick % 4) * 4;
        }
        static constexpr std::uint32_t bad[] = {0, 0x00001000, ram_end - 8, ram_end};
        return bad[pick % 4];
    }

    // Called only after a load returned 0. buffer is the address the step wrote into the block,
    // and the file is read from the host again for the comparison.
    void check_load(const SavedataPaths& paths, std::uint32_t buffer) {
        const std::string file = read_host_file(paths.data_file);
        orvix::GuestMemory& m = rt_.memory;
        if (m.read32_checked(block_address + savedata_data_size_offset) != file.size()) {
            mox::fuzz::fault("the data size is not the file's");
        }
        // With nothing to copy, the load may succeed with an unusable buffer address, so guest
        // memory must not be read through it.
        if (file.empty()) {
            return;
        }
        std::string loaded(file.size(), '\0');
        m.copy_out(buffer, loaded.data(), loaded.size());
        if (loaded != file) {
            mox::fuzz::fault("the buffer does not hold the file");
        }
        // In the buffer area, the guard bytes after its first 0x800 stay where the file did not reach them.
        if (buffer < buffer_address || buffer >= buffer_address + 0x800) {
            return;
        }
        // The check never starts below 0x800, where the pattern lies instead of guard bytes. A
        // file of 0x300 bytes at offset 4 ends at 0x304, so checking starts at 0x800; one of 0x900
        // bytes ends at 0x904 and checking starts there.
        const std::uint32_t end =
            std::max<std::uint32_t>(buffer + static_cast<std::uint32_t>(file.size()), buffer_address + 0x800);
        for (std::uint32_t at = end; at < buffer_address + buffer_span; ++at) {
            if (m.read8(at) != guard_byte) {
                mox::fuzz::fault("the load wrote past the file");
            }
        }
    }

    // Runs after every operation, including one the host refused. A deleted KEEP file reads as
    // empty and so counts as changed.
    void check_outside() {
        if (read_host_file(game_.dir() / "KEEP") != "outside" ||
            read_host_file(game_.dir() / "PSP" / "KEEP") != "outside") {
            mox::fuzz::fault("a file outside the save root changed");
        }
        std::error_code ec;
        // Both the constructor and increment take ec, so a directory that cannot be read ends the
        // walk instead of throwing.
        for (fs::recursive_directory_iterator it(game_.dir() / "PSP", ec), end; !ec && it != end; it.increment(ec)) {
            // The ending comes from replacement_path itself, so the test follows that function's
            // naming; it relies on the mark being at the end of the name.
            if (it->path().native().ends_with(platform::replacement_path("").native())) {
                mox::fuzz::fault("a replacement file stayed: " + it->path().string());
            }
        }
    }

    Game& game_;
    orvix::Runtime& rt_;
    Input& in_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once and kept for all inputs, since making the directory and a 32 MiB runtime each
    // time would be slow. Guest memory therefore carries over, and each step rewrites the block
    // and the data buffer.
    static Game game;
    Input in(data, size);
    Session session(game, in);
    session.plant_saves();
    // Steps share one save tree, so a later step can load or delete what an earlier one saved. The
    // limit of 16 bounds the file work a long input can cause.
    for (int steps = 0; steps < 16 && !in.done(); ++steps) {
        session.step();
    }
    return 0;
}

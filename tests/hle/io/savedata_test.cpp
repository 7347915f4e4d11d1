/*
 * Runs savedata operations by mode number against a temporary game directory and checks the result
 * code, the values written back to guest memory and the files left on the host. Each test fills
 * the parameter block, calls run with a mode and then reads the outcome back. The block keeps its
 * contents between runs of a test, so names, buffers and report pointers stay in force until they
 * are overwritten. Modes doing similar work can report failure with different codes, which is why
 * many cases repeat over several modes.
 */
#include "hle/io/savedata_host_files.h"
#include "platform/file_replace.h"
#include "tests/hle/io/savedata_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mox::test {
namespace {

// Adds a view of the whole save tree, so that a comparison also catches files or folders that
// should not be there, such as a leftover replacement file.
class Savedata : public SavedataFixture {
protected:
    // The save tree as sorted relative paths, folders ending in '/'.
    std::vector<std::string> tree() {
        std::vector<std::string> entries;
        // An empty result stands for "nothing was created". If PSP is a plain file the iterator
        // below throws, so a test that puts a file there reads it directly instead.
        if (!fs::exists(root() / "PSP")) {
            return entries;
        }
        // The iterator yields what is inside the folder but not the folder itself.
        entries.push_back("PSP/");
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root() / "PSP")) {
            // generic_string puts forward slashes on every host, as the expected lists have them.
            std::string name = fs::relative(e.path(), root()).generic_string();
            entries.push_back(e.is_directory() ? name + "/" : name);
        }
        // Directory iteration has no defined order, so the lists are sorted before they are
        // compared.
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    std::string guest_text(std::uint32_t at, std::size_t n) { return guest_bytes(at, n); }
};

// Separators, colons and control bytes are dropped from the file name rather than replaced, so
// "a/b:c" becomes "abc". An empty name falls back to DATA.BIN, and a name that fills its 13-byte
// field needs no terminating zero.
TEST_F(Savedata, SaveWritesTheDataFileNamedByTheCleanedFileName) {
    const struct {
        std::string file;
        std::string written;
    } cases[] = {
        {"", "DATA.BIN"},
        {"a/b:c", "abc"},
        {"x\\y\x01z", "xyz"},
        {"FULLNAME13.BI", "FULLNAME13.BI"}, // 13 bytes, no zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Clears the previous case's file, since the tree comparison expects exactly one.
        fs::remove_all(root() / "PSP");
        names("ABCD", "0001", c.file);
        data_bytes("save bytes");
        EXPECT_EQ(run(1), 0u);
        EXPECT_EQ(tree(), (std::vector<std::string>{"PSP/", "PSP/SAVEDATA/", "PSP/SAVEDATA/ABCD0001/",
                                                    "PSP/SAVEDATA/ABCD0001/" + c.written}));
        EXPECT_EQ(read_save("ABCD0001/" + c.written), "save bytes");
    }
}

TEST_F(Savedata, FolderNamesAreCleanedAndCutToTheirFields) {
    // The folder name is the cleaned game name followed directly by the cleaned save name: "ABCD"
    // and "0001" give ABCD0001.
    names("AB/CD:\x1F", "0001\\", "");
    data_bytes("x");
    EXPECT_EQ(run(1), 0u);
    EXPECT_TRUE(save_exists("ABCD0001/DATA.BIN"));

    // A game name of 13 bytes and a save name of 20 bytes end without a zero; the next field does not join them.
    names("GAMENAME13CHR", "SAVE_NAME_20_CHARS_X", "");
    // Puts text right behind the 13 bytes of the game name. A reader that looked for a zero
    // instead of stopping at the field's length would produce "GAMENAME13CHRzz".
    text(block_address + savedata_game_name_offset + 13, "zz", 3);
    EXPECT_EQ(run(1), 0u);
    EXPECT_TRUE(save_exists("GAMENAME13CHRSAVE_NAME_20_CHARS_X/DATA.BIN"));
}

TEST_F(Savedata, SaveOfNothingCreatesNothing) {
    names("ABCD", "0001");
    // A data size of zero is a success even with a null buffer, and it is decided before the save
    // folder is made.
    data(0, 0, 0);
    for (const std::uint32_t m : {1u, 3u, 5u}) {
        EXPECT_EQ(run(m), 0u) << m;
    }
    EXPECT_TRUE(tree().empty());
}

TEST_F(Savedata, SaveWritesThePresentationFilesAfterTheData) {
    names("ABCD", "0001");
    data_bytes("data");
    // Each picture gets its own slot, 0x1000 bytes apart in guest memory, so the buffers do not
    // overlap.
    picture(savedata_icon0_offset, 0, "icon0");
    picture(savedata_icon1_offset, 1, "icon1 movie");
    picture(savedata_pic1_offset, 2, "picture");
    picture(savedata_snd0_offset, 3, "sound");
    EXPECT_EQ(run(5), 0u);
    EXPECT_EQ(read_save("ABCD0001/DATA.BIN"), "data");
    EXPECT_EQ(read_save("ABCD0001/ICON0.PNG"), "icon0");
    EXPECT_EQ(read_save("ABCD0001/ICON1.PMF"), "icon1 movie");
    EXPECT_EQ(read_save("ABCD0001/PIC1.PNG"), "picture");
    EXPECT_EQ(read_save("ABCD0001/SND0.AT3"), "sound");
}

// A descriptor with a null buffer or a data size of zero counts as absent, not as an error. PIC1
// comes after both kinds here and must still be written.
TEST_F(Savedata, PresentationFilesWithoutBufferOrDataAreSkipped) {
    names("ABCD", "0001");
    data_bytes("data");
    descriptor(savedata_icon0_offset, 0, 8, 8);               // no buffer
    descriptor(savedata_icon1_offset, picture_address, 8, 0); // no data
    picture(savedata_pic1_offset, 2, "pic");
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(tree(), (std::vector<std::string>{"PSP/", "PSP/SAVEDATA/", "PSP/SAVEDATA/ABCD0001/",
                                                "PSP/SAVEDATA/ABCD0001/DATA.BIN", "PSP/SAVEDATA/ABCD0001/PIC1.PNG"}));
}

// The data file is written first and stays when a presentation file fails. The files after the
// failing one are not tried, although their descriptors are good.
TEST_F(Savedata, TheFirstFailingPresentationFileEndsTheSave) {
    names("ABCD", "0001");
    data_bytes("data");
    // Claims 10 bytes of data in a buffer of 8.
    descriptor(savedata_icon0_offset, picture_address, 8, 10); // more data than buffer
    picture(savedata_icon1_offset, 1, "icon1");
    picture(savedata_pic1_offset, 2, "pic1");
    picture(savedata_snd0_offset, 3, "snd0");
    EXPECT_EQ(run(1), savedata_save_failed);
    EXPECT_EQ(tree(), (std::vector<std::string>{"PSP/", "PSP/SAVEDATA/", "PSP/SAVEDATA/ABCD0001/",
                                                "PSP/SAVEDATA/ABCD0001/DATA.BIN"}));

    // A descriptor whose buffer is not guest memory fails the same way.
    descriptor(savedata_icon0_offset, ram_end - 4, 8, 8);
    // The buffer starts inside guest memory, but only 4 of its 8 bytes fit before the end.
    EXPECT_EQ(run(3), savedata_save_failed);
    EXPECT_FALSE(save_exists("ABCD0001/ICON1.PMF"));
}

TEST_F(Savedata, SaveRefusesADataBufferThatCannotHoldTheData) {
    const struct {
        std::uint32_t buffer, buffer_size, size;
    } cases[] = {
        {data_address, 64, 65},        // data size above the buffer size
        {0, 64, 64},                   // no buffer
        {ram_end - 16, 64, 64},        // runs out of guest memory
        {0x00001000, 64, 64},          // not guest memory
        {data_address, 0xFFFFFFFF, 1}, // fine: a size within the buffer
    };
    names("ABCD", "0001");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer);
        data(c.buffer, c.buffer_size, c.size);
        // Exactly one case is good, and it must stay last: it creates the folder whose absence
        // shows that the earlier ones were refused before touching the host.
        const bool fine = c.buffer == data_address && c.size <= c.buffer_size;
        EXPECT_EQ(run(1), fine ? 0u : savedata_save_bad_params);
        EXPECT_EQ(save_exists("ABCD0001"), fine);
    }
}

TEST_F(Savedata, LoadCopiesTheFileAndSetsTheDataSize) {
    // The explicit length of 8 keeps the leading zero byte, which would otherwise end the string
    // at once.
    write_save("ABCD0001/DATA.BIN", std::string("\x00\x01saved\xFF", 8));
    names("ABCD", "0001");
    for (const std::uint32_t m : {0u, 2u, 4u, 15u, 16u}) {
        SCOPED_TRACE(m);
        // Clearing the buffer keeps the bytes loaded by the previous mode from passing for this
        // one's.
        rt().memory.zero(data_address, 64);
        // The data size is an output for a load. The odd starting value shows that it is replaced
        // by the file's size and has no say in how much is read.
        data(data_address, 64, 0xDEAD);
        EXPECT_EQ(run(m), 0u);
        EXPECT_EQ(field(savedata_data_size_offset), 8u);
        // The ninth byte must still be zero, as the copy ends with the file's 8 bytes and not with
        // the 64-byte buffer.
        EXPECT_EQ(guest_text(data_address, 9), std::string("\x00\x01saved\xFF\x00", 9));
    }
}

// Modes 0, 2 and 4 report with the load codes, 15 and 16 with the data codes; the outcomes are
// otherwise the same. The whole file has to fit the buffer, so 100 bytes into 64 is refused rather
// than cut short. An empty file loads even without a buffer, because there is nothing to copy.
TEST_F(Savedata, LoadOutcomesInBothCodeSets) {
    write_save("ABCD0001/BIG.BIN", std::string(100, 'b'));
    write_save("ABCD0001/EMPTY.BIN", "");
    make_dir(saves() + "ABCD0001/FOLDER");
    const struct {
        const char* file;
        std::uint32_t buffer, buffer_size;
        std::uint32_t normal, alternate;
        std::uint32_t data_size; // after a load
    } cases[] = {
        {"BIG.BIN", data_address, 64, savedata_load_bad_params, savedata_data_bad_params, 0},
        {"BIG.BIN", data_address, 100, 0, 0, 100},
        {"BIG.BIN", 0, 100, savedata_load_bad_params, savedata_data_bad_params, 0},
        {"BIG.BIN", ram_end - 50, 100, savedata_load_bad_params, savedata_data_bad_params, 0},
        {"EMPTY.BIN", 0, 0, 0, 0, 0},
        {"MISSING.BIN", data_address, 64, savedata_load_no_data, savedata_data_failed, 0},
        {"FOLDER", data_address, 64, savedata_load_no_data, savedata_data_failed, 0},
    };
    names("ABCD", "0001");
    for (const auto& c : cases) {
        for (const std::uint32_t m : {0u, 2u, 4u, 15u, 16u}) {
            SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(m));
            names("ABCD", "0001", c.file);
            data(c.buffer, c.buffer_size, 0xDEAD);
            const bool alternate = m >= 15;
            EXPECT_EQ(run(m), alternate ? c.alternate : c.normal);
            // A failed load leaves the data size as the guest set it.
            EXPECT_EQ(field(savedata_data_size_offset), c.normal == 0 ? c.data_size : 0xDEADu);
        }
    }
    // A missing save folder, and a path through a file, are missing saves too.
    names("NONE", "0001");
    EXPECT_EQ(run(0), savedata_load_no_data);
    // FILE0001 is a plain file, so the path to DATA.BIN leads through something that is not a
    // folder. That counts as a missing save and does not raise an error.
    write_save("FILE0001", "a file");
    names("FILE", "0001");
    EXPECT_EQ(run(2), savedata_load_no_data);
    EXPECT_EQ(run(16), savedata_data_failed);
}

#ifndef _WIN32
// The link itself is examined, not its target: LINK.BIN is refused although it points to a good
// file in the same folder.
TEST_F(Savedata, LoadRefusesALinkAndRaisesOtherFileSystemErrors) {
    write_save("ABCD0001/REAL.BIN", "real");
    fs::create_symlink("REAL.BIN", root() / saves() / "ABCD0001/LINK.BIN");
    fs::create_symlink("LOOP.BIN", root() / saves() / "ABCD0001/LOOP.BIN");
    names("ABCD", "0001", "LINK.BIN");
    data(data_address, 64, 0);
    EXPECT_EQ(run(0), savedata_load_no_data);
    EXPECT_EQ(run(15), savedata_data_failed);

    // The looping link is a link: refused. Reaching through it is an error of the host's, which ends the run.
    fs::create_symlink("LOOP", root() / saves() / "LOOP");
    // With an empty save name the folder is LOOP, a link to itself, so DATA.BIN below it can't be
    // resolved.
    names("LOOP", "", "DATA.BIN");
    try {
        run(0);
        FAIL() << "no error";
    } catch (const fs::filesystem_error& e) {
        // The exception leaves the operation instead of becoming a result code, and its text shows
        // that the file status query raised it.
        EXPECT_NE(std::string(e.what()).find("status"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), root() / saves() / "LOOP" / "DATA.BIN");
    }
}
#endif

TEST_F(Savedata, AFolderThatCannotBeMadeEndsTheRun) {
    // With a file named PSP in the way, the save folder can't be created. This raises an exception
    // instead of returning a savedata code.
    write_file("PSP", "a file where the folder goes");
    names("ABCD", "0001");
    data_bytes("data");
    try {
        run(1);
        FAIL() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("create_directories"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file("PSP"), "a file where the folder goes");
}

// Only folders whose names start with the game name are listed, sorted by name, with that prefix
// removed. The request holds the maximum at +0, receives the count at +4 and gives the address of
// the entries at +8.
TEST_F(Savedata, ListGivesTheSavesOfTheGameInByteOrder) {
    make_dir(saves() + "ABCD0002");
    make_dir(saves() + "ABCD0001");
    make_dir(saves() + "XYZ0001");
    write_save("ABCD0003", "a file, not a save");
    names("ABCD", "");
    const std::uint32_t request = report_address;
    word(block_address + savedata_list_request_offset, request);
    // Fills three entries with a marker byte, although the maximum will be 2, so that writes past
    // the maximum show.
    rt().memory.copy_in(data_address, std::string(3 * list_entry_size, '\xEE').data(), 3 * list_entry_size);
    word(request + 0, 2);
    word(request + 4, 0xDEAD);
    word(request + 8, data_address);
    EXPECT_EQ(run(11), 0u);
    EXPECT_EQ(word(request + 4), 2u);
    for (const auto& [i, name] : {std::pair{0u, "0001"}, std::pair{1u, "0002"}}) {
        const std::uint32_t entry = data_address + i * list_entry_size;
        // The whole entry is compared, so every byte besides the first two and the name must have
        // been cleared from the marker to zero.
        std::string expected(list_entry_size, '\0');
        expected[0] = '\xFF';
        expected[1] = '\x11';
        expected.replace(list_entry_name_offset, 4, name);
        EXPECT_EQ(guest_bytes(entry, list_entry_size), expected) << i;
    }
    EXPECT_EQ(guest_bytes(data_address + 2 * list_entry_size, 4), "\xEE\xEE\xEE\xEE"); // beyond the maximum

    // With a larger maximum: every save of the game, the rest of a long name cut to 19 bytes.
    make_dir(saves() + "ABCD" + std::string(25, 'L'));
    // A folder that is just the game name counts as a save with an empty name and sorts first. The
    // four entries are then "", "0001", "0002" and the long one, which is why that one is read at
    // index 3.
    make_dir(saves() + "ABCD");
    word(request + 0, 10);
    EXPECT_EQ(run(11), 0u);
    EXPECT_EQ(word(request + 4), 4u);
    EXPECT_EQ(rt().memory.read_c_string(data_address + list_entry_name_offset, 20), "");
    EXPECT_EQ(rt().memory.read_c_string(data_address + 3 * list_entry_size + list_entry_name_offset, 20),
              std::string(19, 'L'));
}

// A request is checked against the maximum it states, not against the saves found. There are none
// here, yet a null entry address fails with a maximum of 1, and so does a maximum of 2 with room
// for one entry. With a maximum of 0 the address is not needed.
TEST_F(Savedata, ListWithoutSavesAndBadRequests) {
    names("ABCD", "");
    const std::uint32_t request = report_address;
    word(block_address + savedata_list_request_offset, request);
    word(request + 0, 5);
    word(request + 4, 0xDEAD);
    word(request + 8, data_address);
    EXPECT_EQ(run(11), 0u); // no save root at all
    EXPECT_EQ(word(request + 4), 0u);

    const struct {
        std::uint32_t request;
        std::uint32_t maximum, entries;
        std::uint32_t result;
    } cases[] = {
        {0, 1, data_address, savedata_data_bad_params},
        {ram_end - 8, 1, data_address, savedata_data_bad_params},
        {request, 0xFFFFFFFF, data_address, savedata_data_bad_params}, // -1
        {request, 1, 0, savedata_data_bad_params},
        {request, 2, ram_end - list_entry_size, savedata_data_bad_params},
        {request, 1, ram_end - list_entry_size, 0},
        {request, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        word(block_address + savedata_list_request_offset, c.request);
        // Only the good request address can take these values; the other two cases fail on the
        // address itself.
        if (c.request == request) {
            word(request + 0, c.maximum);
            word(request + 8, c.entries);
        }
        EXPECT_EQ(run(11), c.result);
    }
}

// The file sizes are added before rounding: 1 + 40000 = 40001 bytes, which is 2 clusters of 32768
// and 40 KB. Rounding each file by itself would give 3 clusters and 41 KB. The 100000 bytes in SUB
// are left out.
TEST_F(Savedata, SizesCountTheFilesOfTheSaveFolder) {
    write_save("ABCD0001/ONE", "1");
    write_save("ABCD0001/FORTY", std::string(40000, 'f'));
    write_save("ABCD0001/SUB/INNER", std::string(100000, 'i')); // not entered
    names("ABCD", "0001");
    const std::uint32_t free = report_address, size = report_address + 0x100, used = report_address + 0x200;
    // The marker covers the report's 64 bytes, so the zero padding checked below must have been
    // written by the operation.
    rt().memory.copy_in(size, std::string(64, '\xEE').data(), 64);
    rt().memory.copy_in(used, std::string(28, '\xEE').data(), 28);
    word(block_address + savedata_free_report_offset, free);
    word(block_address + savedata_size_report_offset, size);
    word(block_address + savedata_used_report_offset, used);
    EXPECT_EQ(run(8), 0u);

    EXPECT_EQ(word(free + 0), 32768u);
    // A cluster is 32 KB, so the free clusters are the free kilobytes shifted right by 5.
    EXPECT_EQ(word(free + 4), word(free + 8) >> 5);
    const std::uint32_t free_kb = word(free + 8);
    // Free space depends on the host, so the text is checked against the number in the same
    // report, with its cap at 99999.
    EXPECT_EQ(rt().memory.read_c_string(free + 12, 8), free_kb > 99999 ? "99999KB" : std::to_string(free_kb) + "KB");

    // The report starts with the game name, padded to 16 bytes, and the 20-byte save name, which
    // makes 36 bytes.
    std::string names_field(36, '\0');
    names_field.replace(0, 4, "ABCD");
    names_field.replace(16, 4, "0001");
    EXPECT_EQ(guest_bytes(size, 36), names_field);
    EXPECT_EQ(word(size + 36), 2u);
    EXPECT_EQ(word(size + 40), 40u);
    EXPECT_EQ(guest_bytes(size + 44, 8), std::string("40KB\0\0\0\0", 8));
    // This is the space the clusters occupy: 2 clusters of 32 KB make 64 KB, against 40 KB of
    // rounded data.
    EXPECT_EQ(word(size + 52), 64u);
    EXPECT_EQ(guest_bytes(size + 56, 8), std::string("64KB\0\0\0\0", 8));

    // The used report repeats the counts of the size report without the names.
    EXPECT_EQ(word(used + 0), 2u);
    EXPECT_EQ(word(used + 4), 40u);
    EXPECT_EQ(guest_bytes(used + 8, 8), std::string("40KB\0\0\0\0", 8));
    EXPECT_EQ(word(used + 16), 64u);
    EXPECT_EQ(guest_bytes(used + 20, 8), std::string("64KB\0\0\0\0", 8));
}

TEST_F(Savedata, SizesOfAMissingSaveAndBadReports) {
    names("NONE", "0001");
    const std::uint32_t free = report_address, size = report_address + 0x100, used = report_address + 0x200;
    // The other two report pointers are still zero, which means that those reports are not wanted
    // and is no error.
    word(block_address + savedata_size_report_offset, size);
    EXPECT_EQ(run(8), 0u);
    EXPECT_EQ(word(size + 36), 0u);
    EXPECT_EQ(rt().memory.read_c_string(size + 44, 8), "0KB");
    EXPECT_TRUE(fs::is_directory(root() / saves())); // the root is made to ask for its free space

    // The reports are taken in order; an invalid one ends the run of them.
    rt().memory.copy_in(used, std::string(28, '\xEE').data(), 28);
    word(block_address + savedata_free_report_offset, free);
    // Only 32 of the report's 64 bytes fit in guest memory. The free report before it is already
    // written by then, and the used report after it is not reached.
    word(block_address + savedata_size_report_offset, ram_end - 32);
    word(block_address + savedata_used_report_offset, used);
    EXPECT_EQ(run(8), savedata_sizes_bad_params);
    EXPECT_EQ(word(free + 0), 32768u);
    EXPECT_EQ(word(used + 0), 0xEEEEEEEEu);

    word(block_address + savedata_free_report_offset, 0x00001000);
    EXPECT_EQ(run(8), savedata_sizes_bad_params);
    word(block_address + savedata_free_report_offset, 0);
    word(block_address + savedata_size_report_offset, 0);
    // The used report takes 28 bytes, so this address is one byte too high.
    word(block_address + savedata_used_report_offset, ram_end - 27);
    EXPECT_EQ(run(8), savedata_sizes_bad_params);
}

// The text field has 8 bytes and is padded with zeros. "99999KB" and its zero fill it exactly, so
// larger values are capped: "100000KB" would leave no room for the zero.
TEST_F(Savedata, SizeTexts) {
    const struct {
        std::uint64_t kilobytes;
        const char* text;
    } cases[] = {
        {0, "0KB"}, {40, "40KB"}, {99999, "99999KB"}, {100000, "99999KB"}, {0xFFFFFFFFull, "99999KB"},
    };
    for (const auto& c : cases) {
        // The ninth byte is a guard that must survive the write.
        rt().memory.copy_in(report_address, "\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE", 9);
        format_size_kb(rt(), report_address, c.kilobytes);
        std::string expected(c.text);
        expected.resize(8, '\0');
        expected += '\xEE';
        EXPECT_EQ(guest_bytes(report_address, 9), expected) << c.kilobytes;
    }
}

// Modes 9 and 10 both remove the folder with everything below it and leave other saves of the game
// alone. Deleting a save that is not there is reported as missing data.
TEST_F(Savedata, DeleteRemovesTheWholeSaveFolder) {
    write_save("ABCD0001/DATA.BIN", "data");
    write_save("ABCD0001/SUB/INNER", "inner");
    write_save("ABCD0002/DATA.BIN", "other");
    names("ABCD", "0001");
    EXPECT_EQ(run(9), 0u);
    EXPECT_FALSE(save_exists("ABCD0001"));
    EXPECT_EQ(read_save("ABCD0002/DATA.BIN"), "other");
    EXPECT_EQ(run(10), savedata_delete_no_data); // gone now
    names("ABCD", "0002");
    EXPECT_EQ(run(10), 0u);
}

// These modes write only the data file, even when the block describes an icon. They report bad
// buffers with the data code and not with the one modes 1, 3 and 5 use.
TEST_F(Savedata, DataFileWritesLeaveThePresentationFilesAlone) {
    names("ABCD", "0001", "PART.BIN");
    data_bytes("part");
    picture(savedata_icon0_offset, 0, "icon");
    for (const std::uint32_t m : {13u, 14u, 17u, 18u}) {
        fs::remove_all(root() / "PSP");
        EXPECT_EQ(run(m), 0u) << m;
        EXPECT_EQ(tree(), (std::vector<std::string>{"PSP/", "PSP/SAVEDATA/", "PSP/SAVEDATA/ABCD0001/",
                                                    "PSP/SAVEDATA/ABCD0001/PART.BIN"}));
    }
    data(data_address, 4, 5);
    EXPECT_EQ(run(13), savedata_data_bad_params);
    data(0, 4, 4);
    EXPECT_EQ(run(14), savedata_data_bad_params);
    // As with a full save, a data size of zero succeeds without creating the folder.
    data(data_address, 4, 0);
    fs::remove_all(root() / "PSP");
    EXPECT_EQ(run(17), 0u); // nothing to write
    EXPECT_TRUE(tree().empty());
}

// Modes 19, 20 and 21 remove one regular file and keep the save folder and its other files.
TEST_F(Savedata, EraseRemovesOnlyTheDataFile) {
    write_save("ABCD0001/PART.BIN", "part");
    write_save("ABCD0001/ICON0.PNG", "icon");
    make_dir(saves() + "ABCD0001/FOLDER");
    names("ABCD", "0001", "PART.BIN");
    EXPECT_EQ(run(19), 0u);
    EXPECT_FALSE(save_exists("ABCD0001/PART.BIN"));
    EXPECT_TRUE(save_exists("ABCD0001/ICON0.PNG"));
    EXPECT_EQ(run(20), savedata_data_failed); // missing now
    names("ABCD", "0001", "FOLDER");
    // FOLDER is empty, so a plain remove would have deleted it. The refusal depends on checking
    // that the name is a regular file.
    EXPECT_EQ(run(21), savedata_data_failed);
    EXPECT_TRUE(save_exists("ABCD0001/FOLDER"));
}

// Modes 12 and 22 succeed without doing anything, while the others here are rejected. Names and
// data are valid, so the empty tree shows that neither kind writes a save.
TEST_F(Savedata, ModesWithoutWork) {
    names("ABCD", "0001");
    data_bytes("data");
    const struct {
        std::uint32_t mode, result;
    } cases[] = {
        {6, savedata_unsupported},
        {7, savedata_unsupported},
        {23, savedata_unsupported},
        {0xFFFFFFFF, savedata_unsupported},
        {12, 0},
        {22, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.mode), c.result) << c.mode;
    }
    EXPECT_TRUE(tree().empty());
}

// Names that would put the save folder on the save root or above it, or the data file on its folder, are refused
// before the host's files are touched, with each mode's code for a missing save or a failed write.
TEST_F(Savedata, NamesOutsideTheSaveFolderAreRefused) {
    write_save("ABCD0001/DATA.BIN", "keep");
    write_file("PSP/OUTSIDE", "keep");
    // Compares the full tree besides the contents, so that a stray folder, icon or replacement
    // file is noticed too.
    const auto untouched = [&] {
        EXPECT_EQ(read_save("ABCD0001/DATA.BIN"), "keep");
        EXPECT_EQ(read_file("PSP/OUTSIDE"), "keep");
        EXPECT_EQ(tree(), (std::vector<std::string>{"PSP/", "PSP/OUTSIDE", "PSP/SAVEDATA/", "PSP/SAVEDATA/ABCD0001/",
                                                    "PSP/SAVEDATA/ABCD0001/DATA.BIN"}));
    };
    // Game and save name are joined before the check, so "." and "." together are refused as "..".
    // Names made up of dots and spaces alone are refused as well, which covers "...", " " and ".
    // ".
    const struct {
        const char* game;
        const char* save;
        const char* file;
    } names_cases[] = {
        {"", "", ""},  {".", "", ""},         {"", "..", ""},         {".", ".", ""},         {"...", "", ""},
        {" ", "", ""}, {"ABCD", "0001", "."}, {"ABCD", "0001", ".."}, {"ABCD", "0001", ". "},
    };
    // file_matters is false for the deletes, which use only the folder name, so a bad file name
    // does not stop them.
    const struct {
        std::uint32_t mode, result;
        bool file_matters;
    } modes[] = {
        {0, savedata_load_no_data, true}, {4, savedata_load_no_data, true},    {15, savedata_data_failed, true},
        {16, savedata_data_failed, true}, {1, savedata_save_failed, true},     {5, savedata_save_failed, true},
        {13, savedata_data_failed, true}, {18, savedata_data_failed, true},    {19, savedata_data_failed, true},
        {21, savedata_data_failed, true}, {9, savedata_delete_no_data, false}, {10, savedata_delete_no_data, false},
    };
    for (const auto& n : names_cases) {
        for (const auto& m : modes) {
            const bool folder_refused = std::string(n.game) + n.save != "ABCD0001";
            if (!folder_refused && !m.file_matters) {
                continue; // a good folder: the delete would be a real one
            }
            SCOPED_TRACE(std::string("'") + n.game + "' '" + n.save + "' '" + n.file + "' mode " +
                         std::to_string(m.mode));
            names(n.game, n.save, n.file);
            data_bytes("overwritten");
            // If a refused folder were accepted after all, the icon would turn up in the tree as
            // well.
            picture(savedata_icon0_offset, 0, "icon");
            EXPECT_EQ(run(m.mode), m.result);
            untouched();
        }
    }
    // Mode 8 counts no bytes for a refused folder, though the folder it names holds files.
    names(".", "");
    const std::uint32_t used = report_address;
    word(block_address + savedata_used_report_offset, used);
    // The folder "." would be the save root, where this file lies. Counting it would give 1
    // cluster and 5 KB instead of zeros. It is written this late because untouched() expects the
    // tree without it.
    write_save("LOOSE", std::string(5000, 'x'));
    EXPECT_EQ(run(8), 0u);
    EXPECT_EQ(word(used + 0), 0u);
    EXPECT_EQ(word(used + 4), 0u);
}

TEST_F(Savedata, AFailedSaveLeavesThePreviousSave) {
    write_save("ABCD0001/DATA.BIN", "previous data");
    write_save("ABCD0001/ICON0.PNG", "previous icon");
    names("ABCD", "0001");
    data_bytes("new data, longer than the old");
    picture(savedata_icon0_offset, 0, "new icon");

    // A folder stands where the data file's replacement is written.
    const fs::path blocker = platform::replacement_path(root() / saves() / "ABCD0001/DATA.BIN");
    // New contents go to the replacement path first and then take the place of the old file. A
    // folder at that path makes the write fail before the old file is touched.
    fs::create_directories(blocker);
    EXPECT_EQ(run(1), savedata_save_failed);
    EXPECT_EQ(run(13), savedata_data_failed);
    EXPECT_EQ(read_save("ABCD0001/DATA.BIN"), "previous data");
    // The failed data file ends the save, so the icon is not replaced either.
    EXPECT_EQ(read_save("ABCD0001/ICON0.PNG"), "previous icon");
    EXPECT_TRUE(fs::is_directory(blocker));
    // Without this the next save would stop at the data file again and never get to the icon.
    fs::remove(blocker);

    // The same for a presentation file: the data file is new, the icon the old one.
    const fs::path icon_blocker = platform::replacement_path(root() / saves() / "ABCD0001/ICON0.PNG");
    fs::create_directories(icon_blocker);
    EXPECT_EQ(run(1), savedata_save_failed);
    // Each file is replaced by itself, not the save as a unit: the new data file stays although
    // the icon after it failed.
    EXPECT_EQ(read_save("ABCD0001/DATA.BIN"), "new data, longer than the old");
    EXPECT_EQ(read_save("ABCD0001/ICON0.PNG"), "previous icon");
    fs::remove(icon_blocker);

    // The replacement cannot take the place of a folder: it is removed again.
    make_dir(saves() + "ABCD0001/FOLDER/INNER");
    // Here the replacement can be written, but the move onto FOLDER fails. The folder keeps its
    // contents and the replacement file must not be left behind.
    names("ABCD", "0001", "FOLDER");
    EXPECT_EQ(run(13), savedata_data_failed);
    EXPECT_TRUE(fs::is_directory(root() / saves() / "ABCD0001/FOLDER/INNER"));
    EXPECT_FALSE(fs::exists(platform::replacement_path(root() / saves() / "ABCD0001/FOLDER")));
}

TEST_F(Savedata, ASaveReplacesTheOldFilesWhole) {
    write_save("ABCD0001/DATA.BIN", "a longer previous save");
    names("ABCD", "0001");
    // The new data is shorter than the old, so any remainder of the previous save would show after
    // "short".
    data_bytes("short");
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(read_save("ABCD0001/DATA.BIN"), "short");
    // The tree holds only the final file, so the replacement file is gone after a successful save
    // too.
    EXPECT_EQ(tree(), (std::vector<std::string>{"PSP/", "PSP/SAVEDATA/", "PSP/SAVEDATA/ABCD0001/",
                                                "PSP/SAVEDATA/ABCD0001/DATA.BIN"}));
}

} // namespace
} // namespace mox::test

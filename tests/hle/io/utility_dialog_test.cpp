/*
 * Takes the savedata dialog through its states and checks which calls each state accepts.
 * InitStart leads from 0 to 1, an update to 2, the next update does the work and leads to 3, and
 * ShutdownStart leads to 4. GetStatus reports the state and then moves 1 on to 2 and 4 back to 0.
 * The state is kept in kernel.savedata_dialog, while the outcome of the save or load goes to the
 * guest's parameter block. The remaining tests cover system parameters and the ids handed out for
 * net modules.
 */
#include "hle/io/utility_handlers.h"
#include "hle/kernel/install_profile.h"
#include "tests/hle/io/savedata_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace mox::test {
namespace {

class UtilityDialog : public SavedataFixture {
protected:
    // With the default argument the block must have been filled through names, data_bytes or data,
    // and mode beforehand.
    std::uint32_t init_start(std::uint32_t param = block_address) {
        return invoke(sceUtilitySavedataInitStart, {param});
    }
    std::uint32_t update() { return invoke(sceUtilitySavedataUpdate, {0}); }
    // Not a plain read, since it can move the dialog on. Tests that must leave the state alone
    // look at kernel.savedata_dialog.status instead.
    std::uint32_t get_status() { return invoke(sceUtilitySavedataGetStatus, {}); }
    std::uint32_t shutdown_start() { return invoke(sceUtilitySavedataShutdownStart, {}); }

    // A save of ABCD0001/DATA.BIN, started: the dialog at status 1.
    void start_save() {
        names("ABCD", "0001");
        data_bytes("saved");
        mode(1);
        ASSERT_EQ(init_start(), 0u);
    }
};

TEST_F(UtilityDialog, AWholeSaveThroughTheDialog) {
    names("ABCD", "0001");
    data_bytes("saved");
    mode(1);
    // The marker shows that starting the dialog clears the old result, before any work is done.
    word(block_address + savedata_result_offset, 0xDEADBEEF);
    EXPECT_EQ(init_start(), 0u);
    EXPECT_EQ(field(savedata_result_offset), 0u);
    EXPECT_EQ(kernel.savedata_dialog.status, 1u);
    EXPECT_EQ(kernel.savedata_dialog.param_address, block_address);

    EXPECT_EQ(update(), 0u); // starts running, no work yet
    EXPECT_EQ(kernel.savedata_dialog.status, 2u);
    EXPECT_FALSE(fs::exists(root() / "PSP"));

    EXPECT_EQ(update(), 0u); // the operation
    EXPECT_EQ(kernel.savedata_dialog.status, 3u);
    EXPECT_EQ(read_save("ABCD0001/DATA.BIN"), "saved");

    // With the save deleted, a second run of the operation would show up as a new PSP directory.
    fs::remove_all(root() / "PSP");
    EXPECT_EQ(update(), 0u); // finished: nothing runs again
    EXPECT_EQ(get_status(), 3u);
    EXPECT_FALSE(fs::exists(root() / "PSP"));

    EXPECT_EQ(shutdown_start(), 0u);
    EXPECT_EQ(update(), utility_error_bad_state);
    // Status 4 is reported once. That same call resets the record, so the next one gives 0 and
    // InitStart is accepted again.
    EXPECT_EQ(get_status(), 4u);
    EXPECT_EQ(get_status(), 0u);
    EXPECT_EQ(kernel.savedata_dialog.param_address, 0u);
    EXPECT_FALSE(kernel.savedata_dialog.operation_done);
    EXPECT_EQ(init_start(), 0u); // free for the next dialog
}

TEST_F(UtilityDialog, GetStatusAlsoStartsTheDialogRunning) {
    start_save();
    // The value returned is the one from before the step: 1 here, though the dialog is at 2
    // afterwards. That is why a single update is enough to do the save below.
    EXPECT_EQ(get_status(), 1u);
    EXPECT_EQ(get_status(), 2u);
    EXPECT_EQ(update(), 0u);
    EXPECT_EQ(get_status(), 3u);
    EXPECT_TRUE(save_exists("ABCD0001/DATA.BIN"));
}

TEST_F(UtilityDialog, TheOperationsResultGoesOnlyToTheBlock) {
    names("NONE", "0001");
    data(data_address, 64, 0);
    mode(0);
    ASSERT_EQ(init_start(), 0u);
    // The first update only starts the dialog and the second does the load. Both return 0 although
    // no such save exists, so a caller has to look in the block for the failure.
    EXPECT_EQ(update(), 0u);
    EXPECT_EQ(update(), 0u);
    EXPECT_EQ(field(savedata_result_offset), savedata_load_no_data);
}

TEST_F(UtilityDialog, CallsOutOfTurnFailWithoutChangingState) {
    EXPECT_EQ(update(), utility_error_bad_state); // no dialog
    EXPECT_EQ(shutdown_start(), utility_error_bad_state);
    EXPECT_EQ(get_status(), 0u);

    start_save();
    EXPECT_EQ(init_start(), utility_error_bad_state);
    EXPECT_EQ(shutdown_start(), utility_error_bad_state); // status 1
    EXPECT_EQ(update(), 0u);
    EXPECT_EQ(shutdown_start(), utility_error_bad_state); // status 2
    // Read from the record, because get_status would hide a wrong change by making one of its own
    // at other states.
    EXPECT_EQ(kernel.savedata_dialog.status, 2u);
    EXPECT_EQ(init_start(), utility_error_bad_state);
    // This update brings status 3, the one state in which ShutdownStart succeeds.
    EXPECT_EQ(update(), 0u);
    EXPECT_EQ(shutdown_start(), 0u);
    EXPECT_EQ(shutdown_start(), utility_error_bad_state); // status 4
    EXPECT_EQ(init_start(), utility_error_bad_state);
    EXPECT_EQ(kernel.savedata_dialog.status, 4u);
}

TEST_F(UtilityDialog, InitStartTestsTheBlock) {
    // The size word must be at least 1472, and the tested length is the smaller of that size and
    // 1536. A block of 1500 bytes therefore fits at ram_end - 1500 and fails one byte higher.
    const struct {
        std::uint32_t param, size, result;
    } cases[] = {
        {block_address, 1471, utility_error_bad_block},
        {block_address, 1472, 0},
        {ram_end - 1536, 4096, 0}, // only 1,536 bytes are tested
        {ram_end - 1535, 4096, utility_error_bad_block},
        {ram_end - 1500, 1500, 0},
        {ram_end - 1499, 1500, utility_error_bad_block},
        {0, 1536, utility_error_bad_block},
        {0x00001000, 1536, utility_error_bad_block},
        {ram_end - 2, 1536, utility_error_bad_block}, // not even the size word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        // An accepted case leaves status 1, which would make the next InitStart fail for being out
        // of turn.
        kernel.savedata_dialog = SavedataDialog{};
        // Some cases point where no word can be written, and the test itself must not write there.
        if (rt().memory.is_valid_range(c.param, 4)) {
            word(c.param, c.size);
            word(c.param + savedata_result_offset, 0xDEADBEEF);
        }
        EXPECT_EQ(init_start(c.param), c.result);
        EXPECT_EQ(kernel.savedata_dialog.status, c.result == 0 ? 1u : 0u);
        // A refused block keeps its marker, so the result field is cleared only after the checks
        // have passed.
        if (c.result != 0 && rt().memory.is_valid_range(c.param + savedata_result_offset, 4)) {
            EXPECT_EQ(word(c.param + savedata_result_offset), 0xDEADBEEFu);
        }
    }
}

TEST_F(UtilityDialog, SystemParameters) {
    const std::uint32_t out = report_address;
    for (std::uint32_t id = 2; id <= 9; ++id) {
        // Most ids yield 0, so without the marker a call that wrote nothing could pass.
        word(out, 0xDEAD);
        EXPECT_EQ(invoke(sceUtilityGetSystemParamInt, {id, out}), 0u) << id;
        EXPECT_EQ(word(out), id == 8 ? 1u : 0u) << id;
    }
    word(out, 0xDEAD);
    for (const std::uint32_t id : {0u, 1u, 10u, 0xFFFFFFFFu}) {
        EXPECT_EQ(invoke(sceUtilityGetSystemParamInt, {id, out}), utility_error_bad_param) << id;
    }
    EXPECT_EQ(word(out), 0xDEADu);
    EXPECT_EQ(invoke(sceUtilityGetSystemParamInt, {8, 0}), utility_error_bad_param);
    // The output word would need two bytes beyond the end of memory.
    EXPECT_EQ(invoke(sceUtilityGetSystemParamInt, {8, ram_end - 2}), utility_error_bad_param);
}

TEST_F(UtilityDialog, TheNicknameFillsA128ByteBuffer) {
    const std::uint32_t out = report_address;
    // One byte more than the buffer is marked: the last must survive, while the 122 after the name
    // must become zero.
    rt().memory.copy_in(out, std::string(129, '\xEE').data(), 129);
    EXPECT_EQ(invoke(sceUtilityGetSystemParamString, {1, out, 4}), 0u); // the stated length is not consulted
    std::string expected(128, '\0');
    expected.replace(0, 6, "PLAYER");
    EXPECT_EQ(guest_bytes(out, 129), expected + '\xEE');

    EXPECT_EQ(invoke(sceUtilityGetSystemParamString, {2, out, 128}), utility_error_bad_param);
    // One byte short of 128 is refused, and the call below fits exactly.
    EXPECT_EQ(invoke(sceUtilityGetSystemParamString, {1, ram_end - 127, 128}), utility_error_bad_param);
    EXPECT_EQ(invoke(sceUtilityGetSystemParamString, {1, ram_end - 128, 128}), 0u);
}

TEST_F(UtilityDialog, NetModulesShareTheModuleUidCounter) {
    EXPECT_EQ(invoke(sceUtilityLoadNetModule, {1}), 0x400u);
    // The module argument has no part in the id: 1 and 3 get consecutive numbers.
    EXPECT_EQ(invoke(sceUtilityLoadNetModule, {3}), 0x401u);
    EXPECT_EQ(kernel.next_module_uid, 0x402u);
    start_save();
    install_profile(rt(), image_end); // a new run: the counter and the dialog start again
    EXPECT_EQ(kernel.savedata_dialog.status, 0u);
    EXPECT_EQ(invoke(sceUtilityLoadNetModule, {1}), 0x400u);
}

} // namespace
} // namespace mox::test

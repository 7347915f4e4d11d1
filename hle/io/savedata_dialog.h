#pragma once

#include <cstdint>

namespace mox {

// The life of the sceUtility savedata dialog. It has no user interface: the status only paces the guest's polling,
// and the operation runs in one go inside an update.
enum SavedataDialogStatus : std::uint32_t {
    savedata_status_none = 0,
    savedata_status_starting = 1,
    savedata_status_running = 2,
    savedata_status_finished = 3,
    savedata_status_shutting_down = 4,
};

// The one savedata dialog of the process; install_profile clears it.
struct SavedataDialog {
    std::uint32_t status = savedata_status_none;
    std::uint32_t param_address = 0; // the guest's parameter block
    bool operation_done = false;     // the operation has run for this dialog
};

} // namespace mox

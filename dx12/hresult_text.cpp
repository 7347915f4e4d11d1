/*
 * Turns a failed call's result code into a readable message.
 */
#include "dx12/ge_state.h"

#include <cstdio>

namespace mox {

void format_hresult_error(std::string& out, HResult hr, const char* what) {
    char digits[16];
    // The unsigned cast keeps the bit pattern: -1 prints as FFFFFFFF, and eight digits plus the
    // terminator fit the buffer.
    std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
    out = std::string(what) + " failed (HRESULT=0x" + digits + ")";
    std::string text = dx12_device_api().system_message(hr);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    if (!text.empty()) {
        out += ": " + text;
    }
}

} // namespace mox

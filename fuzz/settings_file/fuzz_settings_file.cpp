// The settings file reader over the bytes of a file, with the section handlers and the [Controls] binding parsers
// it calls. Every bad line must end as an entry of the error list.
#include "fuzz/fuzz_support.h"
#include "shell/settings_file.h"

#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::in | std::ios::binary);
    mox::Config config;
    mox::read_settings_lines(config, in);
    for (const std::string& error : config.errors) {
        if (error.rfind("line ", 0) != 0) {
            mox::fuzz::fault("error without its line: " + error);
        }
    }
    return 0;
}

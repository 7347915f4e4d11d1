/*
 * Builds diagnostic lines and writes them to standard error; write_io_line does not consult the
 * switch itself, so callers test io_diag_enabled first.
 */
#include "hle/io/io_diag.h"

#include "base/env_switch.h"

#include <cstdio>

namespace mox {

bool io_diag_enabled() { return orvix::env_present("ORVIX_IO_DIAG"); }

void write_io_line(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string in_quotes(std::string_view text) {
    std::string q;
    q.reserve(text.size() + 2);
    q.push_back('"');
    q.append(text);
    q.push_back('"');
    return q;
}

} // namespace mox

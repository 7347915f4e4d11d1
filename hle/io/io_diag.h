#pragma once

#include <string>
#include <string_view>

namespace mox {

// ORVIX_IO_DIAG (any value), looked up at every use.
bool io_diag_enabled();

// Writes line and a newline to standard error in one piece.
void write_io_line(std::string_view line);

// text between double quotes.
std::string in_quotes(std::string_view text);

} // namespace mox

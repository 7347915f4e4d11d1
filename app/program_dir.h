#pragma once

#include <filesystem>

namespace orvix {

// The folder that holds the running executable, as the operating system reports it; argv0 made absolute when the
// system does not say, and the current directory when there is no argv0 either.
std::filesystem::path program_directory(const char* argv0);

} // namespace orvix

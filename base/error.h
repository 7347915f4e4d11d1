#pragma once

#include <stdexcept>
#include <string>

namespace orvix {

// The one exception type of the runtime: every fatal fault (bad executable, guest access outside memory, rejected
// path, null registration) throws it; orderly ends of a run use the stop state instead.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    explicit Error(const char* message) : std::runtime_error(message) {}
};

} // namespace orvix

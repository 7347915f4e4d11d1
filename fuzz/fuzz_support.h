#pragma once

// What every fuzz target shares: the entry libFuzzer calls, and the end of a run that broke a parser's promise.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace mox::fuzz {

// Reports the broken rule and aborts, which libFuzzer and the replay both count as a fault.
[[noreturn]] inline void fault(const std::string& what) {
    std::fprintf(stderr, "fuzz fault: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The little-endian 32-bit word at p.
inline std::uint32_t input_word(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

} // namespace mox::fuzz

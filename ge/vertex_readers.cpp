/*
 * Fetches the i-th index of a draw as 32 bits, from the host view when the stream has one and
 * otherwise from guest memory at the stream's address.
 */
#include "ge/vertex_readers.h"

#include <cstring>

namespace mox {

namespace {

// Copies with memcpy because p need not be aligned for T; reading through a cast pointer would be
// undefined.
template <typename T>
T load_host(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

std::uint32_t read_vertex_index(const GeIndexStream& stream, std::uint32_t i) {
    if (stream.format == 0) {
        return i;
    }
    if (stream.host != nullptr) {
        switch (stream.format) {
        case 2: return load_host<std::uint16_t>(stream.host + 2 * static_cast<std::size_t>(i));
        case 1: return stream.host[i];
        default: return load_host<std::uint32_t>(stream.host + 4 * static_cast<std::size_t>(i));
        }
    }
    switch (stream.format) {
    case 3: return stream.memory->read32(stream.address + 4 * i);
    case 2: return stream.memory->read16(stream.address + 2 * i);
    case 1: return stream.memory->read8(stream.address + i);
    default: return i;
    }
}

} // namespace mox

#pragma once

// How music and movies find the host file the guest is playing: among the files that directory listings placed in
// the sector space, then by a walk of the whole disc.

#include "hle/io/io_state.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvix {
class Runtime;
}

namespace mox {

// The first registered file, in the map's order, that accept takes; empty when none does.
std::filesystem::path find_registered_file(const IoState& io, const std::function<bool(const RegisteredFile&)>& accept);

// The first regular file of the walk under "disc0:/", in the order the host lists entries, that accept takes (its
// path and size); empty when none does. Nothing is walked when disc0:/ is missing, a symbolic link, a mount point or
// no directory; the walk ends at its first error.
std::filesystem::path find_file_on_disc(orvix::Runtime& rt,
                                        const std::function<bool(const std::filesystem::path&, std::uint64_t)>& accept);

// The file name's extension with a-z upper-cased (".pmf" gives ".PMF").
std::string upper_extension(const std::filesystem::path& path);

// The first n bytes of a host file; fewer when it is shorter, none when it cannot be opened.
std::vector<std::uint8_t> read_file_start(const std::filesystem::path& path, std::size_t n);

} // namespace mox

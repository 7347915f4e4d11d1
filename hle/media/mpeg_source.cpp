/*
 * Finds the host file that a parsed movie header belongs to. Both searches pass a test to a shared
 * finder: the extension and size are compared first, and the start of the file is read only for
 * candidates that pass. A candidate whose own header does not parse is no match.
 */
#include "hle/media/mpeg_source.h"

#include "hle/kernel/kernel_state.h"
#include "hle/media/disc_search.h"

#include <optional>
#include <vector>

namespace mox {

namespace {

std::optional<PsmfHeader> header_of(const std::filesystem::path& path) {
    // When fewer than 2,048 bytes come back, the parser's length test rejects them, so a short
    // file simply does not match.
    const std::vector<std::uint8_t> start = read_file_start(path, psmf_header_bytes);
    return parse_psmf_header(start.data(), start.size());
}

bool same_stream(const PsmfHeader& a, const PsmfHeader& b) {
    return a.stream_offset == b.stream_offset && a.stream_size == b.stream_size;
}

} // namespace

std::filesystem::path find_pmf_in_registered_files(const PsmfHeader& header) {
    return find_registered_file(*kernel.io_state, [&](const RegisteredFile& file) {
        if (file.size != header.file_size() || upper_extension(file.host_path) != ".PMF") {
            return false;
        }
        const std::optional<PsmfHeader> found = header_of(file.host_path);
        return found && same_stream(*found, header) && found->width == header.width && found->height == header.height;
    });
}

std::filesystem::path find_pmf_on_disc(orvix::Runtime& rt, const PsmfHeader& header) {
    return find_file_on_disc(rt, [&](const std::filesystem::path& path, std::uint64_t size) {
        if (upper_extension(path) != ".PMF" || size != header.file_size()) {
            return false;
        }
        const std::optional<PsmfHeader> found = header_of(path);
        return found && same_stream(*found, header);
    });
}

} // namespace mox

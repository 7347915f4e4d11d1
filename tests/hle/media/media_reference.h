#pragma once

// FFmpeg's own decodes of the media fixtures, written apart from the decoders under test: every audio frame of a file
// converted to signed 16-bit stereo at the file's rate, and every picture converted to RGBA with SWS_BILINEAR.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace mox::test {

using Bytes = std::vector<std::uint8_t>;

// The whole sound of a file: interleaved s16le stereo.
Bytes reference_pcm(const std::filesystem::path& path);

// Every picture of a file's best video stream, each width x height x 4 bytes.
std::vector<Bytes> reference_pictures(const std::filesystem::path& path);

// A file's bytes.
Bytes file_bytes(const std::filesystem::path& path);

// The media fixtures' game directory (MUSIC/LOOP.AT3, MUSIC/PLAIN.AT3, MOVIES/CLIP.PMF).
std::filesystem::path media_fixture_dir();

} // namespace mox::test

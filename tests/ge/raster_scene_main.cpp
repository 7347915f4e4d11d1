// Renders the raster scenes with the switches of the environment and writes the frames' bytes to the file named
// by the first argument.
#include "tests/ge/raster_scene.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: raster_scene OUTPUT\n");
        return 2;
    }
    orvix::GuestMemory memory(0x2000000);
    const std::vector<std::uint8_t> frames = mox::test::render_scenes(memory);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(frames.data(), 1, frames.size(), f) != frames.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "raster_scene: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

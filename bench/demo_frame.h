#pragma once

// The bundled demo's frames for the benchmarks, built by the demo's own list code (compiled for the host) and written
// to the guest addresses its lists name.

#include "runtime/guest_memory.h"

extern "C" {
#include "guest/samples/demo/demo_scene.h"
}

#include <cstdint>
#include <cstring>

namespace mox::bench {

inline constexpr std::uint32_t demo_list_address = 0x08900000;
inline constexpr std::uint32_t demo_data_address = 0x08910000;
inline constexpr std::uint32_t demo_vertices_address = 0x08920000;

// The scene's constant data (textures, CLUT, cube), once per memory.
inline void write_demo_scene_data(orvix::GuestMemory& memory) {
    static DemoSceneData data;
    demo_scene_init(&data);
    std::memcpy(memory.host_pointer(demo_data_address, sizeof data), &data, sizeof data);
}

// One frame's list at demo_list_address, with its vertices.
inline void write_demo_frame_list(orvix::GuestMemory& memory, const DemoFrame& frame) {
    static DemoFrameVertices vertices;
    static unsigned int list[DEMO_LIST_WORDS];
    const unsigned int* end = demo_scene_list(list, demo_data_address, &vertices, demo_vertices_address, &frame);
    std::memcpy(memory.host_pointer(demo_vertices_address, sizeof vertices), &vertices, sizeof vertices);
    const std::size_t bytes = static_cast<std::size_t>(end - list) * 4;
    std::memcpy(memory.host_pointer(demo_list_address, bytes), list, bytes);
}

} // namespace mox::bench

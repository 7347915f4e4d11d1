// The four-lane forms of the rasteriser's per-pixel arithmetic against the one-pixel rules, on the values where
// they part most easily: halves, the ends of the byte range, infinities and NaN.
#include "ge/quad_shading.h"
#include "ge/raster_math.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace mox::test {
namespace {

#ifdef MOX_QUAD_SSE2

TEST(QuadLanes, ChannelRoundingMatchesRoundToByte) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {nan,    -inf,        -1e30f, -3e9f, -1.0f,  -0.5f,        -0.0f,  0.0f,
                            1e-30f, 0.49999997f, 0.5f,   1.5f,  127.5f, 254.49998f,   254.5f, 254.99998f,
                            255.0f, 255.5f,      3e9f,   1e30f, inf,    2147483648.0f};
    for (const float r : values) {
        for (const float a : {0.0f, 128.5f, nan}) {
            const __m128i lanes[4] = {quad_detail::round_to_bytes_unsaturated(_mm_set1_ps(r)),
                                      quad_detail::round_to_bytes_unsaturated(_mm_set1_ps(12.5f)),
                                      quad_detail::round_to_bytes_unsaturated(_mm_set1_ps(-r)),
                                      quad_detail::round_to_bytes_unsaturated(_mm_set1_ps(a))};
            alignas(16) std::uint32_t packed[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(packed),
                            quad_detail::pack_colors(lanes[0], lanes[1], lanes[2], lanes[3]));
            const std::uint32_t expected =
                round_to_byte(r) | (round_to_byte(12.5f) << 8) | (round_to_byte(-r) << 16) | (round_to_byte(a) << 24);
            for (const std::uint32_t p : packed) {
                EXPECT_EQ(p, expected) << r << ", " << a;
            }
        }
    }
}

// Every sum in every lane, each lane holding another sum, so that a lane computed from its neighbour or left alone
// is told apart.
TEST(QuadLanes, Div255MatchesTheIntegerRuleOverEverySum) {
    constexpr std::uint32_t sums = 65409; // 0 to 65408
    for (std::uint32_t x = 0; x < sums; ++x) {
        alignas(16) std::uint16_t in[8];
        for (std::uint32_t lane = 0; lane < 8; ++lane) {
            in[lane] = static_cast<std::uint16_t>((x + lane * 8179) % sums);
        }
        alignas(16) std::uint16_t out[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(out),
                        quad_detail::div255_lanes(_mm_load_si128(reinterpret_cast<const __m128i*>(in))));
        for (std::uint32_t lane = 0; lane < 8; ++lane) {
            ASSERT_EQ(out[lane], (in[lane] + 127u) / 255u) << "lane " << lane << ", sum " << in[lane];
        }
    }
}

#else

TEST(QuadLanes, ChannelRoundingMatchesRoundToByte) { GTEST_SKIP() << "no SSE2 lanes on this host"; }

#endif

} // namespace
} // namespace mox::test

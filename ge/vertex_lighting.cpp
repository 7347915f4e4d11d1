/*
 * Computes lit vertex colours on the CPU from the lighting registers. build_light_block decodes
 * the registers into a block, which then feeds one of two routes: compute_vertex_lighting lights
 * one vertex and packs the result, while fold_directional_lighting reduces the lighting of a
 * shared normal to a scale and an add. Both routes sum emission, ambient light and the terms of
 * the enabled lights under the same power rules, so a change to one needs the same change in the
 * other. Sums stay unclamped floats until they are packed.
 */
#include "ge/vertex_lighting.h"

#include "ge/vertex_math.h"

#include <array>
#include <cmath>

namespace mox {

namespace {

// i / 255 for every channel value i, the quotient exactly as the division gives it.
const std::array<float, 256> channel_fractions = [] {
    std::array<float, 256> t{};
    for (std::size_t i = 0; i < 256; ++i) {
        t[i] = static_cast<float>(i) / 255.0f;
    }
    return t;
}();

// The mask lets callers pass a shifted register word with higher bits still set.
float fraction(std::uint32_t channel) { return channel_fractions[channel & 0xFF]; }

// A 0xBBGGRR register with the given alpha, as 0-1 channels.
Rgba register_color(std::uint32_t bgr, float alpha) {
    return Rgba{fraction(bgr), fraction(bgr >> 8), fraction(bgr >> 16), alpha};
}

// The four channels of an RGBA8 colour as lanes of 0-1.
ColorLanes lanes_of(std::uint32_t c) {
    return ColorLanes{fraction(c), fraction(c >> 8), fraction(c >> 16), fraction(c >> 24)};
}

ColorLanes lanes_of(const Rgba& c) { return ColorLanes{c.r, c.g, c.b, c.a}; }

ColorLanes lanes_of(const std::array<float, 4>& a) { return ColorLanes{a[0], a[1], a[2], a[3]}; }

ColorLanes splat(float f) { return ColorLanes{f, f, f, f}; }

// x^p for the lighting's exponents: 1 when p is not positive, powf for a positive base, else the base itself.
float lighting_power(float base, float p) {
    // This test comes first, so an exponent of 0 gives 1 even for a zero or negative base. Powered
    // diffuse with power 0 therefore lights faces turned away from the light too.
    if (p <= 0.0f) {
        return 1.0f;
    }
    // A negative base comes back negative and the callers' tests against 0 drop it; pow would give
    // NaN for a fractional exponent.
    return base > 0.0f ? std::pow(base, p) : base;
}

// The specular and powered-diffuse exponent; 0 when it is negative or not finite.
float non_negative_finite(float v) { return std::isfinite(v) && v >= 0.0f ? v : 0.0f; }

std::uint32_t to_channel(float value) {
    const float scaled = value * 255.0f;
    // Written as a negation so that NaN also gives 0. The upper test runs before the conversion,
    // so infinity gives 255; a value of 0.5 scales to 127.5 and rounds to 128.
    if (!(scaled > 0.0f)) {
        return 0;
    }
    if (scaled >= 255.0f) {
        return 255;
    }
    return static_cast<std::uint32_t>(std::lround(scaled));
}

std::uint32_t pack_channels(float alpha, const ColorLanes& rgb) {
    return (to_channel(alpha) << 24) | (to_channel(rgb[2]) << 16) | (to_channel(rgb[1]) << 8) | to_channel(rgb[0]);
}

// Adds light * source per colour channel (red, green, blue) into sum.
void add_product(Rgba& sum, float factor, const Rgba& light, const Rgba& source) {
    sum.r = sum.r + factor * light.r * source.r;
    sum.g = sum.g + factor * light.g * source.g;
    sum.b = sum.b + factor * light.b * source.b;
}

void add_scaled(Rgba& sum, float factor, const Rgba& light) {
    sum.r = sum.r + factor * light.r;
    sum.g = sum.g + factor * light.g;
    sum.b = sum.b + factor * light.b;
}

// normalise(L + (0, 0, 1)), the half vector of the specular term.
Vec3 half_vector_of(const Vec3& l) { return normalized(Vec3{l.x, l.y, l.z + 1.0f}); }

} // namespace

GeLightBlock build_light_block(bool vertex_has_color, const GeRegisterFile& registers) {
    const auto& r = registers.words;
    GeLightBlock block;
    block.enabled = (r[0x17] & 1) != 0;
    // The defaults stay in place; compute_vertex_lighting then returns the colour unchanged and
    // the fold gives scale 1 and add 0.
    if (!block.enabled) {
        return block;
    }
    // Without a vertex colour the mask is 0, so each term takes its colour from the material
    // registers.
    block.material_mask = vertex_has_color ? (r[0x53] & 7) : 0;
    const float material_alpha = fraction(r[0x58]);
    block.material_ambient = register_color(r[0x55], material_alpha);
    block.material_diffuse = register_color(r[0x56], material_alpha);
    block.material_specular = register_color(r[0x57], material_alpha);
    block.material_emissive = register_color(r[0x54], material_alpha);
    block.ambient_light = register_color(r[0x5C], fraction(r[0x5D]));
    block.specular_power = non_negative_finite(register_float(registers, 0x5B));
    for (std::size_t i = 0; i < 4; ++i) {
        GeLightRecord& light = block.lights[i];
        if ((r[0x18 + i] & 1) == 0) {
            continue;
        }
        light.enabled = true;
        // A word of 0x0201 gives kind 1 and type 2, a spot light with specular. Kind 3 matches
        // neither the specular nor the powered test and so acts as kind 0.
        light.kind = r[0x5F + i] & 3;
        light.type = (r[0x5F + i] >> 8) & 3;
        light.position = register_vec3(registers, 0x63 + 3 * i);
        if (light.type == 0) {
            light.position = normalized(light.position);
            light.half_vector = half_vector_of(light.position);
        } else {
            light.attenuation = register_vec3(registers, 0x7B + 3 * i);
        }
        if (light.type >= 2) {
            light.spot_direction = normalized(register_vec3(registers, 0x6F + 3 * i));
            const float cutoff = register_float(registers, 0x8B + i);
            // A negative cutoff is kept, since it is compared with a cosine: below 0 the cone
            // opens wider than 90 degrees from its axis.
            light.spot_cutoff = std::isfinite(cutoff) ? cutoff : 0.0f;
            light.spot_exponent = non_negative_finite(register_float(registers, 0x87 + i));
        }
        light.ambient = register_color(r[0x8F + 3 * i], 1.0f);
        light.diffuse = register_color(r[0x90 + 3 * i], 1.0f);
        light.specular = register_color(r[0x91 + 3 * i], 1.0f);
    }
    // Stays true with no light enabled as well; the short path then adds emission and ambient
    // light alone.
    block.directional_only = true;
    for (std::size_t i = 0; i < 4; ++i) {
        const GeLightRecord& light = block.lights[i];
        if (light.enabled && light.type != 0) {
            block.directional_only = false;
        } else if (light.enabled) {
            block.direction_x[i] = light.position.x;
            block.direction_y[i] = light.position.y;
            block.direction_z[i] = light.position.z;
            block.half_x[i] = light.half_vector.x;
            block.half_y[i] = light.half_vector.y;
            block.half_z[i] = light.half_vector.z;
        }
    }
    return block;
}

std::uint32_t compute_vertex_lighting(std::uint32_t color, const Vec3& position, Vec3& normal,
                                      const GeLightBlock& block, bool normal_is_unit) {
    if (!block.enabled) {
        return color;
    }
    const std::uint32_t mask = block.material_mask;
    const ColorLanes vertex = mask != 0 ? lanes_of(color) : ColorLanes{};
    const ColorLanes ambient_source = (mask & 1) != 0 ? vertex : lanes_of(block.material_ambient);
    // Alpha follows the ambient bit: with mask 1, vertex alpha 0x80 and ambient-light alpha 0xFF
    // the result is 0x80. The lights never change it.
    const float alpha_source = (mask & 1) != 0 ? vertex[3] : block.material_ambient.a;
    const ColorLanes diffuse_source = (mask & 2) != 0 ? vertex : lanes_of(block.material_diffuse);
    const ColorLanes specular_source = (mask & 4) != 0 ? vertex : lanes_of(block.material_specular);
    if (!normal_is_unit) {
        // Written back through the reference, so the caller is left with the unit normal and can
        // pass normal_is_unit when reusing it.
        normal = normalized(normal);
    }

    // Red, green and blue in lanes 0-2; lane 3 is carried along and never read.
    ColorLanes sum = lanes_of(block.material_emissive) + lanes_of(block.ambient_light) * ambient_source;
    const float alpha = alpha_source * block.ambient_light.a;

    if (block.directional_only) {
        // att is 1 for every light, so att x c is c; N . L and N . H of the four lights come in one set of lanes.
        const ColorLanes n_dot_l = splat(normal.x) * lanes_of(block.direction_x) +
                                   splat(normal.y) * lanes_of(block.direction_y) +
                                   splat(normal.z) * lanes_of(block.direction_z);
        const ColorLanes n_dot_h = splat(normal.x) * lanes_of(block.half_x) + splat(normal.y) * lanes_of(block.half_y) +
                                   splat(normal.z) * lanes_of(block.half_z);
        // The powers first, so that the sums below run without calls between them.
        float n[4], g[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const GeLightRecord& light = block.lights[i];
            n[i] = n_dot_l[i];
            if (light.enabled && light.kind == 2) {
                n[i] = lighting_power(n[i], block.specular_power);
            }
            g[i] = 0.0f;
            // n is the plain N . L here, since kind 1 skips the power above. At exactly 0 the
            // light still gives specular, though no diffuse.
            if (light.enabled && light.kind == 1 && n[i] >= 0.0f) {
                g[i] = lighting_power(n_dot_h[i], block.specular_power);
            }
        }
        for (std::size_t i = 0; i < 4; ++i) {
            const GeLightRecord& light = block.lights[i];
            if (!light.enabled) {
                continue;
            }
            sum = sum + lanes_of(light.ambient) * ambient_source;
            if (n[i] > 0.0f) {
                sum = sum + splat(n[i]) * lanes_of(light.diffuse) * diffuse_source;
            }
            if (g[i] > 0.0f) {
                sum = sum + splat(g[i]) * lanes_of(light.specular) * specular_source;
            }
        }
        return pack_channels(alpha, sum);
    }

    for (const GeLightRecord& light : block.lights) {
        if (!light.enabled) {
            continue;
        }
        Vec3 l = light.position;
        float att = 1.0f;
        if (light.type != 0) {
            const Vec3 d{light.position.x - position.x, light.position.y - position.y, light.position.z - position.z};
            l = normalized(d);
            const float sq = dot(d, d);
            // A squared distance that is 0, overflows or is NaN counts as distance 0, which leaves
            // the constant term to set the attenuation.
            const float dist = std::isfinite(sq) && sq > 0.0f ? std::sqrt(sq) : 0.0f;
            // With attenuation (1, 0, 0.25) and distance 2, den is 1 + 0 + 1 = 2 and att is 0.5. A
            // den that is zero, negative or NaN gives 0, and a positive one below 1 is capped at
            // att 1.
            const float den = light.attenuation.x + light.attenuation.y * dist + light.attenuation.z * (dist * dist);
            att = den > 0.0f ? 1.0f / den : 0.0f;
            att = att < 0.0f ? 0.0f : (att > 1.0f ? 1.0f : att);
        }
        if (light.type >= 2) {
            float s = dot(light.spot_direction, l);
            if (!std::isfinite(s)) {
                s = 0.0f;
            }
            float f = 0.0f;
            if (s >= light.spot_cutoff) {
                f = lighting_power(s, light.spot_exponent);
                // With a negative cutoff s can be negative inside the cone, and lighting_power may
                // hand it back as it is; this keeps the light from subtracting.
                f = f > 0.0f ? f : 0.0f;
            }
            // The spot factor joins att, so it dims the ambient term along with diffuse and
            // specular; outside the cone the light adds nothing.
            att = att * f;
        }
        sum = sum + splat(att) * lanes_of(light.ambient) * ambient_source;
        float n = dot(normal, l);
        if (light.kind == 2) {
            n = lighting_power(n, block.specular_power);
        }
        if (n > 0.0f) {
            sum = sum + splat(att * n) * lanes_of(light.diffuse) * diffuse_source;
        }
        // NaN fails this test too. An n of exactly 0 goes on to the specular term, as in the
        // directional path.
        if (!(n >= 0.0f)) {
            continue;
        }
        if (light.kind == 1) {
            // For point and spot lights l changes with the vertex, so the half vector has to be
            // made here.
            const Vec3 h = light.type == 0 ? light.half_vector : half_vector_of(l);
            const float g = lighting_power(dot(normal, h), block.specular_power);
            if (g > 0.0f) {
                sum = sum + splat(att * g) * lanes_of(light.specular) * specular_source;
            }
        }
    }
    return pack_channels(alpha, sum);
}

bool fold_directional_lighting(const GeLightBlock& block, Vec3& normal, Rgba& scale, Rgba& add) {
    scale = Rgba{};
    add = Rgba{block.material_emissive.r, block.material_emissive.g, block.material_emissive.b, 0.0f};
    if (!block.enabled) {
        scale = Rgba{1, 1, 1, 1};
        add = Rgba{};
        return true;
    }
    for (const GeLightRecord& light : block.lights) {
        if (light.enabled && light.type != 0) {
            // scale and add hold just their starting values at this point, and normal is
            // untouched, so the caller must not use the outputs.
            return false;
        }
    }
    normal = normalized(normal);
    const std::uint32_t mask = block.material_mask;
    // Each term goes into the scale when its material colour comes from the vertex, else into the add.
    const auto term = [&](std::uint32_t bit, float factor, const Rgba& light, const Rgba& material) {
        if ((mask & bit) != 0) {
            // The material is left out, as the vertex colour takes its place when the scale is
            // applied.
            add_scaled(scale, factor, light);
        } else {
            add_product(add, factor, light, material);
        }
    };
    term(1, 1.0f, block.ambient_light, block.material_ambient);
    if ((mask & 1) != 0) {
        scale.a = block.ambient_light.a;
    } else {
        add.a = block.material_ambient.a * block.ambient_light.a;
    }
    for (const GeLightRecord& light : block.lights) {
        if (!light.enabled) {
            continue;
        }
        term(1, 1.0f, light.ambient, block.material_ambient);
        float n = dot(normal, light.position);
        if (light.kind == 2) {
            n = lighting_power(n, block.specular_power);
        }
        if (n > 0.0f) {
            term(2, n, light.diffuse, block.material_diffuse);
        }
        if (!(n >= 0.0f)) {
            continue;
        }
        if (light.kind == 1) {
            const float g = lighting_power(dot(normal, light.half_vector), block.specular_power);
            if (g > 0.0f) {
                term(4, g, light.specular, block.material_specular);
            }
        }
    }
    // Nothing is clamped: with mask bit 2 set, two white lights facing the normal give a diffuse
    // scale of 2. The clamp belongs after colour x scale + add, just as pack_channels clamps the
    // finished sum.
    return true;
}

} // namespace mox

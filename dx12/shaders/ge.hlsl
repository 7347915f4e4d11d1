// GE draws: two vertex shaders (the 36-byte GPU vertex and the game's packed 10-byte vertex) and the pixel shader
// that reproduces the GE's texture functions, fog, alpha test and framebuffer quantisation.

Texture2D<float4> SourceTexture : register(t0, space0);
SamplerState SourceSampler : register(s0, space0);

cbuffer DrawTransform : register(b0, space0)
{
    float4 TransformRow0;
    float4 TransformRow1;
    float4 TransformRow2;
    float4 TransformRow3;
    float4 ModelToViewZ;
    float4 UvScaleOffset;
    float4 FogParameters;
    uint4 TransformControl;
    float4 VertexColorMul;
    float4 VertexColorAdd;
};

cbuffer DrawPixelState : register(b1, space0)
{
    uint AlphaControlPacked;
    uint TextureControlPacked;
    uint TextureEnvPacked;
    uint FogControlPacked;
    uint FramebufferFormat;
    float3 Reserved0;
    float Reserved1;
    float3 Reserved2;
    float Reserved3;
    float3 Reserved4;
    float Reserved5;
    float Reserved6;
    float Reserved7;
    float Reserved8;
    float Reserved9;
};

struct VSInput
{
    float4 position : POSITION0;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
    float q : TEXCOORD1;
    float fog : FOG0;
};

struct PackedVSInput
{
    uint2 uv : TEXCOORD2;
    uint color : COLOR1;
    int x : POSITION1;
    int y : POSITION3;
    int z : POSITION2;
};

struct PSInput
{
    float4 position : SV_POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
    float q : TEXCOORD1;
    float fog : FOG0;
};

// The model-to-clip transform with the optional depth clamp, the texture-coordinate scale and offset, and the fog
// factor.
void gpu_transform(float4 p, float2 uv_in, out float4 position, out float2 uv, out float fog)
{
    float w = dot(TransformRow3, p);
    if (abs(w) < 1e-12f)
    {
        w = 1.0f;
    }
    float z = dot(TransformRow2, p);
    if (TransformControl.y == 0u)
    {
        z = min(max(z, 0.0f), w);
    }
    position = float4(dot(TransformRow0, p), dot(TransformRow1, p), z, w);
    uv = uv_in * UvScaleOffset.xy + UvScaleOffset.zw;
    fog = saturate((dot(ModelToViewZ, p) + FogParameters.x) * FogParameters.y);
}

// The per-draw colour multiply-add, truncated to 8 bits per channel as the software path does.
float4 vertex_color(float4 color)
{
    if (TransformControl.z != 0u)
    {
        return floor(saturate(color * VertexColorMul + VertexColorAdd) * 255.0f) / 255.0f;
    }
    return color;
}

PSInput VSMain(VSInput input)
{
    PSInput output;
    output.position = input.position;
    output.uv = input.uv;
    output.fog = input.fog;
    if (TransformControl.x == 1u)
    {
        gpu_transform(input.position, input.uv, output.position, output.uv, output.fog);
    }
    else if (TransformControl.x == 2u)
    {
        float4 p = input.position;
        float w = p.w;
        if (abs(w) < 1e-12f)
        {
            w = 1.0f;
        }
        output.position = float4((p.x * UvScaleOffset.x - 1.0f) * w, (1.0f - p.y * UvScaleOffset.y) * w,
                                 saturate(p.z * UvScaleOffset.z) * w, w);
    }
    output.color = vertex_color(input.color);
    output.q = input.q;
    return output;
}

float expand5(uint v)
{
    return (float)((v << 3) | (v >> 2)) / 255.0f;
}

PSInput VSMainPacked0115(PackedVSInput input)
{
    PSInput output;
    float4 p = float4(float3((float)input.x, (float)input.y, (float)input.z) / 32768.0f, 1.0f);
    gpu_transform(p, float2(input.uv) / 128.0f, output.position, output.uv, output.fog);
    uint c = input.color;
    float4 color = float4(expand5(c & 31u), expand5((c >> 5) & 31u), expand5((c >> 10) & 31u),
                          ((c >> 15) & 1u) != 0u ? 1.0f : 0.0f);
    output.color = vertex_color(color);
    output.q = 1.0f;
    return output;
}

uint byte_of(uint word, uint index)
{
    return (word >> (index * 8u)) & 0xFFu;
}

float3 rgb_of(uint word)
{
    return float3((float)byte_of(word, 0u), (float)byte_of(word, 1u), (float)byte_of(word, 2u)) / 255.0f;
}

bool compare_by_function(uint test_function, uint a, uint b)
{
    if (test_function == 1u)
    {
        return true;
    }
    if (test_function == 2u)
    {
        return a == b;
    }
    if (test_function == 3u)
    {
        return a != b;
    }
    if (test_function == 4u)
    {
        return a < b;
    }
    if (test_function == 5u)
    {
        return a <= b;
    }
    if (test_function == 6u)
    {
        return a > b;
    }
    if (test_function == 7u)
    {
        return a >= b;
    }
    return false;
}

float quantise(float v, float levels)
{
    return floor(saturate(v) * levels + 0.5f) / levels;
}

float4 PSMain(PSInput input) : SV_Target
{
    float4 color = saturate(input.color);

    // Sampled outside the branch, as a gradient operation must be; an untextured draw binds the null view.
    float q = abs(input.q) < 1e-20f ? 1.0f : input.q;
    float4 t = SourceTexture.Sample(SourceSampler, input.uv / q);

    if (byte_of(TextureControlPacked, 3u) != 0u)
    {
        uint texture_function = byte_of(TextureControlPacked, 0u);
        bool texture_alpha = byte_of(TextureControlPacked, 1u) != 0u;
        float modulated_alpha = texture_alpha ? color.a * t.a : color.a;
        if (texture_function == 0u)
        {
            color = float4(color.rgb * t.rgb, modulated_alpha);
        }
        else if (texture_function == 1u)
        {
            color = float4(lerp(color.rgb, t.rgb, texture_alpha ? t.a : 1.0f), color.a);
        }
        else if (texture_function == 2u)
        {
            color = float4(lerp(color.rgb, rgb_of(TextureEnvPacked), t.rgb), modulated_alpha);
        }
        else if (texture_function == 3u)
        {
            color = float4(t.rgb, texture_alpha ? t.a : color.a);
        }
        else if (texture_function == 4u)
        {
            color = float4(saturate(color.rgb + t.rgb), modulated_alpha);
        }
        if (byte_of(TextureControlPacked, 2u) != 0u)
        {
            color.rgb = saturate(color.rgb * 2.0f);
        }
    }

    if (byte_of(FogControlPacked, 3u) != 0u)
    {
        color.rgb = lerp(rgb_of(FogControlPacked), color.rgb, saturate(input.fog));
    }

    if (byte_of(AlphaControlPacked, 0u) != 0u)
    {
        uint a = (uint)floor(saturate(color.a) * 255.0f + 0.5f);
        uint mask = byte_of(AlphaControlPacked, 3u);
        if (!compare_by_function(byte_of(AlphaControlPacked, 1u), a & mask, byte_of(AlphaControlPacked, 2u) & mask))
        {
            discard;
        }
    }

    color = saturate(color);
    // 565 and 5551 keep the fragment's alpha: the blend reads it as its source factor.
    uint format = FramebufferFormat & 3u;
    if (format == 0u)
    {
        color = float4(quantise(color.r, 31.0f), quantise(color.g, 63.0f), quantise(color.b, 31.0f), color.a);
    }
    else if (format == 1u)
    {
        color = float4(quantise(color.r, 31.0f), quantise(color.g, 31.0f), quantise(color.b, 31.0f), color.a);
    }
    else if (format == 2u)
    {
        color = float4(quantise(color.r, 15.0f), quantise(color.g, 15.0f), quantise(color.b, 15.0f),
                       quantise(color.a, 15.0f));
    }
    return color;
}

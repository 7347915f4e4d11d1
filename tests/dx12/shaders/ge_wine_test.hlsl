// Test stand-in for the GE source, simple enough for Wine's compiler at vs_5_0 and ps_5_0: the same entry points,
// inputs, outputs and registers. VSMain maps a pre-transformed vertex (TransformControl.x 2) from screen pixels to clip
// space by UvScaleOffset as the renderer's shader does (without its depth clamp) and passes every other vertex through
// in clip space; VSMainPacked0115 scales the packed
// position and uv and draws white; PSMain returns the colour, times the texel when the texture flag (byte 3 of
// TextureControlPacked) is 1.

Texture2D<float4> SourceTexture : register(t0);
SamplerState SourceSampler : register(s0);

cbuffer DrawTransform : register(b0)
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

cbuffer DrawPixelState : register(b1)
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

PSInput VSMain(VSInput input)
{
    PSInput output;
    float screen = (float)(TransformControl.x >> 1);
    float4 p = input.position;
    float4 mapped = float4((p.x * UvScaleOffset.x - 1.0f) * p.w, (1.0f - p.y * UvScaleOffset.y) * p.w,
                           p.z * UvScaleOffset.z * p.w, p.w);
    output.position = mapped * screen + p * (1.0f - screen);
    output.color = input.color;
    output.uv = input.uv;
    output.q = input.q;
    output.fog = input.fog;
    return output;
}

PSInput VSMainPacked0115(PackedVSInput input)
{
    PSInput output;
    output.position = float4((float)input.x / 32768.0f, (float)input.y / 32768.0f, (float)input.z / 32768.0f, 1.0f);
    output.color = float4(1.0f, 1.0f, 1.0f, 1.0f);
    output.uv = float2((float)input.uv.x / 128.0f, (float)input.uv.y / 128.0f);
    output.q = 1.0f;
    output.fog = 1.0f;
    return output;
}

float4 PSMain(PSInput input) : SV_Target
{
    float4 texel = SourceTexture.Sample(SourceSampler, input.uv);
    float textured = (float)(TextureControlPacked >> 24);
    return input.color * (texel * textured + (1.0f - textured));
}

// The present pass: the display target scaled into the back buffer, and the overlay quads drawn over it.

Texture2D<float4> PresentTexture0 : register(t0, space0);
Texture2D<float4> PresentTexture1 : register(t1, space0);
SamplerState PresentSampler : register(s0, space0);

struct PresentVSOutput
{
    float4 position : SV_POSITION;
    float2 uv : TEXCOORD0;
};

struct OverlayVSInput
{
    float2 position : POSITION;
    float2 uv : TEXCOORD0;
};

// One triangle that covers the whole target, from the vertex index alone.
PresentVSOutput PresentVS(uint vertex_id : SV_VertexID)
{
    PresentVSOutput output;
    output.position = float4(3.0f, -1.0f, 0.0f, 1.0f);
    output.uv = float2(2.0f, 1.0f);
    if (vertex_id == 0u)
    {
        output.position = float4(-1.0f, -1.0f, 0.0f, 1.0f);
        output.uv = float2(0.0f, 1.0f);
    }
    else if (vertex_id == 1u)
    {
        output.position = float4(-1.0f, 3.0f, 0.0f, 1.0f);
        output.uv = float2(0.0f, -1.0f);
    }
    return output;
}

// Minification without aliasing: the mean of up to 4 x 4 taps spread over the pixel's footprint in the image.
float4 PresentPS(PresentVSOutput input) : SV_Target
{
    uint width;
    uint height;
    PresentTexture0.GetDimensions(width, height);
    float2 extent = fwidth(input.uv);
    float2 footprint = extent * float2((float)width, (float)height);
    if (footprint.x <= 1.0f && footprint.y <= 1.0f)
    {
        return PresentTexture0.SampleLevel(PresentSampler, input.uv, 0.0f);
    }
    float2 taps = clamp(ceil(footprint), 1.0f, 4.0f);
    float2 tap_step = extent / taps;
    float2 first = input.uv - extent * 0.5f + tap_step * 0.5f;
    int columns = (int)taps.x;
    int rows = (int)taps.y;
    float4 sum = float4(0.0f, 0.0f, 0.0f, 0.0f);
    for (int row = 0; row < rows; ++row)
    {
        for (int column = 0; column < columns; ++column)
        {
            sum += PresentTexture0.SampleLevel(PresentSampler, first + tap_step * float2((float)column, (float)row),
                                               0.0f);
        }
    }
    return sum / (taps.x * taps.y);
}

PresentVSOutput OverlayVS(OverlayVSInput input)
{
    PresentVSOutput output;
    output.position = float4(input.position, 0.0f, 1.0f);
    output.uv = input.uv;
    return output;
}

float4 OverlayPS(PresentVSOutput input) : SV_Target
{
    return PresentTexture0.SampleLevel(PresentSampler, input.uv, 0.0f);
}

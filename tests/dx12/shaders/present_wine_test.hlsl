// Test stand-in for the present source, simple enough for Wine's compiler at vs_5_0 and ps_5_0: the same entry
// points, inputs, outputs and registers. PresentVS builds the same screen-covering triangle; both pixel shaders
// return one sample of PresentTexture0.

Texture2D<float4> PresentTexture0 : register(t0);
Texture2D<float4> PresentTexture1 : register(t1);
SamplerState PresentSampler : register(s0);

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

// Vertex 0 at (-1, -1), 1 at (-1, 3), 2 at (3, -1); uv maps the clip square onto the image, v pointing down.
PresentVSOutput PresentVS(uint vertex_id : SV_VertexID)
{
    PresentVSOutput output;
    float x = -1.0f + 4.0f * (float)(vertex_id >> 1);
    float y = -1.0f + 4.0f * (float)(vertex_id & 1);
    output.position = float4(x, y, 0.0f, 1.0f);
    output.uv = float2((x + 1.0f) * 0.5f, (1.0f - y) * 0.5f);
    return output;
}

float4 PresentPS(PresentVSOutput input) : SV_Target
{
    return PresentTexture0.Sample(PresentSampler, input.uv);
}

PresentVSOutput OverlayVS(OverlayVSInput input)
{
    PresentVSOutput output;
    output.position = float4(input.position.x, input.position.y, 0.0f, 1.0f);
    output.uv = input.uv;
    return output;
}

float4 OverlayPS(PresentVSOutput input) : SV_Target
{
    return PresentTexture0.Sample(PresentSampler, input.uv);
}

/*
 * Builds the picture in two stages: constant textures, palette and cube geometry are written once,
 * then each frame gets a fresh run of GE command words plus the few vertices that change. The
 * list-building helpers take the current write position and return the next one, so the order of
 * calls is the order in which the GE sees the state. That state persists from step to step: the
 * clear switches off blending and tests that the cube needs off, and the cube switches off
 * lighting and depth testing again before the sprites. The tables kept here are constant, so a
 * frame depends only on the arguments passed in.
 */
#include "demo_scene.h"

#include <ge_commands.h>

#define PI 3.14159265f
#define TWO_PI 6.28318531f
#define HALF_PI 1.57079633f

/* Through-mode vertex types: bit 23 through, bits 7-8 position (2 = 16-bit), bits 2-4 colour (7 = 8888), bits 0-1
   texture coordinates (2 = 16-bit). Transform mode: float texture coordinates, normal and position, 16-bit indices. */
#define VERTEX_THROUGH_COLOUR 0x80011Cu
#define VERTEX_THROUGH_TEXTURED 0x80011Eu
/* Bits 0-1, 5-6 and 7-8 are all 3 (float texture coordinates, normal, position) and bits 11-12 are
   2 (16-bit indices). The colour bits are 0, so the cube's colour comes from the material set in
   put_lighting. */
#define VERTEX_CUBE 0x0011E3u

#define TEXTURE_8888 3u
#define TEXTURE_CLUT4 4u
#define CLUT_8888 3u
#define DEPTH_LESS 4u
#define ALPHA_GREATER 6u
#define BLEND_SOURCE_ALPHA 2u
#define BLEND_ONE_MINUS_SOURCE_ALPHA 3u
#define CLEAR_ALL 0x701u /* clear mode, with the colour, alpha and depth written */

/* A cube corner lies at most 1.73 from the centre, so at any angle the cube stays between about
   2.5 and 5.9 from the eye, well inside the near and far planes. */
#define CUBE_DISTANCE 4.2f
#define NEAR_PLANE 1.0f
#define FAR_PLANE 20.0f

#define GLYPH_SCALE 2
/* Six texels at double size, though a sprite is 16 pixels wide, so neighbours overlap by two
   texels. Ink uses columns 1-5 and shadow reaches column 6, so the shared columns never hold drawn
   texels of both glyphs. */
#define GLYPH_ADVANCE 12
#define TITLE_COLOUR 0xFFFFFFFFu
#define COUNTER_COLOUR 0xFFFFE0A0u
#define CURSOR_COLOUR 0xFF20E0FFu

/* The glyphs of the font, in cell order: 5 x 7 pixels, a row per byte, bit 4 the leftmost pixel. */
static const char glyph_names[] = "0123456789AEFIMNORTVX";
/* Entry i belongs to character i of glyph_names, so a new glyph must go into both at the same
   place. The font texture has room for 32 cells. */
static const unsigned char glyph_rows[][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, /* 0 */
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, /* 1 */
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, /* 2 */
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, /* 3 */
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, /* 4 */
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, /* 5 */
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, /* 6 */
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, /* 7 */
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, /* 8 */
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, /* 9 */
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, /* A */
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, /* E */
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, /* F */
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, /* I */
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, /* M */
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, /* N */
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, /* O */
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, /* R */
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, /* T */
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, /* V */
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, /* X */
};
/* Counted from the rows, because the name string also holds a terminating zero. */
#define GLYPH_COUNT ((int)(sizeof glyph_rows / sizeof glyph_rows[0]))
#define GLYPHS_PER_ROW (DEMO_FONT_WIDTH / 8)

/* CLUT indices of the font: background, glyph, shadow. */
#define FONT_CLEAR 0
#define FONT_INK 1
#define FONT_SHADOW 2

static int glyph_cell(char c) {
    for (int i = 0; i < GLYPH_COUNT; ++i) {
        if (glyph_names[i] == c)
            return i;
    }
    /* A character without a glyph falls back to cell 0 and is drawn as the digit 0, so the result
       is a valid cell for any input. */
    return 0;
}

/* Two texels share a byte, the even x in the low half. Only the addressed half changes, and index
   must fit in 4 bits. For example (3, 1) is the high half of byte 64 + 1 = 65. */
static void set_font_texel(unsigned char* texels, int x, int y, unsigned int index) {
    unsigned char* byte = texels + y * (DEMO_FONT_WIDTH / 2) + x / 2;
    if (x & 1)
        *byte = (unsigned char)((*byte & 0x0F) | index << 4);
    else
        *byte = (unsigned char)((*byte & 0xF0) | index);
}

static unsigned int font_texel(const unsigned char* texels, int x, int y) {
    const unsigned char byte = texels[y * (DEMO_FONT_WIDTH / 2) + x / 2];
    return x & 1 ? byte >> 4 : byte & 0x0Fu;
}

/* Each glyph at (1, 0) in its 8 x 8 cell, with a shadow one texel down and right. */
static void make_font(unsigned char* texels, unsigned int* clut) {
    /* Both later passes need this: set_font_texel keeps the other half of each byte, and the
       shadow pass looks for FONT_CLEAR. It also leaves the unused cells transparent. */
    for (unsigned int i = 0; i < DEMO_FONT_WIDTH / 2 * DEMO_FONT_HEIGHT; ++i)
        texels[i] = 0;
    for (int g = 0; g < GLYPH_COUNT; ++g) {
        /* Glyph 20, the X, lands in column 4 of the second row of cells, at texel (32, 8). */
        const int cell_x = g % GLYPHS_PER_ROW * 8, cell_y = g / GLYPHS_PER_ROW * 8;
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                if (glyph_rows[g][row] & (0x10 >> col))
                    set_font_texel(texels, cell_x + 1 + col, cell_y + row, FONT_INK);
            }
        }
        /* The shadow needs the complete ink of the cell, hence a second pass. It only fills clear
           texels, so ink stays on top, and only ink casts it, so a shadow never spreads from
           another shadow. The lower bounds on row and col keep the look-back inside the cell. */
        for (int row = 7; row >= 0; --row) {
            for (int col = 7; col >= 1; --col) {
                const int x = cell_x + col, y = cell_y + row;
                if (row >= 1 && font_texel(texels, x, y) == FONT_CLEAR && font_texel(texels, x - 1, y - 1) == FONT_INK)
                    set_font_texel(texels, x, y, FONT_SHADOW);
            }
        }
    }
    for (int i = 0; i < 16; ++i)
        clut[i] = 0;
    /* White, so that modulation gives the glyph exactly the vertex colour. The shadow is nearly
       black and stays dark under any text colour, while its alpha of 0xA0 lets the picture show
       through. */
    clut[FONT_INK] = 0xFFFFFFFFu;
    clut[FONT_SHADOW] = 0xA0100808u;
}

/* A checkerboard of 4 x 4 squares inside a dark border, 0xAABBGGRR. */
static void make_cube_texture(unsigned int* texels) {
    const int n = DEMO_CUBE_TEXTURE_SIZE;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            /* The squares alternate with bit 2 of x and y: (5, 2) gives 1 ^ 0 = 1, the orange one.
               The border test afterwards overrides the outermost texels. */
            unsigned int c = ((x >> 2) ^ (y >> 2)) & 1 ? 0xFF2080F0u : 0xFFC0E8F8u;
            if (x == 0 || y == 0 || x == n - 1 || y == n - 1)
                c = 0xFF103060u;
            texels[y * n + x] = c;
        }
    }
}

/* Faces by normal, with the two axes across them (tangent x bitangent = normal, so every face winds the same way). */
static const signed char face_axes[6][9] = {
    {0, 0, 1, 1, 0, 0, 0, 1, 0},  {0, 0, -1, -1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, -1, 0, 1, 0},
    {-1, 0, 0, 0, 0, 1, 0, 1, 0}, {0, 1, 0, 1, 0, 0, 0, 0, -1},  {0, -1, 0, 1, 0, 0, 0, 0, 1},
};

/* Each face has four vertices of its own, since a corner shared by three faces needs a different
   normal and texture coordinate in each. That makes 24 vertices and 36 indices. */
static void make_cube(DemoCubeVertex* vertices, unsigned short* indices) {
    static const signed char corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int f = 0; f < 6; ++f) {
        const signed char* a = face_axes[f];
        for (int k = 0; k < 4; ++k) {
            DemoCubeVertex* v = &vertices[f * 4 + k];
            const float t = (float)corners[k][0], b = (float)corners[k][1];
            v->u = (t + 1.0f) * 0.5f;
            /* Flipped, because texture rows run downwards while the bitangent points up the face:
               b = 1 gets v = 0. */
            v->v = (1.0f - b) * 0.5f;
            v->nx = (float)a[0];
            v->ny = (float)a[1];
            v->nz = (float)a[2];
            /* The normal reaches the face's centre and the two axes step to the corner, giving a
               cube with edges of 2 around the origin. On face 0, corner 1 (t = 1, b = -1) becomes
               (1, -1, 1). */
            v->x = (float)a[0] + t * (float)a[3] + b * (float)a[6];
            v->y = (float)a[1] + t * (float)a[4] + b * (float)a[7];
            v->z = (float)a[2] + t * (float)a[5] + b * (float)a[8];
        }
        static const unsigned short order[6] = {0, 1, 2, 0, 2, 3};
        /* Two triangles per face, sharing the diagonal from corner 0 to corner 2. Face 2 starts at
           vertex 8 and gets 8, 9, 10, 8, 10, 11. */
        for (int i = 0; i < 6; ++i)
            indices[f * 6 + i] = (unsigned short)(f * 4 + order[i]);
    }
}

/* The three parts fill separate fields, so their order is free. demo_scene_list never reads this
   block, only computes addresses in it, so it has to be filled by the time the GE draws a list. */
void demo_scene_init(DemoSceneData* data) {
    make_cube_texture(data->cube_texture);
    make_font(data->font_texture, data->font_clut);
    make_cube(data->cube, data->cube_indices);
}

/* Sine by its Taylor series on [-pi/2, pi/2], after folding the angle into that range. */
static float sine(float x) {
    /* One pass per full turn, so the work grows with the angle: at frame 1000 the y angle is 31
       radians and takes five passes, ending near -0.42. */
    while (x > PI)
        x -= TWO_PI;
    while (x < -PI)
        x += TWO_PI;
    /* Uses sin(pi - x) = sin(x): 2.5 becomes about 0.64. The short series below is only accurate
       near zero, so it relies on this fold. */
    if (x > HALF_PI)
        x = PI - x;
    else if (x < -HALF_PI)
        x = -PI - x;
    const float x2 = x * x;
    /* The nested form of x - x^3/6 + x^5/120 - x^7/5040 + x^9/362880; the divisors are 2*3, 4*5,
       6*7 and 8*9. At the ends of the range the first dropped term is about 0.000004. */
    return x * (1.0f - x2 * (1.0f / 6.0f) *
                           (1.0f - x2 * (1.0f / 20.0f) * (1.0f - x2 * (1.0f / 42.0f) * (1.0f - x2 * (1.0f / 72.0f)))));
}

static float cosine(float x) { return sine(x + HALF_PI); }

/* A 4 x 3 matrix: four columns of three, the translation last. The world turns the cube about x, then about y. */
static void world_matrix(float* m, unsigned int frame) {
    /* Radians per frame: a full turn takes about 203 frames about y and 331 about x. Frame 0 gives
       the identity matrix. */
    const float ay = (float)frame * 0.031f, ax = (float)frame * 0.019f;
    const float sy = sine(ay), cy = cosine(ay), sx = sine(ax), cx = cosine(ax);
    m[0] = cy, m[1] = 0.0f, m[2] = -sy;
    m[3] = sy * sx, m[4] = cx, m[5] = cy * sx;
    m[6] = sy * cx, m[7] = -sx, m[8] = cy * cx;
    m[9] = 0.0f, m[10] = 0.0f, m[11] = 0.0f;
}

/* No rotation, only a shift along z: the eye sits at the origin looking down -z, with the cube's
   centre in front of it. */
static const float view_matrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -CUBE_DISTANCE};

/* A perspective projection with a vertical field of view of 60 degrees, by columns; eye z maps to -1 at the near
   plane and 1 at the far one, and w = -z. */
static void projection_matrix(float* p) {
    const float f = 1.7320508f; /* 1 / tan(30 degrees) */
    const float aspect = (float)DEMO_SCREEN_WIDTH / (float)DEMO_SCREEN_HEIGHT;
    for (int i = 0; i < 16; ++i)
        p[i] = 0.0f;
    p[0] = f / aspect;
    p[5] = f;
    /* With the planes at 1 and 20 this is -21/19, and p[14] is -40/19. For z = -1 the sum is -1
       with w = 1, for z = -20 it is 20 with w = 20, so depth runs from -1 to 1 after the divide. */
    p[10] = (FAR_PLANE + NEAR_PLANE) / (NEAR_PLANE - FAR_PLANE);
    p[11] = -1.0f;
    p[14] = 2.0f * FAR_PLANE * NEAR_PLANE / (NEAR_PLANE - FAR_PLANE);
}

static unsigned int* put(unsigned int* w, unsigned int cmd, unsigned int param) {
    return ge_put(w, GE_WORD(cmd, param));
}

/* Commands that take a guest address: the BASE word for bits 24-27, then the command with the low 24 bits. */
static unsigned int* put_address(unsigned int* w, unsigned int cmd, unsigned int address) {
    /* BASE has to come first, as the command that follows combines with it. For 0x08A01230 it
       supplies the 8, and the command carries 0xA01230. */
    w = ge_put(w, GE_BASE_OF(address));
    return put(w, cmd, address & 0xFFFFFFu);
}

/* Texture level 0 at address, with its buffer width in texels and its size as powers of two. */
static unsigned int* put_texture(unsigned int* w, unsigned int format, unsigned int address, unsigned int buffer_width,
                                 unsigned int log2_width, unsigned int log2_height) {
    w = put(w, GE_CMD_TEXFORMAT, format);
    /* The low four bits are dropped, so a texture must start on a multiple of 16. The alignment of
       DemoSceneData and the sizes of its leading fields ensure this; keep it so when reordering
       them. */
    w = put(w, GE_CMD_TEXADDR0, address & 0xFFFFF0u);
    /* Address bits 24-27 travel in bits 16-19 here instead of in a BASE word: 0x08A01000 with a
       width of 128 gives 0x080080. */
    w = put(w, GE_CMD_TEXBUFWIDTH0, (address >> 8 & 0x0F0000u) | buffer_width);
    w = put(w, GE_CMD_TEXSIZE0, log2_height << 8 | log2_width);
    /* The cube and the font use different textures in the same frame, so texels cached from the
       previous one must be discarded. */
    return put(w, GE_CMD_TEXFLUSH, 0);
}

static unsigned int* put_frame_state(unsigned int* w, unsigned int frame_buffer) {
    w = put(w, GE_CMD_FRAMEBUFPTR, frame_buffer);
    w = put(w, GE_CMD_FRAMEBUFWIDTH, DEMO_BUFFER_WIDTH);
    w = put(w, GE_CMD_FRAMEBUFPIXFORMAT, 3); /* 8888 */
    w = put(w, GE_CMD_ZBUFPTR, DEMO_DEPTH_BUFFER);
    w = put(w, GE_CMD_ZBUFWIDTH, DEMO_BUFFER_WIDTH);
    /* The corner is inclusive, hence the - 1: (479, 271), with y in the upper ten bits. */
    const unsigned int far_corner = (DEMO_SCREEN_HEIGHT - 1) << 10 | (DEMO_SCREEN_WIDTH - 1);
    w = put(w, GE_CMD_SCISSOR1, 0);
    w = put(w, GE_CMD_SCISSOR2, far_corner);
    w = put(w, GE_CMD_REGION1, 0);
    w = put(w, GE_CMD_REGION2, far_corner);
    /* The viewport around the middle of the GE's 4096 x 4096 space, the screen offset taking it back to 0. */
    w = put(w, GE_CMD_OFFSETX, (2048 - DEMO_SCREEN_WIDTH / 2) << 4);
    w = put(w, GE_CMD_OFFSETY, (2048 - DEMO_SCREEN_HEIGHT / 2) << 4);
    w = ge_put_float(w, GE_CMD_VIEWPORTXSCALE, (float)(DEMO_SCREEN_WIDTH / 2));
    /* Negative because eye space has y upwards and the screen downwards. The top of the view maps
       to 2048 - 136 = 1912, which the screen offset takes back to row 0. */
    w = ge_put_float(w, GE_CMD_VIEWPORTYSCALE, -(float)(DEMO_SCREEN_HEIGHT / 2));
    /* With the centre of 32768, depths from -1 to 1 become 768 to 64768. That is inside the 16-bit
       range and below the cleared 0xFFFF, so the cube always passes the DEPTH_LESS test against an
       empty background. */
    w = ge_put_float(w, GE_CMD_VIEWPORTZSCALE, 32000.0f);
    w = ge_put_float(w, GE_CMD_VIEWPORTXCENTER, 2048.0f);
    w = ge_put_float(w, GE_CMD_VIEWPORTYCENTER, 2048.0f);
    w = ge_put_float(w, GE_CMD_VIEWPORTZCENTER, 32768.0f);
    w = put(w, GE_CMD_MINZ, 0);
    w = put(w, GE_CMD_MAXZ, 0xFFFF);
    w = put(w, GE_CMD_SHADEMODE, 1); /* smooth */
    /* Hidden faces are left to the depth test. */
    w = put(w, GE_CMD_CULLFACEENABLE, 0);
    w = put(w, GE_CMD_FOGENABLE, 0);
    w = put(w, GE_CMD_DITHERENABLE, 0);
    w = put(w, GE_CMD_MASKRGB, 0);
    return put(w, GE_CMD_MASKALPHA, 0);
}

static void colour_vertex(DemoColourVertex* v, int x, int y, unsigned int z, unsigned int colour) {
    v->colour = colour;
    v->x = (short)x;
    v->y = (short)y;
    v->z = (unsigned short)z;
    v->pad = 0;
}

/* The whole screen in clear mode, depth set to the far end. */
static unsigned int* put_clear(unsigned int* w, DemoColourVertex* v, unsigned int address) {
    colour_vertex(&v[0], 0, 0, 0xFFFF, DEMO_CLEAR_COLOUR);
    colour_vertex(&v[1], DEMO_SCREEN_WIDTH, DEMO_SCREEN_HEIGHT, 0xFFFF, DEMO_CLEAR_COLOUR);
    w = put(w, GE_CMD_CLEARMODE, CLEAR_ALL);
    w = put(w, GE_CMD_TEXTUREMAPENABLE, 0);
    /* Blending and the alpha test stay off for the cube too, as put_cube does not set them itself. */
    w = put(w, GE_CMD_ALPHABLENDENABLE, 0);
    w = put(w, GE_CMD_ALPHATESTENABLE, 0);
    w = put(w, GE_CMD_ZTESTENABLE, 0);
    w = put(w, GE_CMD_LIGHTINGENABLE, 0);
    w = put(w, GE_CMD_VERTEXTYPE, VERTEX_THROUGH_COLOUR);
    w = put_address(w, GE_CMD_VADDR, address);
    w = ge_put(w, GE_PRIM(GE_PRIM_RECTANGLES, 2));
    /* Clear mode must end here, or the cube would be drawn as part of the clear. */
    return put(w, GE_CMD_CLEARMODE, 0);
}

/* One directional light from the upper left, in front; a white material under a grey ambient light. */
static unsigned int* put_lighting(unsigned int* w) {
    w = put(w, GE_CMD_LIGHTINGENABLE, 1);
    w = put(w, GE_CMD_LIGHTENABLE0, 1);
    w = put(w, GE_CMD_LIGHTENABLE1, 0);
    w = put(w, GE_CMD_LIGHTENABLE2, 0);
    w = put(w, GE_CMD_LIGHTENABLE3, 0);
    w = put(w, GE_CMD_LIGHTMODE, 0);
    w = put(w, GE_CMD_LIGHTTYPE0, 0); /* directional, ambient and diffuse */
    /* The direction towards the light, in world space. Only the cube turns, so its faces brighten
       and darken as they pass; those facing away keep the ambient part. */
    w = ge_put_float(w, GE_CMD_LX0, -0.5f);
    w = ge_put_float(w, GE_CMD_LX0 + 1, 0.7f);
    w = ge_put_float(w, GE_CMD_LX0 + 2, 0.6f);
    w = put(w, GE_CMD_LAC0, 0x000000);
    w = put(w, GE_CMD_LAC0 + 1, 0xFFFFFF); /* diffuse */
    w = put(w, GE_CMD_LAC0 + 2, 0x000000); /* specular */
    w = put(w, GE_CMD_AMBIENTCOLOR, 0x504848);
    w = put(w, GE_CMD_AMBIENTALPHA, 0xFF);
    w = put(w, GE_CMD_MATERIALUPDATE, 0);
    w = put(w, GE_CMD_MATERIALEMISSIVE, 0x000000);
    w = put(w, GE_CMD_MATERIALAMBIENT, 0xFFFFFF);
    w = put(w, GE_CMD_MATERIALDIFFUSE, 0xFFFFFF);
    w = put(w, GE_CMD_MATERIALSPECULAR, 0x000000);
    w = put(w, GE_CMD_MATERIALALPHA, 0xFF);
    return put(w, GE_CMD_REVERSENORMAL, 0);
}

static unsigned int* put_cube(unsigned int* w, unsigned int data_address, unsigned int frame) {
    float world[12], projection[16];
    world_matrix(world, frame);
    projection_matrix(projection);
    w = ge_put_matrix(w, GE_CMD_WORLDMATRIXNUMBER, 0, world, 12);
    w = ge_put_matrix(w, GE_CMD_VIEWMATRIXNUMBER, 0, view_matrix, 12);
    w = ge_put_matrix(w, GE_CMD_PROJMATRIXNUMBER, 0, projection, 16);
    w = put_lighting(w);
    w = put(w, GE_CMD_ZTESTENABLE, 1);
    w = put(w, GE_CMD_ZTEST, DEPTH_LESS);
    w = put(w, GE_CMD_ZWRITEDISABLE, 0);
    w = put(w, GE_CMD_TEXTUREMAPENABLE, 1);
    w = put(w, GE_CMD_TEXMAPMODE, 0);
    w = ge_put_float(w, GE_CMD_TEXSCALEU, 1.0f);
    w = ge_put_float(w, GE_CMD_TEXSCALEV, 1.0f);
    w = ge_put_float(w, GE_CMD_TEXOFFSETU, 0.0f);
    w = ge_put_float(w, GE_CMD_TEXOFFSETV, 0.0f);
    w = put(w, GE_CMD_TEXMODE, 0);
    w = put(w, GE_CMD_TEXFILTER, 0); /* nearest */
    w = put(w, GE_CMD_TEXWRAP, 0);   /* repeat */
    w = put(w, GE_CMD_TEXFUNC, 0);   /* modulate */
    w = put_texture(w, TEXTURE_8888, data_address + __builtin_offsetof(DemoSceneData, cube_texture),
                    DEMO_CUBE_TEXTURE_SIZE, 4, 4);
    w = put(w, GE_CMD_VERTEXTYPE, VERTEX_CUBE);
    w = put_address(w, GE_CMD_VADDR, data_address + __builtin_offsetof(DemoSceneData, cube));
    w = put_address(w, GE_CMD_IADDR, data_address + __builtin_offsetof(DemoSceneData, cube_indices));
    w = ge_put(w, GE_PRIM(GE_PRIM_TRIANGLES, DEMO_CUBE_INDICES));
    /* put_sprites does not touch these two switches and relies on them being off: the sprites are
       unlit and must not be rejected by the cube's depth. */
    w = put(w, GE_CMD_LIGHTINGENABLE, 0);
    return put(w, GE_CMD_ZTESTENABLE, 0);
}

/* Text at (x, y), a glyph sprite of 16 x 16 pixels per character; returns the vertex after the last one. */
static DemoTextVertex* put_text(DemoTextVertex* v, const char* text, int count, int x, int y, unsigned int colour) {
    /* Two vertices per glyph, top left and bottom right, stretching 8 texels over 16 pixels. In
       the title at x = 16, the X (i = 2, cell 20) takes texels from (32, 8) to (40, 16) and pixels
       from 40 to 56 across. */
    for (int i = 0; i < count; ++i) {
        const int cell = glyph_cell(text[i]);
        const unsigned short u = (unsigned short)(cell % GLYPHS_PER_ROW * 8),
                             t = (unsigned short)(cell / GLYPHS_PER_ROW * 8);
        const int left = x + i * GLYPH_ADVANCE;
        v[0].u = u, v[0].v = t, v[0].colour = colour, v[0].x = (short)left, v[0].y = (short)y, v[0].z = 0, v[0].pad = 0;
        v[1].u = (unsigned short)(u + 8), v[1].v = (unsigned short)(t + 8), v[1].colour = colour;
        v[1].x = (short)(left + 8 * GLYPH_SCALE), v[1].y = (short)(y + 8 * GLYPH_SCALE), v[1].z = 0, v[1].pad = 0;
        v += 2;
    }
    return v;
}

static unsigned int* put_sprites(unsigned int* w, unsigned int data_address, DemoFrameVertices* vertices,
                                 unsigned int vertices_address, const DemoFrame* frame) {
    char counter[DEMO_COUNTER_GLYPHS] = {'F', 'R', 'A', 'M', 'E'};
    /* The modulo keeps the number within its three digits. They are filled from the right with
       leading zeros, so 1047 shows as 047. The array has no terminator, which is why put_text
       takes a count. */
    unsigned int n = frame->counter % 1000;
    for (int i = DEMO_COUNTER_GLYPHS - 1; i >= 5; --i) {
        counter[i] = (char)('0' + n % 10);
        n /= 10;
    }
    /* The three runs are written back to back, 9 + 5 + 3 glyphs, and fill the text array exactly,
       so a single primitive draws them all. A change to one length must carry through to
       DEMO_TEXT_GLYPHS. */
    DemoTextVertex* v = put_text(vertices->text, DEMO_TITLE, DEMO_TITLE_GLYPHS, 16, 12, TITLE_COLOUR);
    /* A gap between the word and the number. */
    v = put_text(v, counter, 5, 16, DEMO_SCREEN_HEIGHT - 28, COUNTER_COLOUR);
    put_text(v, counter + 5, DEMO_COUNTER_DIGITS, 16 + 6 * GLYPH_ADVANCE, DEMO_SCREEN_HEIGHT - 28, COUNTER_COLOUR);

    w = put(w, GE_CMD_ZWRITEDISABLE, 1);
    w = put(w, GE_CMD_ALPHABLENDENABLE, 1);
    w = put(w, GE_CMD_BLENDMODE, BLEND_ONE_MINUS_SOURCE_ALPHA << 4 | BLEND_SOURCE_ALPHA);
    w = put(w, GE_CMD_ALPHATESTENABLE, 1);
    /* Passes only alpha above 0, so the clear texels around a glyph are skipped. */
    w = put(w, GE_CMD_ALPHATEST, 0xFF << 16 | 0 << 8 | ALPHA_GREATER);
    /* The filter, wrap and texture mode are still those set by put_cube; nearest filtering keeps
       the doubled glyphs sharp. */
    w = put(w, GE_CMD_TEXTUREMAPENABLE, 1);
    w = put(w, GE_CMD_TEXFUNC, 0x100); /* modulate, with the texture's alpha */
    const unsigned int clut = data_address + __builtin_offsetof(DemoSceneData, font_clut);
    w = put(w, GE_CMD_CLUTFORMAT, 0xFF << 8 | CLUT_8888);
    w = put(w, GE_CMD_CLUTADDR, clut & 0xFFFFF0u);
    w = put(w, GE_CMD_CLUTADDRUPPER, clut >> 8 & 0x0F0000u);
    /* The load reads from the address with the format set just above, so it has to follow them. */
    w = put(w, GE_CMD_LOADCLUT, 2); /* 16 entries of 32 bits, in blocks of 8 */
    w = put_texture(w, TEXTURE_CLUT4, data_address + __builtin_offsetof(DemoSceneData, font_texture), DEMO_FONT_WIDTH,
                    7, 4);
    w = put(w, GE_CMD_VERTEXTYPE, VERTEX_THROUGH_TEXTURED);
    w = put_address(w, GE_CMD_VADDR, vertices_address + __builtin_offsetof(DemoFrameVertices, text));
    w = ge_put(w, GE_PRIM(GE_PRIM_RECTANGLES, 2 * DEMO_TEXT_GLYPHS));

    /* Drawn last, over everything else. Blending is still on, but the colour's alpha of 0xFF makes
       the square opaque. */
    colour_vertex(&vertices->square[0], frame->cursor_x, frame->cursor_y, 0, CURSOR_COLOUR);
    colour_vertex(&vertices->square[1], frame->cursor_x + DEMO_CURSOR_SIZE, frame->cursor_y + DEMO_CURSOR_SIZE, 0,
                  CURSOR_COLOUR);
    w = put(w, GE_CMD_TEXTUREMAPENABLE, 0);
    w = put(w, GE_CMD_ALPHATESTENABLE, 0);
    w = put(w, GE_CMD_VERTEXTYPE, VERTEX_THROUGH_COLOUR);
    w = put_address(w, GE_CMD_VADDR, vertices_address + __builtin_offsetof(DemoFrameVertices, square));
    w = ge_put(w, GE_PRIM(GE_PRIM_RECTANGLES, 2));
    w = put(w, GE_CMD_ALPHABLENDENABLE, 0);
    return put(w, GE_CMD_ZWRITEDISABLE, 0);
}

unsigned int* demo_scene_list(unsigned int* list, unsigned int data_address, DemoFrameVertices* vertices,
                              unsigned int vertices_address, const DemoFrame* frame) {
    /* The list stores addresses of the vertices, not copies, so the block must stay unchanged
       until the GE has drawn the frame. No step checks the room left in list; the caller provides
       DEMO_LIST_WORDS. */
    unsigned int* w = put_frame_state(list, frame->frame_buffer);
    w = put_clear(w, vertices->clear, vertices_address + __builtin_offsetof(DemoFrameVertices, clear));
    w = put_cube(w, data_address, frame->frame);
    w = put_sprites(w, data_address, vertices, vertices_address, frame);
    w = ge_put(w, GE_FINISH(frame->frame));
    return ge_put(w, GE_END());
}

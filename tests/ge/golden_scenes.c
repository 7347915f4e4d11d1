/*
 * The scenes of golden_scenes.h. Every value is written byte by byte in little-endian order, so the host and the
 * guest lay out the same bytes whatever their alignment rules.
 */
#include "golden_scenes.h"

#include <ge_commands.h>

/* Turns a scene index into a GE display list and the vertices, indices, palettes and textures it
   points to, laid out in one work area that the caller supplies. gs_build_scene takes the list's
   words as the first block, paints known bytes into VRAM, emits default state through begin, lets
   one scene function add its own commands and data, and closes the list. Scene functions fill
   blocks from alloc with the put helpers and refer to them by guest address, so the blocks must
   stay untouched until the list has run. Running out of room sets a flag in the area that stays
   set, and gs_build_scene tests it once at the end. */
#define LIST_WORDS 2048u

/* Vertex-type fields. */
#define VT_TC_FLOAT 3u
#define VT_COLOR_8888 (7u << 2)
#define VT_NORMAL_FLOAT (3u << 5)
#define VT_POS_S16 (2u << 7)
#define VT_POS_FLOAT (3u << 7)
#define VT_WEIGHT_FLOAT (3u << 9)
#define VT_INDEX8 (1u << 11)
#define VT_INDEX16 (2u << 11)
#define VT_INDEX32 (3u << 11)
/* The field holds the count minus one: VT_WEIGHTS(2) is 1 << 14, and a vertex with one weight
   leaves the field at zero. VT_MORPHS works the same way at bit 18. */
#define VT_WEIGHTS(n) (((n) - 1u) << 14)
#define VT_MORPHS(n) (((n) - 1u) << 18)
#define VT_THROUGH (1u << 23)

/* The lowest bit switches clear mode on and the other three select what a clear writes. A
   parameter of 0 returns to normal drawing. */
#define CLEAR_ON 1u
#define CLEAR_COLOR 0x100u
#define CLEAR_ALPHA 0x200u
#define CLEAR_DEPTH 0x400u

/* A write cursor over one block, known by two addresses: host for the bytes written here, guest
   for the commands that point to them. After a failed allocation host is null and guest is 0. */
typedef struct Data {
    unsigned char* host;
    unsigned int guest;
    unsigned int at;   /* bytes written so far */
    unsigned int size; /* bytes allocated */
    int* overflow;     /* the area's flag, set by a write past size */
} Data;

/* The list under construction. Scene functions append commands to words, allocate their data from
   area, and read the region's size from scene. */
typedef struct List {
    GsArea* area;
    Data words;
    const GsScene* scene;
} List;

/* A scene's position here is its index, and the switch in gs_build_scene must follow the same
   order. The name is also part of the guest frame's file name, scene_NAME.bin. */
static const GsScene scenes[] = {
    {"clear_fill", 64, 64, 3, 1},
    {"clear_rows", 64, 64, 3, 1},
    {"rectangle_edges", 64, 64, 3, 0},
    {"sprite_formats", 128, 64, 3, 0},
    {"triangle_orders", 128, 64, 3, 0},
    {"lines", 64, 64, 3, 0},
    {"points", 64, 64, 3, 0},
    {"index_widths", 128, 64, 3, 0},
    {"morph_skin", 128, 64, 3, 0},
    {"lit_mesh", 64, 64, 3, 0},
    {"format_565", 64, 64, 0, 0},
    {"format_5551", 64, 64, 1, 0},
    {"format_4444", 64, 64, 2, 0},
    {"format_8888", 64, 64, 3, 0},
    {"clear_triangles_sprites", 128, 64, 3, 1},
    {"render_to_texture", 64, 64, 3, 0},
};

int gs_scene_count(void) { return (int)(sizeof scenes / sizeof scenes[0]); }

/* An index outside the table gives null, which gs_build_scene turns into a result of 0. */
const GsScene* gs_scene(int index) { return index >= 0 && index < gs_scene_count() ? &scenes[index] : 0; }

/* ---- work area ---- */

static Data alloc(GsArea* area, unsigned int bytes) {
    Data d;
    /* Rounds up to a multiple of 16, so 18 used bytes make the next block start at 32. Texture and
       palette commands drop the low four address bits, so a block off that grid would be read from
       the wrong place; the area's own guest address must be aligned too. */
    const unsigned int start = (area->used + 15u) & ~15u;
    d.at = 0;
    d.size = bytes;
    d.overflow = &area->overflow;
    /* Testing start > size first keeps the subtraction from wrapping: with size 100 and start 112,
       size - start would be a huge unsigned number and the request would pass. After one failure,
       later requests fail too. */
    if (area->overflow || start > area->size || bytes > area->size - start) {
        area->overflow = 1;
        d.host = 0;
        d.guest = 0;
        return d;
    }
    area->used = start + bytes;
    d.host = area->host + start;
    d.guest = area->guest + start;
    return d;
}

/* Drops a write that has no room and sets the area's flag, so scene functions can write on without
   checking for themselves. */
static void put8(Data* d, unsigned int v) {
    if (d->host != 0 && d->at < d->size) {
        d->host[d->at] = (unsigned char)v;
    } else {
        *d->overflow = 1;
    }
    d->at += 1;
}

static void put16(Data* d, unsigned int v) {
    put8(d, v & 0xFFu);
    put8(d, (v >> 8) & 0xFFu);
}

/* The low half goes first, and put16 puts its low byte first: 0x11223344 becomes 44 33 22 11. */
static void put32(Data* d, unsigned int v) {
    put16(d, v & 0xFFFFu);
    put16(d, v >> 16);
}

static unsigned int float_bits(float f) {
    unsigned int bits;
    /* Copying the bytes reads the float's bit pattern without breaking the aliasing rules; 1.0f
       gives 0x3F800000. */
    __builtin_memcpy(&bits, &f, sizeof bits);
    return bits;
}

static void putf(Data* d, float f) { put32(d, float_bits(f)); }

/* ---- list ---- */

static void cmd(List* l, unsigned int c, unsigned int param) {
    /* The last word that fits starts at byte 8188. Once the list is full, further commands are
       dropped, FINISH and END included, but the flag keeps such a list from being returned. */
    if (l->words.at + 4u <= LIST_WORDS * 4u) {
        put32(&l->words, GE_WORD(c, param));
    } else {
        l->area->overflow = 1;
    }
}

static void fcmd(List* l, unsigned int c, float f) { cmd(l, c, ge_float_param(f)); }

static void vaddr(List* l, unsigned int guest) {
    /* An address is sent in two parts, its top bits through BASE and its low 24 bits through
       VADDR. 0x09001230 becomes BASE 0x090000 and VADDR 0x001230. BASE goes first because the
       address command combines with the value it holds. */
    cmd(l, GE_CMD_BASE, (guest >> 8) & 0x0F0000u);
    cmd(l, GE_CMD_VADDR, guest & 0xFFFFFFu);
}

static void iaddr(List* l, unsigned int guest) {
    cmd(l, GE_CMD_BASE, (guest >> 8) & 0x0F0000u);
    cmd(l, GE_CMD_IADDR, guest & 0xFFFFFFu);
}

/* Draws with the state, vertex type and addresses set so far, so those commands must come before
   it. The count takes the low 16 bits and must not reach into the type. */
static void prim(List* l, unsigned int type, unsigned int count) { cmd(l, GE_CMD_PRIM, (type << 16) | count); }

/* Sends the first element's position, then the values through the command numbered one higher,
   each value moving the position on. Twenty-four values from 0 therefore fill two bone matrices of
   twelve. */
static void matrix(List* l, unsigned int number_cmd, unsigned int start, const float* values, unsigned int count) {
    unsigned int i;
    cmd(l, number_cmd, start);
    for (i = 0; i < count; ++i) {
        fcmd(l, number_cmd + 1u, values[i]);
    }
}

/* Three groups of three for the axes, then the translation, the same layout as the bones in
   scene_morph_skin. */
static const float identity43[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
static const float identity44[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

/* Draws into the frame (or another target) of stride pixels at VRAM offset offset. */
static void target(List* l, unsigned int offset, unsigned int stride, unsigned int width, unsigned int height) {
    cmd(l, GE_CMD_FRAMEBUFPTR, offset & 0xFFFFF0u);
    cmd(l, GE_CMD_FRAMEBUFWIDTH, stride);
    cmd(l, GE_CMD_SCISSOR1, 0);
    /* The lower right corner is inclusive, hence the minus one: 64 x 64 gives 63 | (63 << 10), or
       0xFC3F. */
    cmd(l, GE_CMD_SCISSOR2, (width - 1u) | ((height - 1u) << 10));
}

/* Every piece of state the scenes use, back at its default: nothing enabled, gouraud shading, identity matrices,
 * a viewport that maps x and y of -1..1 onto the scene's region and z of -1..1 onto 16384..49152. */
static void begin(List* l) {
    const GsScene* s = l->scene;
    unsigned int i;
    target(l, 0, GS_FRAME_STRIDE, s->width, s->height);
    cmd(l, GE_CMD_FRAMEBUFPIXFORMAT, s->pixel_format);
    cmd(l, GE_CMD_ZBUFPTR, GS_DEPTH_ADDRESS & 0xFFFFF0u);
    cmd(l, GE_CMD_ZBUFWIDTH, GS_FRAME_STRIDE);
    /* Walks a run of consecutive command numbers, turning off every enable between the two. A
       scene then has to switch on just what it uses. */
    for (i = GE_CMD_LIGHTINGENABLE; i <= GE_CMD_LOGICOPENABLE; ++i) {
        cmd(l, i, 0);
    }
    cmd(l, GE_CMD_CLEARMODE, 0);
    cmd(l, GE_CMD_SHADEMODE, 1);
    cmd(l, GE_CMD_CULL, 0);
    cmd(l, GE_CMD_MASKRGB, 0);
    cmd(l, GE_CMD_MASKALPHA, 0);
    cmd(l, GE_CMD_ZWRITEDISABLE, 0);
    cmd(l, GE_CMD_ZTEST, 7); /* greater or equal */
    cmd(l, GE_CMD_BLENDMODE, 2u | (3u << 4)); /* source alpha, one minus source alpha, add */
    cmd(l, GE_CMD_ALPHATEST, 0);
    cmd(l, GE_CMD_TEXFUNC, 0);
    cmd(l, GE_CMD_TEXENVCOLOR, 0);
    cmd(l, GE_CMD_TEXMAPMODE, 0);
    cmd(l, GE_CMD_TEXSHADELS, 0);
    cmd(l, GE_CMD_TEXMODE, 0);
    cmd(l, GE_CMD_TEXFILTER, 0);
    cmd(l, GE_CMD_TEXWRAP, 0);
    cmd(l, GE_CMD_TEXLEVEL, 0);
    fcmd(l, GE_CMD_TEXSCALEU, 1.0f);
    fcmd(l, GE_CMD_TEXSCALEV, 1.0f);
    fcmd(l, GE_CMD_TEXOFFSETU, 0.0f);
    fcmd(l, GE_CMD_TEXOFFSETV, 0.0f);
    cmd(l, GE_CMD_REVERSENORMAL, 0);
    cmd(l, GE_CMD_MATERIALUPDATE, 0);
    /* Opaque white. Vertices without a colour of their own take the material colour, as the last
       triangle of scene_format does. */
    cmd(l, GE_CMD_MATERIALAMBIENT, 0xFFFFFF);
    cmd(l, GE_CMD_MATERIALALPHA, 0xFF);
    fcmd(l, GE_CMD_MORPHWEIGHT0, 1.0f);
    for (i = GE_CMD_MORPHWEIGHT0 + 1u; i <= GE_CMD_MORPHWEIGHT7; ++i) {
        fcmd(l, i, 0.0f);
    }
    matrix(l, GE_CMD_WORLDMATRIXNUMBER, 0, identity43, 12);
    matrix(l, GE_CMD_VIEWMATRIXNUMBER, 0, identity43, 12);
    matrix(l, GE_CMD_PROJMATRIXNUMBER, 0, identity44, 16);
    fcmd(l, GE_CMD_VIEWPORTXSCALE, (float)(s->width / 2u));
    /* Negative because y points up in transformed space while rows count downwards. */
    fcmd(l, GE_CMD_VIEWPORTYSCALE, -(float)(s->height / 2u));
    fcmd(l, GE_CMD_VIEWPORTZSCALE, 16384.0f);
    fcmd(l, GE_CMD_VIEWPORTXCENTER, 2048.0f);
    fcmd(l, GE_CMD_VIEWPORTYCENTER, 2048.0f);
    fcmd(l, GE_CMD_VIEWPORTZCENTER, 32768.0f);
    /* The offset is in sixteenths of a pixel and moves the region's corner to 0. For a width of
       64, x = -1 maps to 2048 - 32 = 2016 and the offset is 2016 * 16, so it lands on column 0,
       and x = 1 lands on 64. */
    cmd(l, GE_CMD_OFFSETX, (2048u - s->width / 2u) * 16u);
    cmd(l, GE_CMD_OFFSETY, (2048u - s->height / 2u) * 16u);
}

static void clear_mode(List* l, unsigned int bits) { cmd(l, GE_CMD_CLEARMODE, bits); }

/* ---- vertices ---- */

/* Through mode, 8888 colour, float position: 16 bytes. */
#define VT_2D (VT_THROUGH | VT_COLOR_8888 | VT_POS_FLOAT)
/* The GE reads a vertex's parts in a fixed order, colour before position, so these writes must
   keep it. Callers size their blocks at 16 bytes a vertex. */
static void v2d(Data* d, unsigned int color, float x, float y, float z) {
    put32(d, color);
    putf(d, x);
    putf(d, y);
    putf(d, z);
}

/* Through mode, float texture coordinates, 8888 colour, float position: 24 bytes. */
#define VT_2D_TEX (VT_THROUGH | VT_TC_FLOAT | VT_COLOR_8888 | VT_POS_FLOAT)
/* Texture coordinates come before the colour, which is why they are written ahead of the v2d part. */
static void v2d_tex(Data* d, float u, float v, unsigned int color, float x, float y, float z) {
    putf(d, u);
    putf(d, v);
    v2d(d, color, x, y, z);
}

/* A through-mode rectangle of one colour from (x0, y0) to (x1, y1). */
static void rectangle(List* l, unsigned int color, float x0, float y0, float z0, float x1, float y1, float z1) {
    /* Takes a new block on every call, since the list holds the address and is read later; reusing
       one block would change rectangles already in the list. Two vertices of 16 bytes make the 32. */
    Data d = alloc(l->area, 32);
    v2d(&d, color, x0, y0, z0);
    v2d(&d, color, x1, y1, z1);
    cmd(l, GE_CMD_VERTEXTYPE, VT_2D);
    vaddr(l, d.guest);
    prim(l, GE_PRIM_RECTANGLES, 2);
}

static void fill_pattern(Data* d, unsigned int bytes, unsigned int seed) {
    unsigned int i;
    for (i = 0; i < bytes; ++i) {
        /* Repeatable filler computed in unsigned arithmetic, the same on host and guest. Seed 1
           starts 34, 107, 180, 253, 70; because 73 is odd, the sequence repeats after 256 bytes. */
        put8(d, (i * 73u + seed * 29u + 5u) & 0xFFu);
    }
}

/* ---- textures ---- */

static void texture(List* l, unsigned int address, unsigned int format, unsigned int log2_size,
                    unsigned int buffer_width, unsigned int swizzled) {
    cmd(l, GE_CMD_TEXADDR0, address & 0xFFFFF0u);
    /* Address bits 24-27 share this word with the buffer width, as the address command has room
       for 24 bits. */
    cmd(l, GE_CMD_TEXBUFWIDTH0, buffer_width | ((address >> 8) & 0x0F0000u));
    /* Width and height are given as powers of two: 4 means 16 x 16 texels and makes the parameter
       0x0404. */
    cmd(l, GE_CMD_TEXSIZE0, log2_size | (log2_size << 8));
    cmd(l, GE_CMD_TEXFORMAT, format);
    cmd(l, GE_CMD_TEXMODE, swizzled);
    /* Makes the GE read the texels afresh; scene_render_to_texture samples memory that the same
       list has just drawn. */
    cmd(l, GE_CMD_TEXFLUSH, 0);
    /* Texturing stays on after this, so a scene turns it off itself once its sprites are drawn. */
    cmd(l, GE_CMD_TEXTUREMAPENABLE, 1);
}

static void clut(List* l, unsigned int address, unsigned int format) {
    cmd(l, GE_CMD_CLUTADDR, address & 0xFFFFF0u);
    cmd(l, GE_CMD_CLUTADDRUPPER, (address >> 8) & 0x0F0000u);
    /* The index mask is 0xFF with no shift and no base, so an index read from a texel selects that
       palette entry directly. */
    cmd(l, GE_CMD_CLUTFORMAT, format | (0xFFu << 8));
    cmd(l, GE_CMD_LOADCLUT, format == 3 ? 32u : 64u);
}

/* A textured through-mode sprite of size x size pixels at (x, y) showing texels 0..texels. */
static void textured_sprite(List* l, float x, float y, float size, float texels) {
    Data d = alloc(l->area, 48);
    v2d_tex(&d, 0, 0, 0xFFFFFFFFu, x, y, 0);
    /* Through-mode texture coordinates count texels. Sixteen texels over 16 pixels copy one to
       one; 32 over 64 double the picture. */
    v2d_tex(&d, texels, texels, 0xFFFFFFFFu, x + size, y + size, 0);
    cmd(l, GE_CMD_VERTEXTYPE, VT_2D_TEX);
    vaddr(l, d.guest);
    prim(l, GE_PRIM_RECTANGLES, 2);
}

/* ---- scenes ---- */

static void background(List* l, unsigned int color) {
    /* Covers the whole region and leaves depth at 0. The scissor still applies, so it must be open
       to the full region when this is called. Clear mode is off again on return. */
    clear_mode(l, CLEAR_ON | CLEAR_COLOR | CLEAR_ALPHA | CLEAR_DEPTH);
    rectangle(l, color, 0, 0, 0, (float)l->scene->width, (float)l->scene->height, 0);
    clear_mode(l, 0);
}

/* Clears whose values are constant: colour, alpha and depth with equal corner depths, then the same on a part. */
static void scene_clear_fill(List* l) {
    clear_mode(l, CLEAR_ON | CLEAR_COLOR | CLEAR_ALPHA | CLEAR_DEPTH);
    rectangle(l, 0xFF402010u, 0, 0, 4660, 64, 64, 4660);
    /* Covers columns 8-39 and rows 16-47. The pixels around it keep the first clear's colour and
       its depth of 4660. */
    rectangle(l, 0x80C0E0F0u, 8.0f, 16.0f, 40000, 40.0f, 48.0f, 40000);
    clear_mode(l, 0);
}

/* Clears that go through the rows: corner depths that differ, and a colour-only clear that keeps alpha. */
static void scene_clear_rows(List* l) {
    clear_mode(l, CLEAR_ON | CLEAR_COLOR | CLEAR_ALPHA | CLEAR_DEPTH);
    rectangle(l, 0xFF204080u, 0, 0, 1000, 64, 64, 50000);
    cmd(l, GE_CMD_ZWRITEDISABLE, 1); /* leaves the depth alone in either reading of a clear without its depth bit */
    clear_mode(l, CLEAR_ON | CLEAR_COLOR);
    /* The colour has zero alpha, while the clear before it left 0xFF, so a clear that wrongly
       wrote alpha would show in the frame. */
    rectangle(l, 0x0000FF00u, 24.0f, 8.0f, 0, 56.0f, 40.0f, 0);
    /* Depth writes must be back on before the depth clear that follows. That one passes white,
       which would be visible if it touched colour. */
    cmd(l, GE_CMD_ZWRITEDISABLE, 0);
    clear_mode(l, CLEAR_ON | CLEAR_DEPTH);
    rectangle(l, 0xFFFFFFFFu, 4.0f, 44.0f, 30000, 20.0f, 60.0f, 30000);
    clear_mode(l, 0);
}

/* The rectangle (10.5, 20)-(30.2, 40), which covers columns 11-30 and rows 20-39, and one cut by the scissor. */
static void scene_rectangle_edges(List* l) {
    background(l, 0xFF000000u);
    rectangle(l, 0xFFFFFFFFu, 10.5f, 20.0f, 0, 30.2f, 40.0f, 0);
    /* Leaves columns 40-59 and rows 44-59 open, so the next rectangle is cut on all four sides.
       The scissor stays narrowed because nothing else is drawn; the next list's begin opens it
       again. */
    cmd(l, GE_CMD_SCISSOR1, 40u | (44u << 10));
    cmd(l, GE_CMD_SCISSOR2, 59u | (59u << 10));
    rectangle(l, 0xFF00C0FFu, 36.0f, 40.0f, 0, 62.0f, 62.0f, 0);
}

/* A sprite of every texture format, and swizzled 8888 and CLUT8. */
static void scene_sprite_formats(List* l) {
    unsigned int format;
    Data pal16 = alloc(l->area, 512);
    Data pal32 = alloc(l->area, 1024);
    fill_pattern(&pal16, 512, 3);
    fill_pattern(&pal32, 1024, 4);
    background(l, 0xFF303030u);
    cmd(l, GE_CMD_TEXFUNC, 3); /* replace, colour only */
    for (format = 0; format < 13; ++format) {
        /* Rounds 0-10 use the round number as the format; rounds 11 and 12 repeat formats 3 and 5
           with swizzling on. */
        const unsigned int f = format < 11 ? format : (format == 11 ? 3u : 5u);
        const unsigned int swizzled = format >= 11 ? 1u : 0u;
        Data t = alloc(l->area, 2048);
        /* The seed follows the round, so the swizzled sprites have other bytes than their plain
           counterparts. */
        fill_pattern(&t, 2048, format + 1u);
        if (f >= 4 && f <= 7) {
            /* Indexed formats need a palette. Format 7 takes the 32-bit one, while rounds 4, 5, 6
               and 12 take the 16-bit one in palette formats 1, 2, 0 and 0. */
            clut(l, f == 7 ? pal32.guest : pal16.guest, f == 7 ? 3u : (format % 3u));
        }
        texture(l, t.guest, f, 4, 16, swizzled);
        /* Six sprites to a row, 20 pixels apart: round 7 lands at (24, 24) and round 12 at (4,
           44). */
        textured_sprite(l, 4.0f + (float)(format % 6u) * 20.0f, 4.0f + (float)(format / 6u) * 20.0f, 16.0f, 16.0f);
    }
    cmd(l, GE_CMD_TEXTUREMAPENABLE, 0);
}

static void flat_triangles(List* l, unsigned int type, const float* xy, const unsigned int* colors, unsigned int n,
                           float dx, float dy) {
    unsigned int i;
    Data d = alloc(l->area, n * 16u);
    for (i = 0; i < n; ++i) {
        v2d(&d, colors[i], xy[2 * i] + dx, xy[2 * i + 1] + dy, 0);
    }
    cmd(l, GE_CMD_VERTEXTYPE, VT_2D);
    vaddr(l, d.guest);
    /* The count is passed on as given, even when it is no multiple of three; the scene of seven
       vertices depends on that. */
    prim(l, type, n);
}

/* Lists, strips and fans drawn flat (each triangle in its third vertex's colour) with culling on, so that a
 * triangle formed in the wrong order shows in the wrong colour or not at all; a list of seven draws two. */
static void scene_triangle_orders(List* l) {
    static const unsigned int colors[9] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFF00FFu,
                                           0xFFFFFF00u, 0xFF8080FFu, 0xFF80FF80u, 0xFFFF8080u};
    /* second triangle wound the other way: culled */
    static const float list[18] = {0, 0, 0, 24, 24, 0, 28, 0, 52, 0, 28, 24, 0, 28, 0, 52, 24, 52};
    /* The middle triangle of the three winds the other way as listed. It survives culling only if
       the strip's alternating order is taken into account. */
    static const float strip[10] = {0, 0, 0, 24, 12, 0, 12, 24, 24, 0};
    static const float fan[10] = {0, 0, 0, 20, 12, 24, 24, 20, 30, 8};
    static const float seven[14] = {0, 0, 0, 20, 20, 0, 24, 0, 24, 20, 44, 20, 40, 0};
    background(l, 0xFF000000u);
    cmd(l, GE_CMD_SHADEMODE, 0);
    cmd(l, GE_CMD_CULLFACEENABLE, 1);
    flat_triangles(l, GE_PRIM_TRIANGLES, list, colors, 9, 2, 2);
    flat_triangles(l, GE_PRIM_TRIANGLE_STRIP, strip, colors, 5, 62, 2);
    flat_triangles(l, GE_PRIM_TRIANGLE_FAN, fan, colors, 5, 94, 2);
    /* Starting at the third colour leaves exactly seven. The two triangles end in colors[4] and
       colors[7], and the seventh vertex belongs to no triangle. */
    flat_triangles(l, GE_PRIM_TRIANGLES, seven, colors + 2, 7, 62, 36);
    cmd(l, GE_CMD_CULLFACEENABLE, 0);
    cmd(l, GE_CMD_SHADEMODE, 1);
}

/* A line list of five vertices (two lines) and a line strip of five (four lines). */
static void scene_lines(List* l) {
    static const unsigned int colors[5] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu, 0xFF00FFFFu};
    static const float list[10] = {2, 2, 60, 10, 4, 20, 30, 28, 60, 2};
    static const float strip[10] = {4, 36, 60, 40, 10, 62, 50, 50, 30, 33};
    unsigned int i;
    Data a = alloc(l->area, 80);
    Data b = alloc(l->area, 80);
    background(l, 0xFF000000u);
    for (i = 0; i < 5; ++i) {
        v2d(&a, colors[i], list[2 * i], list[2 * i + 1], 0);
        v2d(&b, colors[i], strip[2 * i], strip[2 * i + 1], 0);
    }
    cmd(l, GE_CMD_VERTEXTYPE, VT_2D);
    vaddr(l, a.guest);
    /* Two pairs make two lines; the fifth vertex has no partner. */
    prim(l, GE_PRIM_LINES, 5);
    vaddr(l, b.guest);
    prim(l, GE_PRIM_LINE_STRIP, 5);
}

/* Points on a grid in varied colours, one of them past the scissor. */
static void scene_points(List* l) {
    unsigned int i;
    Data d = alloc(l->area, 65u * 16u);
    background(l, 0xFF000000u);
    for (i = 0; i < 64; ++i) {
        /* Fractional steps put the points at varying positions within a pixel, so rounding shows.
           The grid runs from 3.5 to 56 across and from 3 to 53.75 down. */
        const float x = 3.5f + (float)(i % 8u) * 7.5f;
        const float y = 3.0f + (float)(i / 8u) * 7.25f;
        /* The largest product, for i = 63, is 0xFEB9AD, so the colour never carries into the alpha
           byte. */
        v2d(&d, 0xFF000000u | (i * 0x040B13u), x, y, 0);
    }
    v2d(&d, 0xFFFFFFFFu, 70.0f, 10.0f, 0);
    cmd(l, GE_CMD_VERTEXTYPE, VT_2D);
    vaddr(l, d.guest);
    prim(l, GE_PRIM_POINTS, 65);
}

/* The same indexed mesh of eight triangles with 8-, 16- and 32-bit indices. */
static void scene_index_widths(List* l) {
    static const unsigned int tri[24] = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5, 3, 6, 4, 4, 6, 7, 4, 7, 5, 5, 7, 8};
    static const unsigned int formats[3] = {VT_INDEX8, VT_INDEX16, VT_INDEX32};
    unsigned int copy, i;
    Data v = alloc(l->area, 27u * 16u);
    background(l, 0xFF101010u);
    for (copy = 0; copy < 3; ++copy) {
        for (i = 0; i < 9; ++i) {
            const float x = 4.0f + (float)copy * 42.0f + (float)(i % 3u) * 17.0f + (float)(i / 3u) * 2.0f;
            const float y = 6.0f + (float)(i / 3u) * 24.0f + (float)(i % 3u) * 3.0f;
            /* The ramp sits in a different channel for every copy, with 0x40 in the next channel
               round. It ends at 8 * 28 = 224, which fits a byte. */
            v2d(&v, 0xFF000000u | ((i * 28u) << (8u * copy)) | (0x40u << (8u * ((copy + 1u) % 3u))), x, y, 0);
        }
    }
    for (copy = 0; copy < 3; ++copy) {
        /* Sized for the widest indices; the 8-bit copy fills 24 of the 96 bytes. */
        Data ix = alloc(l->area, 24u * 4u);
        for (i = 0; i < 24; ++i) {
            /* The three copies share one vertex address, so the index selects the copy. The
               highest is 8 + 18 = 26, which fits even 8 bits. */
            const unsigned int index = tri[i] + 9u * copy;
            if (copy == 0) {
                put8(&ix, index);
            } else if (copy == 1) {
                put16(&ix, index);
            } else {
                put32(&ix, index);
            }
        }
        cmd(l, GE_CMD_VERTEXTYPE, VT_2D | formats[copy]);
        vaddr(l, v.guest);
        iaddr(l, ix.guest);
        prim(l, GE_PRIM_TRIANGLES, 24);
    }
}

/* Transform mode: a quad morphed between two shapes and colours, and a strip skinned over two bones. */
static void scene_morph_skin(List* l) {
    static const float bones[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                    0.5f, 0.25f, 0, -0.25f, 0.5f, 0, 0, 0, 1, 0.25f, -0.5f, 0};
    unsigned int i;
    Data m = alloc(l->area, 4u * 2u * 16u);
    Data s = alloc(l->area, 8u * 24u);
    background(l, 0xFF000000u);
    /* two targets per vertex: colour then position */
    for (i = 0; i < 4; ++i) {
        /* Bit 0 of i picks left or right and bit 1 picks the y sign, which is the corner order a
           strip needs for a quad. */
        const float x = (i & 1u) ? 1.0f : -1.0f;
        const float y = (i & 2u) ? 1.0f : -1.0f;
        put32(&m, 0xFF0000FFu);
        putf(&m, -0.9f + 0.3f * (x + 1.0f));
        putf(&m, 0.6f * y);
        putf(&m, 0.0f);
        put32(&m, 0xFFFF8000u | (i * 0x30u));
        putf(&m, -0.55f + 0.4f * x - 0.2f * y);
        putf(&m, 0.8f * y + 0.1f * x);
        putf(&m, 0.0f);
    }
    /* The weights add up to 1. Vertex 0 has x = -0.9 in the first shape and -0.75 in the second,
       so it ends at 0.25 * -0.9 + 0.75 * -0.75 = -0.7875. */
    fcmd(l, GE_CMD_MORPHWEIGHT0, 0.25f);
    fcmd(l, GE_CMD_MORPHWEIGHT0 + 1u, 0.75f);
    cmd(l, GE_CMD_VERTEXTYPE, VT_MORPHS(2) | VT_COLOR_8888 | VT_POS_FLOAT);
    vaddr(l, m.guest);
    prim(l, GE_PRIM_TRIANGLE_STRIP, 4);
    fcmd(l, GE_CMD_MORPHWEIGHT0, 1.0f);
    fcmd(l, GE_CMD_MORPHWEIGHT0 + 1u, 0.0f);
    /* weights (bone 0, bone 1), colour, position */
    for (i = 0; i < 8; ++i) {
        /* Each pair of vertices shares one t, going 0, 1/3, 2/3, 1 along the strip. The weights 1
           - t and t add up to 1, so the strip passes gradually from the first bone to the second. */
        const float t = (float)(i / 2u) / 3.0f;
        putf(&s, 1.0f - t);
        putf(&s, t);
        put32(&s, 0xFF000000u | ((i / 2u) * 0x405000u) | 0x40u);
        putf(&s, 0.15f + 0.25f * (float)(i / 2u));
        putf(&s, (i & 1u) ? -0.7f : 0.7f);
        putf(&s, 0.0f);
    }
    matrix(l, GE_CMD_BONEMATRIXNUMBER, 0, bones, 24);
    cmd(l, GE_CMD_VERTEXTYPE, VT_WEIGHT_FLOAT | VT_WEIGHTS(2) | VT_COLOR_8888 | VT_POS_FLOAT);
    vaddr(l, s.guest);
    prim(l, GE_PRIM_TRIANGLE_STRIP, 8);
}

/* Transform mode: a grid of normals bent away from the centre, lit by one directional light with ambient light. */
static void scene_lit_mesh(List* l) {
    unsigned int row, col;
    /* Four strips of ten vertices, each with a 12-byte normal and a 12-byte position. Rows inside
       the grid are stored twice, once for the strip above and once for the strip below. */
    Data v = alloc(l->area, 4u * 10u * 24u);
    background(l, 0xFF000000u);
    for (row = 0; row < 4; ++row) {
        for (col = 0; col < 5; ++col) {
            unsigned int k;
            for (k = 0; k < 2; ++k) {
                const float x = -0.9f + 0.45f * (float)col;
                const float y = 0.9f - 0.45f * (float)(row + k);
                /* The normal is (x, y, 1), not of unit length: it points straight out at the
                   centre and leans outwards towards the edges. */
                putf(&v, x);
                putf(&v, y);
                putf(&v, 1.0f);
                putf(&v, x);
                putf(&v, y);
                putf(&v, 0.0f);
            }
        }
    }
    cmd(l, GE_CMD_LIGHTINGENABLE, 1);
    cmd(l, GE_CMD_LIGHTENABLE0, 1);
    cmd(l, GE_CMD_LIGHTMODE, 0);
    cmd(l, GE_CMD_LIGHTTYPE0, 0); /* directional, ambient and diffuse */
    fcmd(l, GE_CMD_LX0, 0.5f);
    fcmd(l, GE_CMD_LX0 + 1u, 0.5f);
    fcmd(l, GE_CMD_LX0 + 2u, 1.0f);
    cmd(l, GE_CMD_LAC0, 0x000000);
    /* Just the light's diffuse colour is white; its ambient and specular colours are black. The
       ambient part of the picture comes from AMBIENTCOLOR and the material. */
    cmd(l, GE_CMD_LAC0 + 1u, 0xFFFFFF);
    cmd(l, GE_CMD_LAC0 + 2u, 0x000000);
    cmd(l, GE_CMD_MATERIALAMBIENT, 0x202020);
    cmd(l, GE_CMD_MATERIALDIFFUSE, 0x40C0FF);
    cmd(l, GE_CMD_MATERIALSPECULAR, 0x000000);
    cmd(l, GE_CMD_MATERIALEMISSIVE, 0x000000);
    cmd(l, GE_CMD_AMBIENTCOLOR, 0x402000);
    cmd(l, GE_CMD_AMBIENTALPHA, 0xFF);
    cmd(l, GE_CMD_VERTEXTYPE, VT_NORMAL_FLOAT | VT_POS_FLOAT);
    for (row = 0; row < 4; ++row) {
        /* A strip takes 240 bytes, so row 2 starts at byte 480. Drawing the rows separately avoids
           triangles that join one row's end to the next row's start. */
        vaddr(l, v.guest + row * 10u * 24u);
        prim(l, GE_PRIM_TRIANGLE_STRIP, 10);
    }
    cmd(l, GE_CMD_LIGHTINGENABLE, 0);
    cmd(l, GE_CMD_LIGHTENABLE0, 0);
}

/* One picture in the scene's pixel format: a clear, a gouraud triangle, a half-transparent sprite over it and a
 * 16-bit-position triangle. */
static void scene_format(List* l) {
    Data t = alloc(l->area, 48);
    Data p = alloc(l->area, 3u * 6u);
    background(l, 0x80204060u);
    v2d(&t, 0xFF0000FFu, 4, 4, 0);
    v2d(&t, 0xFF00FF00u, 60, 12, 0);
    v2d(&t, 0x40FF0000u, 16, 60, 0);
    cmd(l, GE_CMD_VERTEXTYPE, VT_2D);
    vaddr(l, t.guest);
    prim(l, GE_PRIM_TRIANGLES, 3);
    /* On for the rectangle alone. Its alpha of 0x80, under the blend mode set by begin, mixes
       white and the picture about half and half. */
    cmd(l, GE_CMD_ALPHABLENDENABLE, 1);
    rectangle(l, 0x80FFFFFFu, 20, 20, 0, 52, 44, 0);
    cmd(l, GE_CMD_ALPHABLENDENABLE, 0);
    put16(&p, 40); /* x, y, z: 6 bytes a vertex */
    put16(&p, 40);
    put16(&p, 0);
    put16(&p, 62);
    put16(&p, 50);
    put16(&p, 0);
    put16(&p, 44);
    put16(&p, 62);
    put16(&p, 0);
    /* The vertex type below has no colour field, so the triangle gets its colour and alpha from
       the material. */
    cmd(l, GE_CMD_MATERIALAMBIENT, 0x00E0C0);
    cmd(l, GE_CMD_MATERIALALPHA, 0xC0);
    cmd(l, GE_CMD_VERTEXTYPE, VT_THROUGH | VT_POS_S16);
    vaddr(l, p.guest);
    prim(l, GE_PRIM_TRIANGLES, 3);
    cmd(l, GE_CMD_MATERIALAMBIENT, 0xFFFFFF);
    cmd(l, GE_CMD_MATERIALALPHA, 0xFF);
}

/* One list that clears, draws depth-tested triangles, then sprites that the depth test cuts. */
static void scene_clear_triangles_sprites(List* l) {
    Data t = alloc(l->area, 6u * 16u);
    clear_mode(l, CLEAR_ON | CLEAR_COLOR | CLEAR_ALPHA | CLEAR_DEPTH);
    rectangle(l, 0xFF100800u, 0, 0, 0, 128, 64, 0);
    clear_mode(l, 0);
    /* Comes after the clear, which left depth at 0. With the greater-or-equal test from begin, the
       larger depth wins. */
    cmd(l, GE_CMD_ZTESTENABLE, 1);
    /* Red falls from 60000 at the left to 10000 at the right and green does the reverse. They
       cross at x = 64 with a depth near 34138, so each hides the other on its own side. */
    v2d(&t, 0xFF2020FFu, 4, 4, 60000);
    v2d(&t, 0xFF2020FFu, 4, 60, 60000);
    v2d(&t, 0xFF2020FFu, 120, 32, 10000);
    v2d(&t, 0xFF20FF20u, 124, 4, 60000);
    v2d(&t, 0xFF20FF20u, 8, 32, 10000);
    v2d(&t, 0xFF20FF20u, 124, 60, 60000);
    cmd(l, GE_CMD_VERTEXTYPE, VT_2D);
    vaddr(l, t.guest);
    prim(l, GE_PRIM_TRIANGLES, 6);
    /* Hidden along its whole length: red covers these rows with depths above 30000 up to about x =
       73, and green does so from about x = 54. A white pixel means the depth test went wrong. */
    rectangle(l, 0xFFFFFFFFu, 10, 24, 30000, 118, 40, 30000);
    cmd(l, GE_CMD_ZWRITEDISABLE, 1);
    /* Between x = 56 and 72 the triangles reach about 37586 at most, so 45000 passes everywhere.
       With depth writes off, the depth rows keep the earlier values. */
    rectangle(l, 0xFF00FFFFu, 56, 8, 45000, 72, 56, 45000);
    cmd(l, GE_CMD_ZWRITEDISABLE, 0);
    cmd(l, GE_CMD_ZTESTENABLE, 0);
}

/* Draws into a 32 x 32 target in VRAM, then samples it, magnified twice, as a texture in the frame. */
static void scene_render_to_texture(List* l) {
    Data t = alloc(l->area, 3u * 16u);
    /* The frame buffer pointer takes an offset into VRAM, while the texture command further down
       takes the full address of the same pixels. */
    const unsigned int offset = GS_TARGET_ADDRESS - GS_FRAME_ADDRESS;
    target(l, offset, 64, 32, 32);
    /* Leaves the depth bit out, because the depth pointer still names the frame's own depth rows. */
    clear_mode(l, CLEAR_ON | CLEAR_COLOR | CLEAR_ALPHA);
    rectangle(l, 0xFF400000u, 0, 0, 0, 32, 32, 0);
    clear_mode(l, 0);
    v2d(&t, 0xFF0000FFu, 2, 2, 0);
    v2d(&t, 0xFF00FF00u, 2, 30, 0);
    v2d(&t, 0xFFFFFFFFu, 30, 16, 0);
    cmd(l, GE_CMD_VERTEXTYPE, VT_2D);
    vaddr(l, t.guest);
    prim(l, GE_PRIM_TRIANGLES, 3);
    /* Must come before background, which would otherwise clear the small target again, cut to its
       32 x 32 scissor, and leave the frame untouched. */
    target(l, 0, GS_FRAME_STRIDE, 64, 64);
    background(l, 0xFF808080u);
    cmd(l, GE_CMD_TEXFUNC, 3);
    /* Size 5 means 32 texels a side. The buffer width of 64 must equal the stride the target was
       drawn with, or the rows would be sampled askew. */
    texture(l, GS_TARGET_ADDRESS, 3, 5, 64, 0);
    textured_sprite(l, 0, 0, 64.0f, 32.0f);
    cmd(l, GE_CMD_TEXTUREMAPENABLE, 0);
}

/* ---- entry ---- */

static void fill_region(unsigned char* vram, unsigned int offset, unsigned int stride_bytes, unsigned int row_bytes,
                        unsigned int rows, unsigned char value) {
    unsigned int y, x;
    for (y = 0; y < rows; ++y) {
        for (x = 0; x < row_bytes; ++x) {
            /* Bytes between the end of a row and the stride are left as they were. */
            vram[offset + y * stride_bytes + x] = value;
        }
    }
}

/* Returns the list's guest address, or 0 for an unknown index or a scene that does not fit. It
   reuses the area from its start, so a list built there earlier must have finished running. */
unsigned int gs_build_scene(int index, GsArea* area, unsigned char* vram) {
    const GsScene* s = gs_scene(index);
    List l;
    if (s == 0) {
        return 0;
    }
    area->used = 0;
    area->overflow = 0;
    l.area = area;
    l.scene = s;
    l.words = alloc(area, LIST_WORDS * 4u);
    /* Gives pixels that a scene never draws a fixed value instead of what the previous scene left.
       Format 3 takes 4 bytes a pixel and the others 2. */
    fill_region(vram, 0, GS_FRAME_STRIDE * (s->pixel_format == 3 ? 4u : 2u),
                s->width * (s->pixel_format == 3 ? 4u : 2u), s->height, 0x5A);
    /* Two bytes of 0x11 make every depth value 0x1111, or 4369, until something writes it. */
    fill_region(vram, GS_DEPTH_ADDRESS - GS_FRAME_ADDRESS, GS_FRAME_STRIDE * 2u, s->width * 2u, s->height, 0x11);
    fill_region(vram, GS_TARGET_ADDRESS - GS_FRAME_ADDRESS, 64u * 4u, 32u * 4u, 32u, 0x77);
    begin(&l);
    switch (index) {
    case 0: scene_clear_fill(&l); break;
    case 1: scene_clear_rows(&l); break;
    case 2: scene_rectangle_edges(&l); break;
    case 3: scene_sprite_formats(&l); break;
    case 4: scene_triangle_orders(&l); break;
    case 5: scene_lines(&l); break;
    case 6: scene_points(&l); break;
    case 7: scene_index_widths(&l); break;
    case 8: scene_morph_skin(&l); break;
    case 9: scene_lit_mesh(&l); break;
    /* Four indices share one picture; the pixel format that begin takes from the table tells them
       apart. */
    case 10:
    case 11:
    case 12:
    case 13: scene_format(&l); break;
    case 14: scene_clear_triangles_sprites(&l); break;
    /* Catches index 15, and also a scene added to the table without a case of its own. */
    default: scene_render_to_texture(&l); break;
    }
    cmd(&l, GE_CMD_FINISH, 0);
    cmd(&l, GE_CMD_END, 0);
    /* Tested after the last command, so an overflow at any step, in the list or in its data,
       withholds the whole list. */
    return area->overflow ? 0 : l.words.guest;
}

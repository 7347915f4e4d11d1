/*
 * The demo's picture as one GE display list per frame: a clear in clear mode, a lit, textured, depth-tested cube
 * turning in transform mode, then alpha-blended through-mode sprites: a title and a frame counter in a CLUT4 font,
 * and the pad's yellow square.
 *
 * The code is plain C without imports, so that it also compiles for a host. Everything the list points at is named
 * by its guest address: the constant data (textures, CLUT, cube) in one DemoSceneData block filled once by
 * demo_scene_init, and the vertices of one frame in a DemoFrameVertices block that demo_scene_list fills along with
 * the list. A host that replays the list copies both blocks to the guest addresses it passed.
 *
 * Every frame's list has the same primitives and vertex counts, whatever the frame shows.
 */
#ifndef DEMO_SCENE_H
#define DEMO_SCENE_H

#define DEMO_SCREEN_WIDTH 480
#define DEMO_SCREEN_HEIGHT 272
#define DEMO_BUFFER_WIDTH 512

/* EDRAM offsets: two 8888 colour buffers, then the 16-bit depth buffer. */
#define DEMO_FRAME_BUFFER_0 0x000000u
#define DEMO_FRAME_BUFFER_1 0x088000u
#define DEMO_DEPTH_BUFFER 0x110000u

#define DEMO_CURSOR_SIZE 24
#define DEMO_TITLE "MOXNATIVE"
#define DEMO_TITLE_GLYPHS 9
#define DEMO_COUNTER_DIGITS 3
#define DEMO_COUNTER_GLYPHS (5 + DEMO_COUNTER_DIGITS) /* "FRAME" and the digits */
#define DEMO_TEXT_GLYPHS (DEMO_TITLE_GLYPHS + DEMO_COUNTER_GLYPHS)

#define DEMO_CUBE_VERTICES 24
#define DEMO_CUBE_INDICES 36

/* Per frame: the clear, the cube, the text and the square. */
#define DEMO_PRIMITIVES_PER_FRAME 4
#define DEMO_VERTICES_PER_FRAME (2 + DEMO_CUBE_INDICES + 2 * DEMO_TEXT_GLYPHS + 2)

/* Words of one frame's list, with room to spare. */
#define DEMO_LIST_WORDS 512

#define DEMO_CUBE_TEXTURE_SIZE 16 /* 8888 texels, square */
#define DEMO_FONT_WIDTH 128       /* CLUT4 texels: 16 cells of 8 x 8 per row */
#define DEMO_FONT_HEIGHT 16

/* 8-bit texture coordinates would do, but floats keep the vertex readable: u, v, normal, position. */
typedef struct DemoCubeVertex {
    float u, v;
    float nx, ny, nz;
    float x, y, z;
} DemoCubeVertex;

/* Through mode: 16-bit texel coordinates, an 8888 colour, a 16-bit position with an unsigned depth. */
typedef struct DemoTextVertex {
    unsigned short u, v;
    unsigned int colour;
    short x, y;
    unsigned short z, pad;
} DemoTextVertex;

/* Through mode: an 8888 colour and a 16-bit position. */
typedef struct DemoColourVertex {
    unsigned int colour;
    short x, y;
    unsigned short z, pad;
} DemoColourVertex;

typedef struct DemoSceneData {
    unsigned int cube_texture[DEMO_CUBE_TEXTURE_SIZE * DEMO_CUBE_TEXTURE_SIZE];
    unsigned char font_texture[DEMO_FONT_WIDTH / 2 * DEMO_FONT_HEIGHT];
    unsigned int font_clut[16];
    DemoCubeVertex cube[DEMO_CUBE_VERTICES];
    unsigned short cube_indices[DEMO_CUBE_INDICES];
} __attribute__((aligned(16))) DemoSceneData;

typedef struct DemoFrameVertices {
    DemoColourVertex clear[2];
    DemoTextVertex text[2 * DEMO_TEXT_GLYPHS];
    DemoColourVertex square[2];
} __attribute__((aligned(16))) DemoFrameVertices;

typedef struct DemoFrame {
    unsigned int frame;        /* turns the cube */
    unsigned int counter;      /* the number shown, modulo 1000 */
    int cursor_x, cursor_y;    /* the square's top left corner */
    unsigned int frame_buffer; /* EDRAM offset of the buffer drawn into */
} DemoFrame;

/* The clear colour, 0xAABBGGRR. */
#define DEMO_CLEAR_COLOUR 0xFF603018u

/* Fills the textures, the CLUT and the cube. */
void demo_scene_init(DemoSceneData* data);

/* Writes the frame's list at list (at most DEMO_LIST_WORDS words) and its vertices at vertices; data_address and
   vertices_address are the guest addresses of the two blocks. The list ends with FINISH (the frame number) and END.
   Returns the position after the last word. */
unsigned int* demo_scene_list(unsigned int* list, unsigned int data_address, DemoFrameVertices* vertices,
                              unsigned int vertices_address, const DemoFrame* frame);

#endif

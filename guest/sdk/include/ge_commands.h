/*
 * GE display lists: the command numbers and the helpers that form command words, for guest programs (C) and for
 * the host tests that build lists in guest memory (C++).
 *
 * A command word holds the command number in bits 31-24 and a 24-bit parameter below it. A float parameter is the
 * IEEE single's bits shifted right by 8 (the GE keeps the top 24 bits). Addresses in VADDR, IADDR, JUMP, BJUMP and
 * CALL are the low 24 bits; bits 24-27 come from BASE (its parameter's bits 16-19) and OFFSETADDR adds its parameter
 * shifted left by 8.
 *
 *   unsigned int list[] = {
 *       GE_BASE_OF(sub), GE_CALL(sub),      // CALL the sublist at sub, wherever it lies in RAM
 *       GE_FINISH(7), GE_END(),
 *   };
 *   w = ge_put_float(w, GE_CMD_VIEWPORTXSCALE, 240.0f);
 *   w = ge_put_matrix(w, GE_CMD_WORLDMATRIXNUMBER, 0, world, 12);
 *
 * Every GE_... macro is a constant expression when its arguments are; the ge_... functions take floats or write
 * several words, and return the position after the words they wrote.
 */
#ifndef GE_COMMANDS_H
#define GE_COMMANDS_H

#ifdef __cplusplus
extern "C" {
#endif

enum GeCommandNumber {
    GE_CMD_NOP = 0x00,
    GE_CMD_VADDR = 0x01, /* vertex address */
    GE_CMD_IADDR = 0x02, /* index address */
    GE_CMD_PRIM = 0x04,  /* bits 0-15 vertex count, bits 16-18 primitive type */
    GE_CMD_BEZIER = 0x05,
    GE_CMD_SPLINE = 0x06,
    GE_CMD_BOUNDINGBOX = 0x07,
    GE_CMD_JUMP = 0x08,
    GE_CMD_BJUMP = 0x09, /* jump when the bounding box test failed */
    GE_CMD_CALL = 0x0A,
    GE_CMD_RET = 0x0B,
    GE_CMD_END = 0x0C,
    GE_CMD_SIGNAL = 0x0E,
    GE_CMD_FINISH = 0x0F,
    GE_CMD_BASE = 0x10,
    GE_CMD_VERTEXTYPE = 0x12,
    GE_CMD_OFFSETADDR = 0x13,
    GE_CMD_ORIGIN = 0x14,
    GE_CMD_REGION1 = 0x15,
    GE_CMD_REGION2 = 0x16,
    GE_CMD_LIGHTINGENABLE = 0x17,
    GE_CMD_LIGHTENABLE0 = 0x18,
    GE_CMD_LIGHTENABLE1 = 0x19,
    GE_CMD_LIGHTENABLE2 = 0x1A,
    GE_CMD_LIGHTENABLE3 = 0x1B,
    GE_CMD_DEPTHCLAMPENABLE = 0x1C,
    GE_CMD_CULLFACEENABLE = 0x1D,
    GE_CMD_TEXTUREMAPENABLE = 0x1E,
    GE_CMD_FOGENABLE = 0x1F,
    GE_CMD_DITHERENABLE = 0x20,
    GE_CMD_ALPHABLENDENABLE = 0x21,
    GE_CMD_ALPHATESTENABLE = 0x22,
    GE_CMD_ZTESTENABLE = 0x23,
    GE_CMD_STENCILTESTENABLE = 0x24,
    GE_CMD_ANTIALIASENABLE = 0x25,
    GE_CMD_PATCHCULLENABLE = 0x26,
    GE_CMD_COLORTESTENABLE = 0x27,
    GE_CMD_LOGICOPENABLE = 0x28,
    GE_CMD_BONEMATRIXNUMBER = 0x2A, /* bone load cursor, a word index 0-127 */
    GE_CMD_BONEMATRIXDATA = 0x2B,
    GE_CMD_MORPHWEIGHT0 = 0x2C, /* ... GE_CMD_MORPHWEIGHT0 + 7 */
    GE_CMD_MORPHWEIGHT7 = 0x33,
    GE_CMD_PATCHDIVISION = 0x36,
    GE_CMD_PATCHPRIMITIVE = 0x37,
    GE_CMD_PATCHFACING = 0x38,
    GE_CMD_WORLDMATRIXNUMBER = 0x3A,
    GE_CMD_WORLDMATRIXDATA = 0x3B,
    GE_CMD_VIEWMATRIXNUMBER = 0x3C,
    GE_CMD_VIEWMATRIXDATA = 0x3D,
    GE_CMD_PROJMATRIXNUMBER = 0x3E,
    GE_CMD_PROJMATRIXDATA = 0x3F,
    GE_CMD_TGENMATRIXNUMBER = 0x40, /* texture-generation matrix */
    GE_CMD_TGENMATRIXDATA = 0x41,
    GE_CMD_VIEWPORTXSCALE = 0x42,
    GE_CMD_VIEWPORTYSCALE = 0x43,
    GE_CMD_VIEWPORTZSCALE = 0x44,
    GE_CMD_VIEWPORTXCENTER = 0x45,
    GE_CMD_VIEWPORTYCENTER = 0x46,
    GE_CMD_VIEWPORTZCENTER = 0x47,
    GE_CMD_TEXSCALEU = 0x48,
    GE_CMD_TEXSCALEV = 0x49,
    GE_CMD_TEXOFFSETU = 0x4A,
    GE_CMD_TEXOFFSETV = 0x4B,
    GE_CMD_OFFSETX = 0x4C, /* screen offset, 1/16 pixel */
    GE_CMD_OFFSETY = 0x4D,
    GE_CMD_SHADEMODE = 0x50,
    GE_CMD_REVERSENORMAL = 0x51,
    GE_CMD_MATERIALUPDATE = 0x53,
    GE_CMD_MATERIALEMISSIVE = 0x54,
    GE_CMD_MATERIALAMBIENT = 0x55,
    GE_CMD_MATERIALDIFFUSE = 0x56,
    GE_CMD_MATERIALSPECULAR = 0x57,
    GE_CMD_MATERIALALPHA = 0x58,
    GE_CMD_MATERIALSPECULARCOEF = 0x5B,
    GE_CMD_AMBIENTCOLOR = 0x5C,
    GE_CMD_AMBIENTALPHA = 0x5D,
    GE_CMD_LIGHTMODE = 0x5E,
    GE_CMD_LIGHTTYPE0 = 0x5F, /* light i: GE_CMD_LIGHTTYPE0 + i */
    GE_CMD_LIGHTTYPE3 = 0x62,
    GE_CMD_LX0 = 0x63, /* light i position x, y, z: GE_CMD_LX0 + 3i ... + 2 */
    GE_CMD_LZ3 = 0x6E,
    GE_CMD_LDX0 = 0x6F, /* light i spot direction x, y, z: GE_CMD_LDX0 + 3i ... + 2 */
    GE_CMD_LDZ3 = 0x7A,
    GE_CMD_LKA0 = 0x7B, /* light i attenuation constant, linear, quadratic: GE_CMD_LKA0 + 3i ... + 2 */
    GE_CMD_LKC3 = 0x86,
    GE_CMD_LKS0 = 0x87, /* light i spot exponent: GE_CMD_LKS0 + i */
    GE_CMD_LKS3 = 0x8A,
    GE_CMD_LKO0 = 0x8B, /* light i spot cutoff: GE_CMD_LKO0 + i */
    GE_CMD_LKO3 = 0x8E,
    GE_CMD_LAC0 = 0x8F, /* light i ambient, diffuse, specular colour: GE_CMD_LAC0 + 3i ... + 2 */
    GE_CMD_LSC3 = 0x9A,
    GE_CMD_CULL = 0x9B,
    GE_CMD_FRAMEBUFPTR = 0x9C,
    GE_CMD_FRAMEBUFWIDTH = 0x9D,
    GE_CMD_ZBUFPTR = 0x9E,
    GE_CMD_ZBUFWIDTH = 0x9F,
    GE_CMD_TEXADDR0 = 0xA0, /* mipmap level i: GE_CMD_TEXADDR0 + i */
    GE_CMD_TEXADDR7 = 0xA7,
    GE_CMD_TEXBUFWIDTH0 = 0xA8, /* level i: GE_CMD_TEXBUFWIDTH0 + i */
    GE_CMD_TEXBUFWIDTH7 = 0xAF,
    GE_CMD_CLUTADDR = 0xB0,
    GE_CMD_CLUTADDRUPPER = 0xB1,
    GE_CMD_TRANSFERSRC = 0xB2,
    GE_CMD_TRANSFERSRCW = 0xB3,
    GE_CMD_TRANSFERDST = 0xB4,
    GE_CMD_TRANSFERDSTW = 0xB5,
    GE_CMD_TEXSIZE0 = 0xB8, /* level i: GE_CMD_TEXSIZE0 + i */
    GE_CMD_TEXSIZE7 = 0xBF,
    GE_CMD_TEXMAPMODE = 0xC0,
    GE_CMD_TEXSHADELS = 0xC1,
    GE_CMD_TEXMODE = 0xC2,
    GE_CMD_TEXFORMAT = 0xC3,
    GE_CMD_LOADCLUT = 0xC4,
    GE_CMD_CLUTFORMAT = 0xC5,
    GE_CMD_TEXFILTER = 0xC6,
    GE_CMD_TEXWRAP = 0xC7,
    GE_CMD_TEXLEVEL = 0xC8,
    GE_CMD_TEXFUNC = 0xC9,
    GE_CMD_TEXENVCOLOR = 0xCA,
    GE_CMD_TEXFLUSH = 0xCB,
    GE_CMD_TEXSYNC = 0xCC,
    GE_CMD_FOG1 = 0xCD,
    GE_CMD_FOG2 = 0xCE,
    GE_CMD_FOGCOLOR = 0xCF,
    GE_CMD_TEXLODSLOPE = 0xD0,
    GE_CMD_FRAMEBUFPIXFORMAT = 0xD2,
    GE_CMD_CLEARMODE = 0xD3,
    GE_CMD_SCISSOR1 = 0xD4,
    GE_CMD_SCISSOR2 = 0xD5,
    GE_CMD_MINZ = 0xD6,
    GE_CMD_MAXZ = 0xD7,
    GE_CMD_COLORTEST = 0xD8,
    GE_CMD_COLORREF = 0xD9,
    GE_CMD_COLORTESTMASK = 0xDA,
    GE_CMD_ALPHATEST = 0xDB,
    GE_CMD_STENCILTEST = 0xDC,
    GE_CMD_STENCILOP = 0xDD,
    GE_CMD_ZTEST = 0xDE,
    GE_CMD_BLENDMODE = 0xDF,
    GE_CMD_BLENDFIXEDA = 0xE0,
    GE_CMD_BLENDFIXEDB = 0xE1,
    GE_CMD_DITH0 = 0xE2, /* dither matrix rows: GE_CMD_DITH0 + row */
    GE_CMD_DITH3 = 0xE5,
    GE_CMD_LOGICOP = 0xE6,
    GE_CMD_ZWRITEDISABLE = 0xE7,
    GE_CMD_MASKRGB = 0xE8,
    GE_CMD_MASKALPHA = 0xE9,
    GE_CMD_TRANSFERSTART = 0xEA,
    GE_CMD_TRANSFERSRCPOS = 0xEB,
    GE_CMD_TRANSFERDSTPOS = 0xEC,
    GE_CMD_TRANSFERSIZE = 0xEE,
    GE_CMD_VSCX = 0xF0, /* immediate vertex: screen x, y, z, texture s, t, q, colour, alpha/primitive, fog */
    GE_CMD_VSCY = 0xF1,
    GE_CMD_VSCZ = 0xF2,
    GE_CMD_VTCS = 0xF3,
    GE_CMD_VTCT = 0xF4,
    GE_CMD_VTCQ = 0xF5,
    GE_CMD_VCV = 0xF6,
    GE_CMD_VAP = 0xF7,
    GE_CMD_VFC = 0xF8,
    GE_CMD_VSCV = 0xF9
};

/* Primitive types of GE_PRIM. */
enum GePrimitiveType {
    GE_PRIM_POINTS = 0,
    GE_PRIM_LINES = 1,
    GE_PRIM_LINE_STRIP = 2,
    GE_PRIM_TRIANGLES = 3,
    GE_PRIM_TRIANGLE_STRIP = 4,
    GE_PRIM_TRIANGLE_FAN = 5,
    GE_PRIM_RECTANGLES = 6
};

/* One command word. */
#define GE_WORD(cmd, param) (((0xFFu & (unsigned int)(cmd)) << 24) | (0xFFFFFFu & (unsigned int)(param)))

/* The BASE word that supplies bits 24-27 of address, for a following VADDR, IADDR, JUMP, BJUMP or CALL. */
#define GE_BASE_OF(address) GE_WORD(GE_CMD_BASE, ((unsigned int)(address) >> 8) & 0x0F0000u)

#define GE_NOP() GE_WORD(GE_CMD_NOP, 0)
#define GE_VADDR(address) GE_WORD(GE_CMD_VADDR, (address))
#define GE_IADDR(address) GE_WORD(GE_CMD_IADDR, (address))
#define GE_PRIM(type, count)                                                                                           \
    GE_WORD(GE_CMD_PRIM, ((7u & (unsigned int)(type)) << 16) | (0xFFFFu & (unsigned int)(count)))
#define GE_JUMP(address) GE_WORD(GE_CMD_JUMP, (address))
#define GE_BJUMP(address) GE_WORD(GE_CMD_BJUMP, (address))
#define GE_CALL(address) GE_WORD(GE_CMD_CALL, (address))
#define GE_RET() GE_WORD(GE_CMD_RET, 0)
#define GE_END() GE_WORD(GE_CMD_END, 0)
#define GE_SIGNAL(param) GE_WORD(GE_CMD_SIGNAL, (param))
#define GE_FINISH(data) GE_WORD(GE_CMD_FINISH, (data))
#define GE_BASE(param) GE_WORD(GE_CMD_BASE, (param))
#define GE_OFFSETADDR(param) GE_WORD(GE_CMD_OFFSETADDR, (param))
#define GE_VERTEXTYPE(type) GE_WORD(GE_CMD_VERTEXTYPE, (type))

/* The 24-bit parameter of a float: its bits shifted right by 8. */
static inline unsigned int ge_float_param(float value) {
    unsigned int bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    return bits >> 8;
}

/* The command word carrying a float parameter. */
static inline unsigned int ge_float_word(unsigned int cmd, float value) { return GE_WORD(cmd, ge_float_param(value)); }

/* Writes one word at out; returns the position after it. */
static inline unsigned int* ge_put(unsigned int* out, unsigned int word) {
    *out = word;
    return out + 1;
}

/* Writes the command word carrying a float parameter. */
static inline unsigned int* ge_put_float(unsigned int* out, unsigned int cmd, float value) {
    return ge_put(out, ge_float_word(cmd, value));
}

/*
 * Loads count matrix words: the cursor command number_cmd (GE_CMD_BONEMATRIXNUMBER, GE_CMD_WORLDMATRIXNUMBER,
 * GE_CMD_VIEWMATRIXNUMBER, GE_CMD_PROJMATRIXNUMBER or GE_CMD_TGENMATRIXNUMBER) with start, then count data words of
 * the command after it. A 4 x 3 matrix is 12 floats, four columns of three, the last the translation; the projection
 * is 16 floats by columns; bone matrix b starts at word 12 b.
 */
static inline unsigned int* ge_put_matrix(unsigned int* out, unsigned int number_cmd, unsigned int start,
                                          const float* values, unsigned int count) {
    out = ge_put(out, GE_WORD(number_cmd, start));
    for (unsigned int i = 0; i < count; ++i) {
        out = ge_put_float(out, number_cmd + 1, values[i]);
    }
    return out;
}

#ifdef __mips__
/* The 16-byte record of sceGeSetCallback (guest programs only: its pointers are the PSP's). The finish function gets
 * the FINISH parameter and finish_arg. */
typedef void (*PspGeCallback)(int finish_data, void* arg);
typedef struct PspGeCallbackData {
    PspGeCallback signal_func;
    void* signal_arg;
    PspGeCallback finish_func;
    void* finish_arg;
} PspGeCallbackData;
#endif

#ifdef __cplusplus
}
#endif

#endif

/*
 * A known picture in each of the four display pixel formats, one after the other, each held for HOLD_FRAMES
 * vertical blanks: eight bars of 60 pixels in a 480 x 272 mode, the bottom half in the reverse order, the colours
 * rotated by the format's number so that every format's picture differs. The buffer is 512 pixels wide; the columns
 * beyond 480 hold a colour that must never be shown. window_test.py knows the same picture.
 */
#include <psp_imports.h>

#define WIDTH 480
#define HEIGHT 272
#define STRIDE 512
#define BAR_WIDTH 60
#define HOLD_FRAMES 150

static unsigned char* const frame_buffer = (unsigned char*)0x04000000;

/* Red, green, blue as 0, 128 or 255. */
static const unsigned char palette[8][3] = {
    {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {128, 128, 128},
};
static const unsigned char never_shown[3] = {255, 0, 128};

/* An 8-bit channel cut to its top bits, placed at shift. */
static unsigned int channel(unsigned int value, int bits, int shift) { return (value >> (8 - bits)) << shift; }

static unsigned int encode(int format, const unsigned char* rgb) {
    switch (format) {
    case 0: return channel(rgb[0], 5, 0) | channel(rgb[1], 6, 5) | channel(rgb[2], 5, 11);
    case 1: return channel(rgb[0], 5, 0) | channel(rgb[1], 5, 5) | channel(rgb[2], 5, 10) | 0x8000;
    case 2: return channel(rgb[0], 4, 0) | channel(rgb[1], 4, 4) | channel(rgb[2], 4, 8) | 0xF000;
    default: return rgb[0] | rgb[1] << 8 | (unsigned int)rgb[2] << 16 | 0xFF000000u;
    }
}

static void fill(int format) {
    const int bytes = format == 3 ? 4 : 2;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < STRIDE; ++x) {
            const int bar = x / BAR_WIDTH;
            const unsigned char* rgb =
                x >= WIDTH ? never_shown : palette[((y < HEIGHT / 2 ? bar : 7 - bar) + format) & 7];
            const unsigned int pixel = encode(format, rgb);
            unsigned char* p = frame_buffer + (y * STRIDE + x) * bytes;
            for (int i = 0; i < bytes; ++i)
                p[i] = (unsigned char)(pixel >> (8 * i));
        }
    }
}

int main(void) {
    sceDisplaySetMode(0, WIDTH, HEIGHT);
    for (int format = 0; format < 4; ++format) {
        fill(format);
        sceDisplaySetFrameBuf(frame_buffer, STRIDE, format, 1);
        for (int frame = 0; frame < HOLD_FRAMES; ++frame)
            sceDisplayWaitVblankStart();
    }
    return 0;
}

/*
 * The bundled demo: the program MoxNative runs when no game is given. It exercises ordinary compiled code on the
 * guest (loops, calls, 64-bit arithmetic, a table in the data section, single-precision floating point), keeps a save
 * that counts its runs, and writes its results to results.txt in its game directory; then it shows a moving picture
 * drawn by the CPU into two frame buffers in EDRAM, one vertical blank per frame, for ten seconds (600 frames at
 * 59.94 Hz), and returns from main, which ends its thread and the run. Closing the window ends it earlier. A yellow
 * square follows the pad: the analog stick (W, A, S, D) and the direction buttons (the arrow keys) move it.
 * Meanwhile a thread of its own plays a short melody through sceAudioOutputBlocking, and after it a second thread
 * plays a sound effect rendered by the sceSasCore mixer: a square wave whose pitch falls, fading out, with an echo.
 */
#include <psp_imports.h>
#include <string.h>

#include "savedata_block.h"
#include "test_report.h"

#define SIEVE_SIZE 4096

#define SCREEN_WIDTH 480
#define SCREEN_HEIGHT 272
#define BUFFER_WIDTH 512
#define PIXEL_FORMAT_8888 3
#define SET_AT_NEXT_FRAME 1
#define FRAME_COUNT 600
#define BALL_SIZE 48
#define CURSOR_SIZE 24
#define CURSOR_STEP 4

static unsigned int* const frame_buffers[2] = {
    (unsigned int*)0x04000000,
    (unsigned int*)(0x04000000 + BUFFER_WIDTH * SCREEN_HEIGHT * 4),
};

static unsigned char composite[SIEVE_SIZE];
static unsigned int primes[600];

static unsigned int sieve(void) {
    unsigned int count = 0;
    memset(composite, 0, sizeof composite);
    for (unsigned int i = 2; i < SIEVE_SIZE; ++i) {
        if (composite[i])
            continue;
        if (count < sizeof primes / sizeof primes[0])
            primes[count] = i;
        ++count;
        for (unsigned int j = i * i; j < SIEVE_SIZE; j += i)
            composite[j] = 1;
    }
    return count;
}

static unsigned int checksum(const unsigned int* words, unsigned int n) {
    unsigned int sum = 0x12345678u;
    for (unsigned int i = 0; i < n; ++i)
        sum = (sum << 7 | sum >> 25) ^ (words[i] * 2654435761u);
    return sum;
}

static unsigned long long fibonacci(unsigned int n) {
    unsigned long long a = 0, b = 1;
    for (unsigned int i = 0; i < n; ++i) {
        unsigned long long t = a + b;
        a = b;
        b = t;
    }
    return a;
}

/* Points of a 32 x 16 grid inside the Mandelbrot set, in single precision. */
static int mandelbrot(void) {
    int inside = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            float cr = -2.0f + (float)x * (2.5f / 32.0f);
            float ci = -1.0f + (float)y * (2.0f / 16.0f);
            float zr = 0.0f, zi = 0.0f;
            int n = 0;
            while (n < 64 && zr * zr + zi * zi <= 4.0f) {
                float t = zr * zr - zi * zi + cr;
                zi = 2.0f * zr * zi + ci;
                zr = t;
                ++n;
            }
            inside += n == 64;
        }
    }
    return inside;
}

/* The save of the demo (PSP/SAVEDATA/MOXDEMO000000/RUNS.BIN in its game directory): the number of runs before this
   one, loaded, counted up, saved and loaded back. */
static void count_runs(void) {
    static SavedataBlock block;
    static unsigned int runs;
    runs = 0;
    savedata_block_init(&block, 0, "MOXDEMO00", "0000", "RUNS.BIN");
    savedata_block_data(&block, &runs, sizeof runs, 0);
    const int loaded = savedata_run(&block);
    test_dec("runs_before", loaded == 0 ? (int)runs : 0);

    runs = loaded == 0 ? runs + 1 : 1;
    savedata_block_init(&block, 1, "MOXDEMO00", "0000", "RUNS.BIN");
    savedata_block_data(&block, &runs, sizeof runs, sizeof runs);
    test_hex("save", (unsigned int)savedata_run(&block));

    runs = 0;
    savedata_block_init(&block, 0, "MOXDEMO00", "0000", "RUNS.BIN");
    savedata_block_data(&block, &runs, sizeof runs, 0);
    test_hex("load", (unsigned int)savedata_run(&block));
    test_dec("runs_after", (int)runs);
}

/* 8888 pixels are red in the low byte: 0xAABBGGRR. */
static unsigned int rgb(unsigned int red, unsigned int green, unsigned int blue) {
    return 0xFF000000u | blue << 16 | green << 8 | red;
}

static void draw_square(unsigned int* pixels, int left, int top, int size, unsigned int colour) {
    for (int y = top; y < top + size; ++y) {
        unsigned int* row = pixels + y * BUFFER_WIDTH;
        for (int x = left; x < left + size; ++x)
            row[x] = colour;
    }
}

/* Diagonal colour bands sliding with the frame, a white square bouncing off the edges and the pad's yellow one. */
static void draw_frame(unsigned int* pixels, unsigned int frame, int ball_x, int ball_y, int cursor_x, int cursor_y) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        unsigned int* row = pixels + y * BUFFER_WIDTH;
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            unsigned int phase = (unsigned int)(x + y) + frame * 2;
            row[x] = rgb(phase & 0xFF, (phase >> 1) & 0xFF, 0xC0 - ((unsigned int)y >> 1));
        }
    }
    draw_square(pixels, ball_x, ball_y, BALL_SIZE, rgb(0xFF, 0xFF, 0xFF));
    draw_square(pixels, cursor_x, cursor_y, CURSOR_SIZE, rgb(0xFF, 0xE0, 0x20));
}

static int clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

/* The stick moves it up to 7 pixels a frame (a sixteenth of its deflection), each direction button 4 more. */
static void follow_pad(int* x, int* y) {
    SceCtrlData pad;
    if (sceCtrlReadBufferPositive(&pad, 1) != 1)
        return;
    int dx = ((int)pad.analog_x - 128) / 16, dy = ((int)pad.analog_y - 128) / 16;
    if (pad.buttons & PSP_CTRL_LEFT)
        dx -= CURSOR_STEP;
    if (pad.buttons & PSP_CTRL_RIGHT)
        dx += CURSOR_STEP;
    if (pad.buttons & PSP_CTRL_UP)
        dy -= CURSOR_STEP;
    if (pad.buttons & PSP_CTRL_DOWN)
        dy += CURSOR_STEP;
    *x = clamp(*x + dx, 0, SCREEN_WIDTH - CURSOR_SIZE);
    *y = clamp(*y + dy, 0, SCREEN_HEIGHT - CURSOR_SIZE);
}

static void show_frames(void) {
    int ball_x = 40, ball_y = 30, step_x = 3, step_y = 2;
    int cursor_x = (SCREEN_WIDTH - CURSOR_SIZE) / 2, cursor_y = (SCREEN_HEIGHT - CURSOR_SIZE) / 2;
    sceDisplaySetMode(0, SCREEN_WIDTH, SCREEN_HEIGHT);
    sceCtrlSetSamplingCycle(0);
    sceCtrlSetSamplingMode(1); /* analog */
    for (unsigned int frame = 0; frame < FRAME_COUNT; ++frame) {
        unsigned int* back = frame_buffers[frame & 1];
        follow_pad(&cursor_x, &cursor_y);
        draw_frame(back, frame, ball_x, ball_y, cursor_x, cursor_y);
        sceDisplaySetFrameBuf(back, BUFFER_WIDTH, PIXEL_FORMAT_8888, SET_AT_NEXT_FRAME);
        sceDisplayWaitVblankStart();
        ball_x += step_x;
        ball_y += step_y;
        if (ball_x <= 0 || ball_x + BALL_SIZE >= SCREEN_WIDTH)
            step_x = -step_x;
        if (ball_y <= 0 || ball_y + BALL_SIZE >= SCREEN_HEIGHT)
            step_y = -step_y;
    }
}

#define AUDIO_BLOCK_FRAMES 512
#define NOTE_BLOCKS 17 /* about 0.2 s at 44,100 Hz */
#define NOTE_VOLUME 0x6000

/* C5 E5 G5 C6 G5 E5 C5, in Hz. */
static const unsigned int melody[] = {523, 659, 784, 1047, 784, 659, 523};

static short audio_block[AUDIO_BLOCK_FRAMES * 2];

/* A triangle wave: phase is a 32-bit fraction of a period, step = frequency * 2^32 / 44,100. */
static short triangle(unsigned int phase) {
    unsigned int t = phase >> 16;
    int v = t < 32768 ? (int)t * 2 - 32768 : (int)(65535 - t) * 2 - 32768;
    return (short)(v / 4);
}

static int play_melody(SceSize arg_size, void* arg) {
    (void)arg_size;
    (void)arg;
    int channel = sceAudioChReserve(-1, AUDIO_BLOCK_FRAMES, 0);
    if (channel < 0)
        return 0;
    unsigned int phase = 0;
    for (unsigned int note = 0; note < sizeof melody / sizeof melody[0]; ++note) {
        unsigned int step = melody[note] * 97391u; /* 2^32 / 44,100 is 97,391.5 */
        for (int block = 0; block < NOTE_BLOCKS; ++block) {
            int fade = NOTE_BLOCKS - block; /* a linear decay over the note */
            for (int i = 0; i < AUDIO_BLOCK_FRAMES; ++i) {
                short sample = (short)(triangle(phase) * fade / NOTE_BLOCKS);
                audio_block[i * 2] = sample;
                audio_block[i * 2 + 1] = sample;
                phase += step;
            }
            sceAudioOutputBlocking(channel, NOTE_VOLUME, audio_block);
        }
    }
    sceAudioChRelease(channel);
    return 0;
}

static void start_melody(void) {
    SceUID thread = sceKernelCreateThread("melody", play_melody, 0x18, 0x4000, 0, 0);
    if (thread >= 0)
        sceKernelStartThread(thread, 0, 0);
}

#define EFFECT_GRAIN 512
#define EFFECT_GRAINS 48        /* about 0.56 s */
#define EFFECT_DELAY_US 1500000 /* after the melody */

static unsigned char sas_core[64] __attribute__((aligned(64)));
static unsigned char square_wave[16] __attribute__((aligned(16)));
static short effect_grain[EFFECT_GRAIN * 2];

/* One looping VAG block (shift 0, filter 0): 14 samples of +8,192, then 14 of -8,192. */
static void fill_square_wave(void) {
    square_wave[0] = 0;
    square_wave[1] = 0;
    for (int j = 0; j < 28; ++j) {
        unsigned int nibble = j < 14 ? 2 : 14; /* 2 and -2, times 4,096 */
        square_wave[2 + j / 2] |= (unsigned char)(nibble << (j % 2 * 4));
    }
}

static int play_effect(SceSize arg_size, void* arg) {
    (void)arg_size;
    (void)arg;
    sceKernelDelayThread(EFFECT_DELAY_US);
    fill_square_wave();
    if (__sceSasInit(sas_core, EFFECT_GRAIN, 32, 0, 44100) < 0)
        return 0;
    __sceSasSetVoice(sas_core, 0, square_wave, sizeof square_wave, 1);
    /* A fast attack to full height, then a linear fall over about 0.4 s. */
    __sceSasSetSimpleADSR(sas_core, 0, 0x000F, 0x4D00);
    __sceSasSetVolume(sas_core, 0, 2800, 2800, 1800, 1800);
    __sceSasRevType(sas_core, 2);
    __sceSasRevParam(sas_core, 64, 48);
    __sceSasRevEVOL(sas_core, 3000, 3000);
    __sceSasRevVON(sas_core, 1, 1);
    int channel = sceAudioChReserve(-1, EFFECT_GRAIN, 0);
    if (channel < 0)
        return 0;
    __sceSasSetKeyOn(sas_core, 0);
    for (int g = 0; g < EFFECT_GRAINS; ++g) {
        __sceSasSetPitch(sas_core, 0, 6144 - g * 100); /* from 1.5 times the data rate down */
        __sceSasCore(sas_core, effect_grain);
        sceAudioOutputBlocking(channel, 0x8000, effect_grain);
    }
    sceAudioChRelease(channel);
    return 0;
}

static void start_effect(void) {
    SceUID thread = sceKernelCreateThread("effect", play_effect, 0x18, 0x4000, 0, 0);
    if (thread >= 0)
        sceKernelStartThread(thread, 0, 0);
}

int main(void) {
    sceKernelSetCompiledSdkVersion(0x06060010);
    const unsigned int count = sieve();
    test_dec("primes_below_4096", (int)count);
    test_hex("checksum_of_first_600", checksum(primes, 600));
    test_dec64("fibonacci_90", (long long)fibonacci(90));
    test_dec("mandelbrot_points_inside", mandelbrot());
    count_runs();
    test_finish_to("host0:/results.txt");
    start_melody();
    start_effect();
    show_frames();
    return 0;
}

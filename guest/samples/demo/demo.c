/*
 * The bundled demo: the program MoxNative runs when no game is given. It exercises ordinary compiled code on the
 * guest (loops, calls, 64-bit arithmetic, a table in the data section, single-precision floating point), keeps a save
 * that counts its runs, and writes its results to results.txt in its game directory; then it shows a moving picture
 * drawn by the GE for ten seconds (600 frames at 59.94 Hz), and returns from main, which ends its thread and the run.
 * Closing the window ends it earlier. Each frame is one display list (demo_scene.c): it clears the screen, draws a
 * lit, textured cube turning in depth-tested 3D, then a title and a frame counter in a bitmap font and a yellow square
 * that follows the pad: the analog stick (W, A, S, D) and the direction buttons (the arrow keys) move it. The list is
 * enqueued with a finish callback, which counts the frames drawn for the counter, and drawn into one of two frame
 * buffers in EDRAM, which is shown at the next vertical blank once the GE is done.
 * Meanwhile a thread of its own plays a short melody through sceAudioOutputBlocking, and after it a second thread
 * plays a sound effect rendered by the sceSasCore mixer: a square wave whose pitch falls, fading out, with an echo.
 */
#include <ge_commands.h>
#include <psp_imports.h>
#include <string.h>

#include "demo_scene.h"
#include "savedata_block.h"
#include "test_report.h"

#define SIEVE_SIZE 4096

#define PIXEL_FORMAT_8888 3
#define SET_AT_NEXT_FRAME 1
#define FRAME_COUNT 600
#define CURSOR_STEP 4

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
    *x = clamp(*x + dx, 0, DEMO_SCREEN_WIDTH - DEMO_CURSOR_SIZE);
    *y = clamp(*y + dy, 0, DEMO_SCREEN_HEIGHT - DEMO_CURSOR_SIZE);
}

static DemoSceneData scene;
static unsigned int lists[2][DEMO_LIST_WORDS] __attribute__((aligned(16)));
static DemoFrameVertices frame_vertices[2];

/* Frames whose list the GE finished, counted by the finish callback at the vertical-blank waits. */
static unsigned int frames_finished;

static void on_list_finished(int finish_data, void* arg) {
    (void)finish_data;
    (void)arg;
    frames_finished += 1;
}

static unsigned int* vram_address(unsigned int offset) {
    return (unsigned int*)((unsigned int)sceGeEdramGetAddr() + offset);
}

static void show_frames(void) {
    static PspGeCallbackData callback = {0, 0, on_list_finished, 0};
    static const unsigned int frame_buffers[2] = {DEMO_FRAME_BUFFER_0, DEMO_FRAME_BUFFER_1};
    DemoFrame frame = {0, 0, DEMO_SCREEN_WIDTH - DEMO_CURSOR_SIZE - 40, DEMO_SCREEN_HEIGHT - DEMO_CURSOR_SIZE - 40, 0};
    demo_scene_init(&scene);
    const int callback_id = sceGeSetCallback(&callback);
    sceDisplaySetMode(0, DEMO_SCREEN_WIDTH, DEMO_SCREEN_HEIGHT);
    sceCtrlSetSamplingCycle(0);
    sceCtrlSetSamplingMode(1); /* analog */
    for (unsigned int f = 0; f < FRAME_COUNT; ++f) {
        const unsigned int back = f & 1;
        follow_pad(&frame.cursor_x, &frame.cursor_y);
        frame.frame = f;
        frame.counter = frames_finished;
        frame.frame_buffer = frame_buffers[back];
        demo_scene_list(lists[back], (unsigned int)&scene, &frame_vertices[back], (unsigned int)&frame_vertices[back],
                        &frame);
        sceGeListEnQueue(lists[back], 0, callback_id, 0);
        sceGeDrawSync(0);
        sceDisplaySetFrameBuf(vram_address(frame.frame_buffer), DEMO_BUFFER_WIDTH, PIXEL_FORMAT_8888,
                              SET_AT_NEXT_FRAME);
        sceDisplayWaitVblankStart();
    }
    sceGeUnsetCallback(callback_id);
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

/*
 * What the end-of-run reports show: kernel objects of each kind (two threads that never run, two semaphores, an
 * event flag, two partition blocks), a known frame buffer and a second picture in EDRAM, a watched guest word, raw
 * sector reads of the disc, and three calls through a register for the PC profile. Then it waits in a loop of library
 * calls until the dispatch limit stops the run. out.txt says what the calls returned.
 */
#include "test_report.h"

#include <psp_imports.h>

extern void profile_calls(int (*callee)(void));
extern int profiled_leaf(void);
extern unsigned int profiled_calls;

#define FRAME_BUFFER ((volatile unsigned int*)0x04000000)
#define SECOND_PICTURE ((volatile unsigned int*)0x04088000)
#define WATCHED_WORD ((volatile unsigned int*)0x08800000)

static unsigned char sectors[4096];

static void make_objects(void) {
    /* Entries that are never run: the threads are less urgent than this one, which never waits. */
    SceUID worker = sceKernelCreateThread("worker", (SceKernelThreadEntry)0x08900000, 0x30, 0x1000, 0, 0);
    test_dec("worker", worker);
    test_dec("start_worker", sceKernelStartThread(worker, 0, 0));
    test_dec("idle", sceKernelCreateThread("idle", (SceKernelThreadEntry)0x08900100, 0x40, 0x1000, 0, 0));
    SceUID sema = sceKernelCreateSema("sema_a", 0, 1, 3, 0);
    test_dec("sema_a", sema);
    test_dec("signal", sceKernelSignalSema(sema, 1));
    test_dec("sema_b", sceKernelCreateSema("sema_b", 0, 0, 1, 0));
    SceUID flags = sceKernelCreateEventFlag("flags", 0, 0x5, 0);
    test_dec("flags", flags);
    test_dec("set", sceKernelSetEventFlag(flags, 0x30));
    test_dec("block_a", sceKernelAllocPartitionMemory(2, "block_a", 0, 0x1000, 0));
    test_dec("block_b", sceKernelAllocPartitionMemory(2, "block_b", 0, 0x2000, 0));
}

/* A 16 x 16 red square and a 4 x 64 green bar in a 512-pixel-wide buffer of 32-bit pixels; one pixel elsewhere. */
static void draw_pictures(void) {
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            FRAME_BUFFER[(8 + y) * 512 + 8 + x] = 0xFF0000FF;
        }
    }
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 4; ++x) {
            FRAME_BUFFER[(20 + y) * 512 + 100 + x] = 0xFF00FF00;
        }
    }
    SECOND_PICTURE[0] = 0x00123456;
    test_dec("set_frame_buf", sceDisplaySetFrameBuf((void*)0x04000000, 512, 3, 1));
}

/* The listing places DISC/ONE.BIN (3000 bytes) at sectors 32 and 33 of the sector space; a raw read from sector 33
 * takes the file's last 952 bytes and zeros after them. */
static void read_disc(void) {
    static SceIoDirent entry;
    SceUID dir = sceIoDopen("disc0:/DISC");
    while (sceIoDread(dir, &entry) > 0) {
        if (entry.name[0] != '.') {
            test_str("listed", entry.name);
            test_dec("sector", (int)entry.private_words[0]);
        }
    }
    sceIoDclose(dir);
    SceUID fd = sceIoOpen("disc0:/sce_lbn0x21_size0x1000", PSP_O_RDONLY, 0);
    test_dec("raw_read", sceIoRead(fd, sectors, sizeof sectors));
    sceIoClose(fd);
}

int main(void) {
    read_disc(); /* first: a sector-space read hands over to a ready thread */
    make_objects();
    draw_pictures();
    *WATCHED_WORD = 0xFFFFFFFF;
    profile_calls(profiled_leaf);
    test_dec("profiled_calls", (int)profiled_calls);
    test_finish();
    for (;;) {
        sceKernelDcacheWritebackAll();
    }
    return 0;
}

/*
 * Draws the golden scenes (tests/ge/golden_scenes.c) through sceGeListEnQueue and sceGeDrawSync and writes each
 * scene's region of the frame, colour rows then depth rows, to "host0:/scene_NAME.bin"; the report names the scenes
 * written.
 */
#include <psp_imports.h>

#include "golden_scenes.h"
#include "test_report.h"

/* Scenes are handled one at a time, because they all share one list area and one frame in video
   memory. main empties the area, has gs_build_scene fill it, queues the list at the address it
   returns and waits for the drawing to end. write_scene then packs the drawn pixels into
   frame_bytes and writes them out in one call, before the next scene reuses the same memory. A
   scene whose list address comes back as 0 is reported and skipped. */
static unsigned char area_bytes[GS_AREA_BYTES] __attribute__((aligned(16)));
/* Holds 128 by 64 pixels with 4 colour bytes and 2 depth bytes each, 49152 bytes, so a larger
   scene needs a larger array. */
static unsigned char frame_bytes[128 * 64 * 4 + 128 * 64 * 2];

static int write_scene(const GsScene* s) {
    const unsigned char* vram = (const unsigned char*)GS_FRAME_ADDRESS;
    const unsigned int bpp = s->pixel_format == 3 ? 4u : 2u;
    unsigned int n = 0, x, y;
    char path[96];
    unsigned int p = 0;
    const char* prefix = "host0:/scene_";
    const char* name = s->name;
    SceUID fd;
    int written;
    for (y = 0; y < s->height; ++y) {
        for (x = 0; x < s->width * bpp; ++x) {
            frame_bytes[n++] = vram[y * GS_FRAME_STRIDE * bpp + x];
        }
    }
    for (y = 0; y < s->height; ++y) {
        for (x = 0; x < s->width * 2u; ++x) {
            /* Depth takes 2 bytes a pixel whatever the colour format, so its row step differs from
               the colour one when bpp is 4. */
            frame_bytes[n++] = vram[(GS_DEPTH_ADDRESS - GS_FRAME_ADDRESS) + y * GS_FRAME_STRIDE * 2u + x];
        }
    }
    while (*prefix) {
        path[p++] = *prefix++;
    }
    /* Stops at index 91 of 96, which leaves exactly the 5 bytes for ".bin" and the closing zero; a
       longer name is cut. */
    while (*name && p < sizeof path - 5) {
        path[p++] = *name++;
    }
    path[p++] = '.';
    path[p++] = 'b';
    path[p++] = 'i';
    path[p++] = 'n';
    path[p] = 0;
    fd = sceIoOpen(path, PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    if (fd < 0) {
        return fd;
    }
    written = sceIoWrite(fd, frame_bytes, n);
    sceIoClose(fd);
    return written == (int)n ? 0 : -1;
}

int main(void) {
    int i;
    for (i = 0; i < gs_scene_count(); ++i) {
        const GsScene* s = gs_scene(i);
        GsArea area;
        unsigned int list;
        area.host = area_bytes;
        area.guest = (unsigned int)area_bytes;
        area.size = GS_AREA_BYTES;
        area.used = 0;
        area.overflow = 0;
        list = gs_build_scene(i, &area, (unsigned char*)GS_FRAME_ADDRESS);
        if (list == 0) {
            test_str("overflow", s->name);
            continue;
        }
        sceGeListEnQueue((const void*)list, 0, -1, 0);
        /* Mode 0 waits until the queued list is done; without it write_scene could copy a
           half-drawn frame. */
        sceGeDrawSync(0);
        test_str(write_scene(s) == 0 ? "scene" : "not_written", s->name);
    }
    return test_finish();
}

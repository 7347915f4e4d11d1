/*
 * Small GE scenes with known pictures, in plain C so that the host tests and a guest program build the very same
 * display lists. A scene writes its list, vertices, indices, textures and CLUTs into a work area (a host pointer
 * with the guest address it stands for), fills its part of the frame in VRAM with a fixed pattern, and draws into
 * the top-left width x height pixels of a 480 x 272 frame at gs_frame_address (stride 512) with a depth buffer at
 * gs_depth_address (stride 512). The GE state is never reset between lists, so every scene sets all it relies on.
 *
 *   GsArea area = {host, guest, bytes, 0, 0};
 *   unsigned int list = gs_build_scene(i, &area, vram_host);
 *   ... run the list, then read the region back ...
 */
#ifndef GOLDEN_SCENES_H
#define GOLDEN_SCENES_H

#ifdef __cplusplus
extern "C" {
#endif

#define GS_FRAME_ADDRESS 0x04000000u
#define GS_DEPTH_ADDRESS 0x04088000u
#define GS_TARGET_ADDRESS 0x040D0000u /* a render target that a scene samples as a texture */
#define GS_FRAME_STRIDE 512u
#define GS_VRAM_BYTES 0x00110000u /* the VRAM bytes from GS_FRAME_ADDRESS that scenes touch */
#define GS_AREA_BYTES 0x00020000u /* enough work area for the largest scene */

typedef struct GsArea {
    unsigned char* host;
    unsigned int guest;
    unsigned int size;
    unsigned int used;
    int overflow; /* set when a scene asked for more than size bytes; nothing past size was written */
} GsArea;

typedef struct GsScene {
    const char* name;
    unsigned int width, height;
    unsigned int pixel_format; /* 0 565, 1 5551, 2 4444, 3 8888 */
    int has_depth;             /* the scene's depth values are part of its result */
} GsScene;

int gs_scene_count(void);
const GsScene* gs_scene(int index);

/* Writes scene index into the area and fills its frame and depth region through vram (the host view of
 * GS_VRAM_BYTES at GS_FRAME_ADDRESS); returns the list's guest address, or 0 when the area overflowed. */
unsigned int gs_build_scene(int index, GsArea* area, unsigned char* vram);

#ifdef __cplusplus
}
#endif

#endif

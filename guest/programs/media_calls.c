/*
 * Music and a movie as a game plays them: an ATRAC3plus file streamed through a halfway buffer, decoded to its end
 * and looped once; a PMF movie whose ring buffer is filled by a guest callback that reads the file, then access
 * units, pictures and sound until the movie ends. Only what does not depend on the host's floating point goes to
 * out.txt: counts, codes, ring words and whether pictures and sound came.
 */
#include "test_report.h"

#include <psp_imports.h>

/* Plays a music file and then a movie, each in a loop that fetches input, decodes it and counts
   what came out. Music is pushed: the loop reads the file into the space the decoder offers. The
   movie is pulled: putting packets into the ring calls back into the program, which reads from the
   descriptor both sides share, so that file must be open before the first put. Marker values set
   before some calls reveal whether an output was written. */
#define RING_PACKETS 16

static unsigned char atrac_buffer[0x4000] __attribute__((aligned(64)));
/* Room for 2048 samples of 4 bytes each, two 16-bit channels. */
static unsigned char pcm[2048 * 4] __attribute__((aligned(64)));
static unsigned char header[2048] __attribute__((aligned(64)));
/* Each packet takes the 2048 bytes that ring_callback reads plus 104 more, so 16 packets need
   34,432 bytes. */
static unsigned char ring_data[RING_PACKETS * 2152] __attribute__((aligned(64)));
static unsigned int ring[12];
static unsigned char work[0x10000] __attribute__((aligned(64)));
static unsigned int picture[64 * 48] __attribute__((aligned(64)));
static unsigned char sound[8192] __attribute__((aligned(64)));
static unsigned int avc_au[6];
static unsigned int atrac_au[6];

static SceUID movie_fd;
static int callback_calls;

/* Stops at the first nonzero byte; a length of 0 gives 0, so a decode call that yields no samples
   does not count as sounding. */
static int any_nonzero(const unsigned char* p, int n) {
    for (int i = 0; i < n; ++i) {
        if (p[i] != 0) {
            return 1;
        }
    }
    return 0;
}

static void music(void) {
    SceUID fd = sceIoOpen("disc0:/MUSIC/LOOP.AT3", PSP_O_RDONLY, 0);
    /* Leaves the file position at 2048; the loop's reads carry on from there without a seek. */
    int read = sceIoRead(fd, atrac_buffer, 0x800);
    int id = sceAtracSetHalfwayBufferAndGetID(atrac_buffer, (SceSize)read, sizeof atrac_buffer);
    test_dec("atrac_id", id);
    int bitrate = 0;
    test_dec("bitrate_result", sceAtracGetBitrate(id, &bitrate));
    test_dec("bitrate", bitrate);
    int end_sample = 0, loop_start = 0, loop_end = 0;
    sceAtracGetSoundSample(id, &end_sample, &loop_start, &loop_end);
    test_dec("end_sample", end_sample);
    test_dec("loop_start", loop_start);
    test_dec("set_loop", sceAtracSetLoopNum(id, 1));

    int total = 0, calls = 0, sounding = 0, added = 0, finished = 0;
    /* The limit of 200 calls ends the loop even if the decoder never sets finished. */
    while (!finished && calls < 200) {
        void* write_pointer = 0;
        int available = 0, read_offset = 0;
        sceAtracGetStreamDataInfo(id, &write_pointer, &available, &read_offset);
        if (available > 0) {
            int n = sceIoRead(fd, write_pointer, (SceSize)available);
            /* A read of 0 at the end of the file or a negative error code adds nothing, and added
               grows only by bytes the decoder accepted. */
            if (n > 0 && sceAtracAddStreamData(id, (unsigned int)n) == 0) {
                added += n;
            }
        }
        int samples = 0, remain = 0;
        /* A failed call leaves before the totals change. The call that sets finished still has its
           samples counted, because the loop tests the flag only afterwards. */
        if (sceAtracDecodeData(id, pcm, &samples, &finished, &remain) != 0) {
            break;
        }
        total += samples;
        /* Scans only the bytes this call produced, since pcm may still hold sound from an earlier
           one. */
        sounding += any_nonzero(pcm, samples * 4);
        calls += 1;
    }
    test_dec("decoded_samples", total);
    test_dec("decode_calls", calls);
    test_dec("calls_with_sound_at_least_30", sounding >= 30);
    test_dec("finished", finished);
    test_dec("stream_bytes_added", added);
    /* Unlikely starting values, so a call that stores nothing shows up as -5 and 9. */
    int loop_count = -5;
    unsigned int loop_status = 9;
    sceAtracGetLoopStatus(id, &loop_count, &loop_status);
    test_dec("loops_left", loop_count);
    test_dec("loop_status", (int)loop_status);
    test_dec("release", sceAtracReleaseAtracID(id));
    test_hex("release_again", (unsigned int)sceAtracReleaseAtracID(id));
    sceIoClose(fd);
}

/* The game's ring-put callback: fills packets of the ring from the movie file. */
static int ring_callback(void* data, int packets, void* argument) {
    (void)argument;
    callback_calls += 1;
    int n = sceIoRead(movie_fd, data, (SceSize)(packets * 2048));
    /* Returns whole packets: 5000 bytes read would count as 2, and the end of the file as 0. A
       read error is passed on unchanged. */
    return n < 0 ? n : n / 2048;
}

static void movie(void) {
    movie_fd = sceIoOpen("disc0:/MOVIES/CLIP.PMF", PSP_O_RDONLY, 0);
    /* Reading the header also moves the file to byte 2048, where the first read in ring_callback
       begins. */
    test_dec("header_read", sceIoRead(movie_fd, header, sizeof header));
    test_dec("init", sceMpegInit());
    int ring_size = sceMpegRingbufferQueryMemSize(RING_PACKETS);
    test_dec("ring_size", ring_size);
    /* ring_size is handed over as the size of ring_data, so the queried value must not exceed that
       array. The 0x77 is the callback's argument, which ring_callback ignores. */
    test_dec("construct",
             sceMpegRingbufferConstruct(ring, RING_PACKETS, ring_data, ring_size, (void*)ring_callback, (void*)0x77));
    test_hex("work_size", (unsigned int)sceMpegQueryMemSize(0));
    void* mpeg = 0;
    test_dec("create", sceMpegCreate(&mpeg, work, sizeof work, ring, 512, 0, 0));
    int offset = 0, size = 0;
    test_dec("stream_offset_result", sceMpegQueryStreamOffset(&mpeg, header, &offset));
    test_dec("stream_offset", offset);
    test_dec("stream_size_result", sceMpegQueryStreamSize(header, &size));
    test_dec("stream_size", size);
    void* video = sceMpegRegistStream(&mpeg, 0, 0);
    void* audio = sceMpegRegistStream(&mpeg, 1, 0);
    test_dec("video_stream", (int)video);
    test_dec("audio_stream", (int)audio);
    void* es = sceMpegMallocAvcEsBuf(&mpeg);
    test_dec("es_buffer", (int)es);
    int es_size = 0, out_size = 0;
    sceMpegQueryAtracEsSize(&mpeg, &es_size, &out_size);
    test_dec("atrac_es_size", es_size);
    test_dec("atrac_out_size", out_size);
    test_dec("init_avc_au", sceMpegInitAu(&mpeg, es, avc_au));
    test_dec("init_atrac_au", sceMpegInitAu(&mpeg, 0, atrac_au));

    test_dec("available_before", sceMpegRingbufferAvailableSize(ring));
    test_dec("put", sceMpegRingbufferPut(ring, RING_PACKETS, sceMpegRingbufferAvailableSize(ring)));
    test_dec("callback_calls", callback_calls);
    test_dec("ring_filled", (int)ring[3]);
    test_dec("ring_write_position", (int)ring[2]);
    test_dec("available_after", sceMpegRingbufferAvailableSize(ring));
    /* Passes 100 as the free space instead of asking the ring; the callback count printed next is
       cumulative, so it shows whether this put read the file again. */
    test_dec("put_at_end_of_file", sceMpegRingbufferPut(ring, RING_PACKETS, 100));
    test_dec("callback_calls_at_end_of_file", callback_calls);

    int pictures = 0, lit = 0, units = 0, blocks_with_sound = 0, last_avc = 0;
    for (int frame = 0; frame < 70; ++frame) {
        int attribute = 0;
        last_avc = sceMpegGetAvcAu(&mpeg, video, avc_au, &attribute);
        /* The first nonzero code ends the loop and stays in last_avc for the report; if all 70
           passes succeed it is 0. */
        if (last_avc != 0) {
            break;
        }
        units += 1;
        void* target = picture;
        int ready = 0;
        /* A picture counts only if the decode succeeded and also set ready to 1; ready starts at 0
           on every pass. */
        if (sceMpegAvcDecode(&mpeg, avc_au, 64, &target, &ready) == 0 && ready == 1) {
            pictures += 1;
            lit += any_nonzero((const unsigned char*)picture, sizeof picture);
        }
        sceMpegGetAtracAu(&mpeg, audio, atrac_au, 0);
        sceMpegAtracDecode(&mpeg, atrac_au, sound, 1);
        blocks_with_sound += any_nonzero(sound, sizeof sound) ? 1 : 0;
    }
    test_dec("access_units", units);
    test_hex("after_last_unit", (unsigned int)last_avc);
    test_dec("pts_after_last_unit", (int)avc_au[1]);
    test_dec("pictures", pictures);
    test_dec("pictures_not_black", lit);
    /* Reports a threshold rather than the number of blocks, as the exact count could vary with the
       host's floating point. */
    test_dec("sound_blocks_at_least_15", blocks_with_sound >= 15);
    void* target = picture;
    /* Neither 0 nor 1, so the report tells a stored result from an untouched variable. */
    int ready = 5;
    test_hex("decode_after_end", (unsigned int)sceMpegAvcDecode(&mpeg, avc_au, 64, &target, &ready));
    test_dec("ready_after_end", ready);
    /* sound is not cleared first: if the last block was audible, silence here means that this call
       overwrote it. */
    sceMpegAtracDecode(&mpeg, atrac_au, sound, 1);
    test_dec("silence_after_end", !any_nonzero(sound, sizeof sound));
    int status = 7;
    test_dec("decode_stop", sceMpegAvcDecodeStop(&mpeg, 64, &target, &status));
    test_dec("stop_status", status);
    /* Teardown runs from the inside out: the buffer and stream need the mpeg handle, the handle
       was created over the ring, and the ring's callback reads movie_fd, which is closed last. */
    sceMpegFreeAvcEsBuf(&mpeg, es);
    sceMpegUnRegistStream(&mpeg, video);
    sceMpegDelete(&mpeg);
    sceMpegRingbufferDestruct(ring);
    test_dec("ring_filled_after_destruct", (int)ring[3]);
    sceMpegFinish();
    sceIoClose(movie_fd);
}

int main(void) {
    music();
    movie();
    return test_finish();
}

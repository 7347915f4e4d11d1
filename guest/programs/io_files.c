/*
 * Disc and memory-stick files as a game uses them: a directory listing that places the files in the UMD sector space,
 * ordinary opens, reads, seeks and writes, raw sector ranges, stat records, the memory-stick device commands and the
 * error codes. Every result goes to out.txt.
 */
#include "test_report.h"

#include <psp_imports.h>

/* Each section opens its own files, reads into this one shared buffer and reports handles, lengths
   and contents at once, before the next read overwrites them. Text is reported as strings, binary
   data as a hash or a count of nonzero bytes. The sections run in a fixed order from main, and the
   last one reopens a disc file after the failed calls to see that it still reads normally. */
static unsigned char buffer[8192];

/* A hash that depends on order, wrapping at 32 bits: bytes 1, 2 give 33, while 2, 1 give 63. */
static unsigned int byte_sum(const unsigned char* p, int n) {
    unsigned int sum = 0;
    for (int i = 0; i < n; ++i) {
        sum = sum * 31 + p[i];
    }
    return sum;
}

static int nonzero_count(const unsigned char* p, int n) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
        count += p[i] != 0;
    }
    return count;
}

static void list_directory(const char* path) {
    static SceIoDirent entry;
    SceUID dir = sceIoDopen(path);
    test_dec("dopen", dir);
    while (sceIoDread(dir, &entry) > 0) {
        test_str("name", entry.name);
        test_hex("mode", entry.mode);
        test_dec64("size", (long long)entry.size);
        /* The first private word is the file's start sector, the same numbering that the sce_lbn
           paths below use. */
        test_dec("sector", (int)entry.private_words[0]);
    }
    /* The loop ends on 0 as well as on an error, so one more read is made to report which of them
       it is. */
    test_dec("dread_end", sceIoDread(dir, &entry));
    test_dec("dclose", sceIoDclose(dir));
}

static void read_a_text_file(void) {
    /* errors() opens the same file as DATA/notes.txt, so both opens succeed only if letter case is
       ignored. */
    SceUID fd = sceIoOpen("disc0:/data/NOTES.TXT", PSP_O_RDONLY, 0);
    test_dec("open_notes", fd);
    int n = sceIoRead(fd, buffer, 9);
    /* sceIoRead adds no terminator, so one is placed after the bytes read before the buffer is
       used as a string. */
    buffer[n] = 0;
    test_dec("read", n);
    test_str("text", (const char*)buffer);
    test_dec64("seek_end_minus_6", sceIoLseek(fd, -6, PSP_SEEK_END));
    /* Asks for 100 bytes with 6 left, which gives a short read and leaves the position at the end
       for the next call. */
    n = sceIoRead(fd, buffer, 100);
    buffer[n] = 0;
    test_dec("read_tail", n);
    test_str("tail", (const char*)buffer);
    test_dec("read_past_end", sceIoRead(fd, buffer, 100));
    test_dec64("seek_cur_back_3", sceIoLseek(fd, -3, PSP_SEEK_CUR));
    test_dec64("seek_negative", sceIoLseek(fd, -100, PSP_SEEK_SET));
    test_hex("write_read_only", (unsigned int)sceIoWrite(fd, "x", 1));
    test_dec("close", sceIoClose(fd));
    test_hex("close_again", (unsigned int)sceIoClose(fd));
}

static void write_and_read_back(void) {
    SceUID fd = sceIoOpen("ms0:/written.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    test_dec("open_write", fd);
    test_dec("write", sceIoWrite(fd, "first line\n", 11));
    test_dec("close_write", sceIoClose(fd));

    /* Opened without PSP_O_TRUNC, so the 11 bytes written above are still there to be changed in
       place. */
    fd = sceIoOpen("ms0:/written.txt", PSP_O_RDWR, 0);
    test_dec("open_rdwr", fd);
    test_dec64("seek_to_6", sceIoLseek(fd, 6, PSP_SEEK_SET));
    /* Bytes 6 to 9 hold "line", so the content becomes "first LINE" and a newline, with the length
       still 11. */
    test_dec("overwrite", sceIoWrite(fd, "LINE", 4));
    /* Reads and writes share one position, now 10; without this seek the read would get just the
       final newline. */
    test_dec64("seek_start", sceIoLseek(fd, 0, PSP_SEEK_SET));
    int n = sceIoRead(fd, buffer, 64);
    buffer[n] = 0;
    test_dec("read_back", n);
    test_str("content", (const char*)buffer);
    test_dec("close_rdwr", sceIoClose(fd));
}

/* The paths give a start sector and a byte count in hex: lbn0x22 is sector 34 and size0x800 is
   2048 bytes, one sector. */
static void read_raw_sectors(void) {
    /* Sector 34 is the first sector of B.BIN: a host stream that ends at the file's 5000 bytes. */
    SceUID fd = sceIoOpen("disc0:/sce_lbn0x22_size0x800", PSP_O_RDONLY, 0);
    test_dec("raw_file_open", fd);
    test_dec64("raw_file_end", sceIoLseek(fd, 0, PSP_SEEK_END));
    test_dec64("raw_file_seek", sceIoLseek(fd, 4990, PSP_SEEK_SET));
    /* 4990 lies past the 0x800 in the path but within the file's 5000 bytes, so 10 of the 100
       bytes asked for remain. */
    int n = sceIoRead(fd, buffer, 100);
    test_dec("raw_file_tail", n);
    test_hex("raw_file_tail_sum", byte_sum(buffer, n));
    test_dec("raw_file_close", sceIoClose(fd));

    /* Sector 35 lies inside B.BIN: a range of the sector space, B.BIN's last 2952 bytes and 1144 bytes of slack. */
    fd = sceIoOpen("disc0:/sce_lbn0x23_size0x1800", PSP_O_RDONLY, 0);
    test_dec("range_open", fd);
    for (int i = 0; i < 4096; ++i) {
        /* The filler makes the slack check meaningful: zeros found there must have come from the
           read. */
        buffer[i] = 0xEE;
    }
    n = sceIoRead(fd, buffer, 4096);
    test_dec("range_read", n);
    /* Sector 34 holds the first 2048 of the 5000 bytes, which leaves 2952; the file's three
       sectors span 6144 bytes, hence 1144 of slack. */
    test_hex("range_sum", byte_sum(buffer, 2952));
    test_dec("range_slack_nonzero", nonzero_count(buffer + 2952, 1144));
    /* The range is 0x1800, or 6144 bytes, so 2048 are left of it: sector 37, the first one after
       B.BIN. */
    n = sceIoRead(fd, buffer, 4096);
    test_dec("range_read_rest", n);
    test_hex("range_notes_sum", byte_sum(buffer, 36));
    test_dec64("range_seek_back", sceIoLseek(fd, -5, PSP_SEEK_SET));
    /* Aims far beyond the 6144 bytes of the range; the read that follows shows what is available
       from there. */
    test_dec64("range_seek_past", sceIoLseek(fd, 0x10000, PSP_SEEK_CUR));
    test_dec("range_read_at_end", sceIoRead(fd, buffer, 16));
    test_hex("range_write", (unsigned int)sceIoWrite(fd, buffer, 16));
    test_dec("range_close", sceIoClose(fd));

    /* Sectors 0 to 31 belong to no file. */
    fd = sceIoOpen("disc0:/sce_lbn0x0_size0x10000", PSP_O_RDONLY, 0);
    /* If the read reported bytes without storing them, this one would show up in the nonzero
       count. */
    buffer[0] = 0xEE;
    n = sceIoRead(fd, buffer, 2048);
    test_dec("leading_read", n);
    test_dec("leading_nonzero", nonzero_count(buffer, n));
    sceIoClose(fd);
}

static void stat_paths(void) {
    static SceIoStat st;
    test_dec("stat_file", sceIoGetstat("disc0:/DATA/b.bin", &st));
    test_hex("stat_file_mode", st.mode);
    test_hex("stat_file_attr", st.attr);
    test_dec64("stat_file_size", (long long)st.size);
    test_dec("stat_dir", sceIoGetstat("disc0:/DATA/SUB", &st));
    test_hex("stat_dir_mode", st.mode);
    test_hex("stat_dir_attr", st.attr);
    test_dec64("stat_dir_size", (long long)st.size);
    /* st still holds the directory's record, so a marker is set to show whether a failed call
       writes to it. */
    st.mode = 0x5A5A5A5A;
    test_hex("stat_missing", (unsigned int)sceIoGetstat("disc0:/DATA/none.bin", &st));
    test_hex("stat_missing_untouched", st.mode);
}

static void memory_stick(void) {
    unsigned int word = 7;
    test_dec("devctl_inserted", sceIoDevctl("mscmhc0:", 0x02025806, 0, 0, &word, 4));
    test_dec("inserted", (int)word);
    word = 0;
    test_dec("devctl_set_flag", sceIoDevctl("fatms0:", 0x02415823, &word, 4, 0, 0));
    /* Preset to a value other than the 0 just sent, so the report shows whether the command really
       stored the flag. */
    word = 9;
    test_dec("devctl_get_flag", sceIoDevctl("fatms0:", 0x02425823, 0, 0, &word, 0));
    test_dec("flag", (int)word);
    test_hex("devctl_unsupported", (unsigned int)sceIoDevctl("fatms0:", 0x02025806, 0, 0, &word, 4));
}

static void errors(void) {
    test_hex("open_missing", (unsigned int)sceIoOpen("disc0:/DATA/none.bin", PSP_O_RDONLY, 0));
    test_hex("open_flags_0", (unsigned int)sceIoOpen("disc0:/DATA/b.bin", 0, 0));
    test_hex("open_disc_for_write", (unsigned int)sceIoOpen("disc0:/DATA/notes.txt", PSP_O_WRONLY | PSP_O_TRUNC, 0));
    test_hex("read_bad_handle", (unsigned int)sceIoRead(99, buffer, 4));
    test_hex("dopen_missing", (unsigned int)sceIoDopen("disc0:/NOWHERE"));
    /* One of the refused opens asked for truncation, so the length read here shows that the file
       kept its contents. */
    SceUID fd = sceIoOpen("disc0:/DATA/notes.txt", PSP_O_RDONLY, 0);
    test_dec("open_after_errors", fd);
    test_dec("notes_still_whole", sceIoRead(fd, buffer, 100));
    sceIoClose(fd);
}

int main(void) {
    list_directory("disc0:/DATA");
    /* The same directory in lower case and with a trailing slash; its entries can be compared with
       those of the first listing. */
    list_directory("disc0:/data/");
    read_a_text_file();
    write_and_read_back();
    read_raw_sectors();
    stat_paths();
    memory_stick();
    errors();
    return test_finish();
}

/*
 * Savedata through the sceUtility dialog as a game drives it, in a fresh game directory: a save of ABCD0001/DATA.BIN
 * with an icon, call by call (each call's result and the block's result word), then the save loaded back, the sizes,
 * the game's list of saves and the save deleted, each through a whole dialog; the system parameters and the network
 * module ids. Every result goes to out.txt.
 */
#include "savedata_block.h"
#include "test_report.h"

#include <psp_imports.h>
#include <string.h>

/* Runs six steps in sequence from main, five of them on savedata dialogs, and collects their
   results as labelled lines in memory. The dialog steps share this one block and clear it through
   savedata_block_init, so what passes from one step to the next is the save on storage. Their
   order therefore matters: load, sizes and list look at the save written first, and delete_save
   removes it last. Only the final test_finish writes the report, so a run that stops earlier
   leaves no results from it. */
static SavedataBlock block;
static const char save_bytes[] = "level=7 lives=3";
static const unsigned char icon[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
static char load_buffer[64];
static unsigned char size_report[64];
static unsigned char list_entries[4 * 72];
static unsigned int list_request[3];

/* The dialog call is an argument, so it has returned before the result word is read here. */
static void report_call(const char* call, int rc) {
    test_hex(call, (unsigned int)rc);
    test_hex("result", savedata_get(&block, SAVEDATA_RESULT));
}

static void report_file(const char* label, const char* path) {
    static SceIoStat st;
    int rc = sceIoGetstat(path, &st);
    /* A failed stat prints its code in hex and a found file its size in decimal, so the two cases
       look different in the report. */
    if (rc < 0) {
        test_hex(label, (unsigned int)rc);
    } else {
        test_dec64(label, (long long)st.size);
    }
}

static void save_call_by_call(void) {
    test_line("save");
    savedata_block_init(&block, 1, "ABCD", "0001", "");
    /* The buffer is 16 bytes with its terminator, but 15 are given as data, so the terminating
       zero is not part of the save. */
    savedata_block_data(&block, (void*)save_bytes, sizeof save_bytes, sizeof save_bytes - 1);
    savedata_block_file(&block, SAVEDATA_ICON0, icon, sizeof icon);
    /* Init leaves this word 0, the same as success; the marker shows which call first writes it. */
    savedata_put(&block, SAVEDATA_RESULT, 0xDEADBEEF);
    report_call("init_start", sceUtilitySavedataInitStart(&block));
    report_call("update", sceUtilitySavedataUpdate(1));
    /* Checked between the two updates, to record whether the first one already wrote the file. */
    report_file("data_before", "ms0:/PSP/SAVEDATA/ABCD0001/DATA.BIN");
    report_call("update", sceUtilitySavedataUpdate(1));
    report_file("data_file", "ms0:/PSP/SAVEDATA/ABCD0001/DATA.BIN");
    report_file("icon0_file", "ms0:/PSP/SAVEDATA/ABCD0001/ICON0.PNG");
    /* No descriptor was filled for this picture, unlike the icon. */
    report_file("pic1_file", "ms0:/PSP/SAVEDATA/ABCD0001/PIC1.PNG");
    report_call("shutdown_start", sceUtilitySavedataShutdownStart());
    report_call("get_status", sceUtilitySavedataGetStatus());
    report_call("get_status", sceUtilitySavedataGetStatus());
}

static void load(void) {
    test_line("load");
    memset(load_buffer, 0, sizeof load_buffer);
    savedata_block_init(&block, 0, "ABCD", "0001", "DATA.BIN");
    savedata_block_data(&block, load_buffer, sizeof load_buffer, 0);
    test_hex("load", (unsigned int)savedata_run(&block));
    test_dec("data_size", (int)savedata_get(&block, SAVEDATA_DATA_SIZE));
    /* The buffer was zeroed and is larger than the 15 saved bytes, so the text ends in a zero. */
    test_str("data", load_buffer);
}

static void sizes(void) {
    test_line("sizes");
    savedata_block_init(&block, 8, "ABCD", "0001", "");
    savedata_put(&block, SAVEDATA_SIZE_REPORT, (unsigned int)size_report);
    test_hex("sizes", (unsigned int)savedata_run(&block));
    test_str("game", (const char*)size_report);
    test_str("save", (const char*)size_report + 16);
    test_dec("clusters", (int)*(unsigned int*)(size_report + 36));
    test_str("used", (const char*)size_report + 44);
    test_str("used_by_clusters", (const char*)size_report + 56);
}

static void list(void) {
    test_line("list");
    savedata_block_init(&block, 11, "ABCD", "", "");
    /* Four matches the room in list_entries; the second word is read back as the entry count. */
    list_request[0] = 4;
    list_request[1] = 0xDEADBEEF;
    list_request[2] = (unsigned int)list_entries;
    savedata_put(&block, SAVEDATA_LIST_REQUEST, (unsigned int)list_request);
    test_hex("list", (unsigned int)savedata_run(&block));
    test_dec("entries", (int)list_request[1]);
    for (unsigned int i = 0; i < list_request[1]; ++i) {
        test_hex("entry_mode", *(unsigned int*)(list_entries + 72 * i));
        /* Records are 72 bytes apart with the name at 52, so entry 1 has its name at byte 124. */
        test_str("entry_name", (const char*)list_entries + 72 * i + 52);
    }
}

static void delete_save(void) {
    test_line("delete");
    savedata_block_init(&block, 9, "ABCD", "0001", "");
    test_hex("delete", (unsigned int)savedata_run(&block));
    report_file("folder_after", "ms0:/PSP/SAVEDATA/ABCD0001");
    /* Runs the same block again without init, so the mode and names still stand. */
    test_hex("delete_again", (unsigned int)savedata_run(&block));
    savedata_block_init(&block, 0, "ABCD", "0001", "");
    savedata_block_data(&block, load_buffer, sizeof load_buffer, 0);
    test_hex("load_deleted", (unsigned int)savedata_run(&block));
}

static void system_parameters(void) {
    static char nickname[128];
    int language = -1;
    test_line("system");
    test_hex("language_rc", (unsigned int)sceUtilityGetSystemParamInt(8, &language));
    test_dec("language", language);
    /* Reuses language as the output, which is harmless because its value has already been
       reported. */
    test_hex("param_1", (unsigned int)sceUtilityGetSystemParamInt(1, &language));
    test_hex("nickname_rc", (unsigned int)sceUtilityGetSystemParamString(1, nickname, sizeof nickname));
    test_str("nickname", nickname);
    test_hex("net_module", (unsigned int)sceUtilityLoadNetModule(1));
    test_hex("net_module", (unsigned int)sceUtilityLoadNetModule(3));
}

int main(void) {
    save_call_by_call();
    load();
    sizes();
    list();
    delete_save();
    system_parameters();
    return test_finish();
}

/*
 * The parameter block of the sceUtility savedata dialog, filled by offset, and the dialog's run from start to end:
 *
 *   static SavedataBlock block;
 *   savedata_block_init(&block, 1, "ABCD", "0001", "");   mode 1 (save) of ABCD0001/DATA.BIN
 *   savedata_block_data(&block, bytes, sizeof bytes, n);  the data buffer, its size and the bytes to save
 *   savedata_block_file(&block, SAVEDATA_ICON0, png, size);
 *   int result = savedata_run(&block);                    the block's result word
 */
#ifndef SAVEDATA_BLOCK_H
#define SAVEDATA_BLOCK_H

#include <psp_imports.h>
#include <string.h>

#define SAVEDATA_BLOCK_SIZE 1536

/* Offsets of the fields. */
#define SAVEDATA_RESULT 28
#define SAVEDATA_MODE 48
#define SAVEDATA_GAME_NAME 60  /* 13 bytes */
#define SAVEDATA_SAVE_NAME 76  /* 20 bytes */
#define SAVEDATA_FILE_NAME 100 /* 13 bytes */
#define SAVEDATA_BUFFER 116
#define SAVEDATA_BUFFER_SIZE 120
#define SAVEDATA_DATA_SIZE 124
#define SAVEDATA_ICON0 1412 /* file descriptors: buffer, buffer size, data size, unused */
#define SAVEDATA_ICON1 1428
#define SAVEDATA_PIC1 1444
#define SAVEDATA_SND0 1460
#define SAVEDATA_FREE_REPORT 1488
#define SAVEDATA_SIZE_REPORT 1492
#define SAVEDATA_USED_REPORT 1496
#define SAVEDATA_LIST_REQUEST 1524

typedef struct {
    unsigned int words[SAVEDATA_BLOCK_SIZE / 4];
} SavedataBlock;

static void savedata_put(SavedataBlock* block, unsigned int offset, unsigned int value) {
    block->words[offset / 4] = value;
}

static unsigned int savedata_get(const SavedataBlock* block, unsigned int offset) { return block->words[offset / 4]; }

static void savedata_put_text(SavedataBlock* block, unsigned int offset, const char* text, unsigned int length) {
    char* field = (char*)block->words + offset;
    unsigned int n = strlen(text);
    memset(field, 0, length);
    memcpy(field, text, n < length ? n : length);
}

__attribute__((unused)) static void savedata_block_init(SavedataBlock* block, unsigned int mode, const char* game,
                                                        const char* save, const char* file) {
    memset(block, 0, sizeof *block);
    savedata_put(block, 0, SAVEDATA_BLOCK_SIZE);
    savedata_put(block, SAVEDATA_MODE, mode);
    savedata_put_text(block, SAVEDATA_GAME_NAME, game, 13);
    savedata_put_text(block, SAVEDATA_SAVE_NAME, save, 20);
    savedata_put_text(block, SAVEDATA_FILE_NAME, file, 13);
}

__attribute__((unused)) static void savedata_block_data(SavedataBlock* block, void* buffer, unsigned int buffer_size,
                                                        unsigned int data_size) {
    savedata_put(block, SAVEDATA_BUFFER, (unsigned int)buffer);
    savedata_put(block, SAVEDATA_BUFFER_SIZE, buffer_size);
    savedata_put(block, SAVEDATA_DATA_SIZE, data_size);
}

__attribute__((unused)) static void savedata_block_file(SavedataBlock* block, unsigned int descriptor,
                                                        const void* bytes, unsigned int size) {
    savedata_put(block, descriptor + 0, (unsigned int)bytes);
    savedata_put(block, descriptor + 4, size);
    savedata_put(block, descriptor + 8, size);
}

/* Start, the two updates (the second runs the operation), shut down, and the status polls until the dialog is free;
   the block's result word, or the first failing call's code. */
__attribute__((unused)) static int savedata_run(SavedataBlock* block) {
    int rc = sceUtilitySavedataInitStart(block);
    if (rc < 0) {
        return rc;
    }
    while (sceUtilitySavedataGetStatus() != 3) {
        rc = sceUtilitySavedataUpdate(1);
        if (rc < 0) {
            return rc;
        }
    }
    rc = sceUtilitySavedataShutdownStart();
    if (rc < 0) {
        return rc;
    }
    while (sceUtilitySavedataGetStatus() != 0) {
    }
    return (int)savedata_get(block, SAVEDATA_RESULT);
}

#endif

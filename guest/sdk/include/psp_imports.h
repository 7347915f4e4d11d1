/*
 * The PSP library functions of psp_import_table.h and psp_profile_imports.h, declared for guest programs. A call
 * reaches the function's import stub, which psp-pack writes for every function the program uses.
 */
#ifndef PSP_IMPORTS_H
#define PSP_IMPORTS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef int SceUID;
typedef unsigned int SceSize;
typedef int SceSSize;
typedef unsigned int SceUInt;
typedef int SceMode;
typedef long long SceOff;
typedef long long SceInt64;
typedef unsigned long long SceUInt64;

typedef int (*SceKernelThreadEntry)(SceSize arg_size, void* arg);
typedef int (*SceKernelCallbackFunction)(int arg1, int arg2, void* common);

/* sceIoOpen flags */
#define PSP_O_RDONLY 0x0001
#define PSP_O_WRONLY 0x0002
#define PSP_O_RDWR 0x0003
#define PSP_O_APPEND 0x0100
#define PSP_O_CREAT 0x0200
#define PSP_O_TRUNC 0x0400
#define PSP_O_EXCL 0x0800

/* sceIoLseek origins */
#define PSP_SEEK_SET 0
#define PSP_SEEK_CUR 1
#define PSP_SEEK_END 2

/* The record of sceIoGetstat */
typedef struct SceIoStat {
    unsigned int mode;
    unsigned int attr;
    unsigned long long size;
    unsigned short dates[24];
    unsigned int private_words[6];
} SceIoStat;

/* One record of sceIoDread: the stat record (mode, attributes, 64-bit size, dates, private words), then the name */
typedef struct SceIoDirent {
    unsigned int mode;
    unsigned int attr;
    unsigned long long size;
    unsigned short dates[24];
    unsigned int private_words[6]; /* the first is the file's UMD sector */
    char name[256];
    unsigned int d_private;
    unsigned int last;
} SceIoDirent;

/* One record of sceCtrlReadBufferPositive */
typedef struct SceCtrlData {
    unsigned int timestamp; /* low 32 bits of the system time, microseconds */
    unsigned int buttons;
    unsigned char analog_x; /* 128 is the centre */
    unsigned char analog_y;
    unsigned char reserved[6];
} SceCtrlData;

/* SceCtrlData buttons */
#define PSP_CTRL_SELECT 0x0001
#define PSP_CTRL_START 0x0008
#define PSP_CTRL_UP 0x0010
#define PSP_CTRL_RIGHT 0x0020
#define PSP_CTRL_DOWN 0x0040
#define PSP_CTRL_LEFT 0x0080
#define PSP_CTRL_LTRIGGER 0x0100
#define PSP_CTRL_RTRIGGER 0x0200
#define PSP_CTRL_TRIANGLE 0x1000
#define PSP_CTRL_CIRCLE 0x2000
#define PSP_CTRL_CROSS 0x4000
#define PSP_CTRL_SQUARE 0x8000

#define PSP_IMPORT(module, name, nid, result, parameters) result name parameters;
#include "psp_import_table.h"
#include "psp_profile_imports.h"
#undef PSP_IMPORT

#ifdef __cplusplus
}
#endif

#endif

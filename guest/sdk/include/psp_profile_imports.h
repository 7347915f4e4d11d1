/*
 * PSP library functions that the system answers although the game does not import them, in the form of
 * psp_import_table.h (no include guard). Test programs call them; psp_imports.h declares them and the build adds them
 * to psp-pack's import list.
 */

/* sceDisplay */
PSP_IMPORT(sceDisplay, sceDisplayGetVcount, 0x9C6EAAD7, unsigned int, (void))

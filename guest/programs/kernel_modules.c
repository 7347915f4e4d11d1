/*
 * The small system modules: the VBlank sub-interrupt handler that a delay runs once it is enabled, sub-interrupt
 * registration, the volatile memory lock, the power lock, module bookkeeping over an open file and the disc drive.
 * Without the time-slice tick guest time moves only by the delays: a delay runs the handler when it reaches the
 * next VBlank time, which each run of the handler sets to the end of its delay plus 16683 us.
 */
#include <psp_imports.h>

#include "test_report.h"

/* Exercises the small system calls one group at a time and reports each result, so the report
   itself is the test's outcome. The VBlank part registers a handler that counts its runs in a
   shared counter, and the counter is printed between delays to show which delay set it off. The
   other groups follow a valid call with a repeated or ill-timed one, such as a second unlock or a
   load from a closed file. Within a group the order matters, since each call depends on the state
   the previous ones left. */
static int vblank_runs;

/* Runs inside sceKernelDelayThread, whose result is an argument of test_dec, so these lines appear
   in the report above the line of the delay that triggered them. */
static int vblank_handler(int sub, void* arg) {
    ++vblank_runs;
    test_dec("  vblank a0", sub);
    test_hex("  vblank arg", (unsigned int)arg);
    test_dec64("  vblank at", sceKernelGetSystemTimeWide());
    return 0;
}

/* Prints nothing and counts nothing, so the registration checks can pass a real handler without
   touching the report or vblank_runs. */
static int noop(int sub, void* arg) {
    (void)sub;
    (void)arg;
    return 0;
}

static void vblank(void) {
    test_line("vblank sub-interrupt");
    test_dec("register 30/15", sceKernelRegisterSubIntrHandler(30, 15, vblank_handler, (void*)0x1234));
    test_dec("delay 1000", sceKernelDelayThread(1000));
    test_dec("runs while disabled", vblank_runs);
    test_dec("enable", sceKernelEnableSubIntr(30, 15));
    test_dec("delay 1000", sceKernelDelayThread(1000));
    test_dec("delay 1000", sceKernelDelayThread(1000)); /* ends before the next VBlank time */
    /* If the handler ran at time T, the next VBlank time is T + 16683. The following delay ends at
       T + 1000, too early; the one of 20000 ends at T + 21000 and passes it. */
    test_dec("runs", vblank_runs);
    test_dec("delay 20000", sceKernelDelayThread(20000));
    test_dec("runs", vblank_runs);

    test_line("registration");
    /* The slot is still held by vblank_handler, which is released only at the end of this
       function. */
    test_hex("register 30/15 again", sceKernelRegisterSubIntrHandler(30, 15, noop, 0));
    test_hex("register 66/0", sceKernelRegisterSubIntrHandler(66, 0, noop, 0));
    test_hex("register 67/0", sceKernelRegisterSubIntrHandler(67, 0, noop, 0));
    test_hex("register without a handler", sceKernelRegisterSubIntrHandler(30, 14, 0, 0));
    test_hex("enable 30/14", sceKernelEnableSubIntr(30, 14));
    test_hex("release 66/0", sceKernelReleaseSubIntrHandler(66, 0));
    test_hex("release 66/0 again", sceKernelReleaseSubIntrHandler(66, 0));
    test_hex("release 30/15", sceKernelReleaseSubIntrHandler(30, 15));
}

static void suspend(void) {
    test_line("volatile memory");
    void* address = 0;
    int size = 0;
    test_hex("lock mode 1", sceKernelVolatileMemTryLock(1, &address, &size));
    test_hex("lock", sceKernelVolatileMemTryLock(0, &address, &size));
    test_hex("  address", (unsigned int)address);
    test_hex("  size", (unsigned int)size);
    /* Cleared so that the next report shows what the second lock stores, not the address left by
       the first. */
    address = 0;
    test_hex("lock again", sceKernelVolatileMemTryLock(0, &address, &size));
    test_hex("  address", (unsigned int)address);
    test_hex("unlock mode 1", sceKernelVolatileMemUnlock(1));
    test_hex("unlock", sceKernelVolatileMemUnlock(0));
    test_hex("unlock again", sceKernelVolatileMemUnlock(0));

    test_line("power");
    test_hex("lock 0", sceKernelPowerLock(0));
    test_hex("lock 1", sceKernelPowerLock(1));
    test_hex("unlock 0", sceKernelPowerUnlock(0));
    test_hex("unlock 2", sceKernelPowerUnlock(2));
    test_hex("tick", sceKernelPowerTick(0));
}

static void modules(void) {
    test_line("modules");
    SceUID fd = sceIoOpen("disc0:/EBOOT.ELF", PSP_O_RDONLY, 0);
    test_dec("file opened", fd >= 0);
    /* The ids are only reported, not kept: the calls below name 1024 and 1025 outright and so
       depend on these two loads yielding them. */
    test_dec("load", sceKernelLoadModuleByID(fd, 0, 0));
    test_dec("load", sceKernelLoadModuleByID(fd, 0, 0));
    test_hex("load from no file", sceKernelLoadModuleByID(fd + 100, 0, 0));
    /* A marker: 119 in the report would mean that the call left status unwritten. It is set again
       before the stop for the same reason. */
    int status = 0x77;
    test_dec("start 1024", sceKernelStartModule(1024, 0, 0, &status, 0));
    test_dec("  status", status);
    test_dec("start 1025 without status", sceKernelStartModule(1025, 0, 0, 0, 0));
    status = 0x77;
    test_dec("stop 1024", sceKernelStopModule(1024, 0, 0, &status, 0));
    test_dec("  status", status);
    test_dec("unload 1025", sceKernelUnloadModule(1025));
    test_hex("unload 1025 again", sceKernelUnloadModule(1025));
    test_hex("start 1025", sceKernelStartModule(1025, 0, 0, 0, 0));
    test_hex("stop 9999", sceKernelStopModule(9999, 0, 0, 0, 0));
    sceIoClose(fd);
    /* fd keeps its number after the close, but that number no longer names an open file. */
    test_hex("load from a closed file", sceKernelLoadModuleByID(fd, 0, 0));
}

static void umd(void) {
    test_line("disc drive");
    test_dec("check medium", sceUmdCheckMedium());
    test_hex("drive state", sceUmdGetDriveStat());
    test_dec("activate", sceUmdActivate(1, "disc0:"));
    test_dec("wait drive state", sceUmdWaitDriveStat(0x20));
    test_dec("register callback", sceUmdRegisterUMDCallBack(0));
    test_dec("unregister callback", sceUmdUnRegisterUMDCallBack(0));
}

int main(void) {
    vblank();
    suspend();
    modules();
    umd();
    test_line("done");
    return test_finish() == 0 ? 0 : 1;
}

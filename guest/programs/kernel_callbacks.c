/*
 * Callbacks and the one drive notification of a run: a callback named "UMDCallback" gets count 1 and argument 6
 * when the drive is activated, or at its creation when the activation came first. A notified callback runs on the
 * thread that created it, at that thread's next sceKernelCheckCallback or sceKernelDelayThreadCB, and returns
 * through the kernel's return address. Built twice: UMD_CALLBACKS_BEFORE_ACTIVATION creates two of them before the
 * activation. The test runs without the time-slice tick: guest time moves by delays and by 25 us per check.
 */
#include <psp_imports.h>

#include "test_report.h"

static int callback(int count, int arg, void* common) {
    test_dec("  callback count", count);
    test_dec("  callback arg", arg);
    test_hex("  callback common", (unsigned int)common);
    test_dec("  callback thread", sceKernelGetThreadId());
    return 0;
}

#ifndef UMD_CALLBACKS_BEFORE_ACTIVATION

static int owner(SceSize size, void* argp) {
    (void)size;
    (void)argp;
    test_dec("  owner creates", sceKernelCreateCallback("UMDCallback", callback, (void*)0x11));
    test_dec("  owner sleep", sceKernelSleepThreadCB());
    test_dec("  owner check", sceKernelCheckCallback());
    test_dec("  owner check", sceKernelCheckCallback());
    return 0;
}

static void run(void) {
    test_line("activation first");
    test_dec("activate", sceUmdActivate(1, "disc0:"));
    SceUID t = sceKernelCreateThread("owner", owner, 0x10, 0x1000, 0, 0);
    test_dec("start owner", sceKernelStartThread(t, 0, 0));
    SceInt64 before = sceKernelGetSystemTimeWide();
    test_dec("main check", sceKernelCheckCallback()); /* not the owner */
    test_dec("main check", sceKernelCheckCallback());
    test_dec64("two checks took", sceKernelGetSystemTimeWide() - before);
    test_dec("wake the owner", sceKernelWakeupThread(t));
    SceUID second = sceKernelCreateCallback("UMDCallback", callback, (void*)0x22);
    test_dec("second UMDCallback", second);
    test_dec("main check", sceKernelCheckCallback()); /* the notification was given already */
    test_dec("delete", sceKernelDeleteCallback(second));
    test_hex("delete again", sceKernelDeleteCallback(second));
}

#else

static void run(void) {
    test_line("callbacks first");
    test_dec("create", sceKernelCreateCallback("UMDCallback", callback, (void*)0x11));
    test_dec("create", sceKernelCreateCallback("UMDCallback", callback, (void*)0x22));
    test_dec("create", sceKernelCreateCallback(0, callback, (void*)0x33));
    test_dec("activate", sceUmdActivate(1, "disc0:"));
    SceInt64 before = sceKernelGetSystemTimeWide();
    test_dec("delaycb", sceKernelDelayThreadCB(1000)); /* the first callback runs instead */
    test_dec64("took", sceKernelGetSystemTimeWide() - before);
    test_dec("check", sceKernelCheckCallback());
    test_dec("check", sceKernelCheckCallback());
    before = sceKernelGetSystemTimeWide();
    test_dec("delaycb", sceKernelDelayThreadCB(1000));
    test_dec64("took", sceKernelGetSystemTimeWide() - before);
}

#endif

int main(void) {
    run();
    test_line("done");
    return test_finish() == 0 ? 0 : 1;
}

/*
 * Semaphores: a signal grants the waiters whose request fits, oldest first, skipping those that do not; deletion
 * releases every waiter with 0x800201A7; counts above the maximum are refused. The waiters are more urgent than
 * the main thread (0x20), so a released waiter reports before the call that released it returns.
 */
#include <psp_imports.h>

#include "test_report.h"

static SceUID sema;
static int requests[2];

static int waiter_a(SceSize size, void* argp) {
    (void)size;
    (void)argp;
    test_hex("  A got", sceKernelWaitSema(sema, requests[0], 0));
    return 0;
}

static int waiter_b(SceSize size, void* argp) {
    (void)size;
    (void)argp;
    test_hex("  B got", sceKernelWaitSema(sema, requests[1], 0));
    return 0;
}

/* Takes the count one by one: it is never negative and polling never blocks. */
static int drain(void) {
    int n = 0;
    while (sceKernelPollSema(sema, 1) == 0)
        ++n;
    return n;
}

static void waiters(const char* title, int a, int b) {
    test_line(title);
    sema = sceKernelCreateSema(title, 0, 0, 5, 0);
    requests[0] = a;
    requests[1] = b;
    sceKernelStartThread(sceKernelCreateThread("A", waiter_a, 0x10, 0x1000, 0, 0), 0, 0);
    sceKernelStartThread(sceKernelCreateThread("B", waiter_b, 0x10, 0x1000, 0, 0), 0, 0);
}

int main(void) {
    waiters("waiters 3 then 1, signal 2", 3, 1);
    test_dec("signal", sceKernelSignalSema(sema, 2));
    test_dec("count", drain());
    test_dec("delete", sceKernelDeleteSema(sema));

    waiters("waiters 2 and 2, signal 4", 2, 2);
    test_dec("signal", sceKernelSignalSema(sema, 4));
    test_dec("count", drain());
    test_dec("delete", sceKernelDeleteSema(sema));

    waiters("waiters 5 and 4, deleted", 5, 4);
    test_dec("delete", sceKernelDeleteSema(sema));

    test_line("limits");
    sema = sceKernelCreateSema("limits", 0, 2, 3, 0);
    test_dec("created", sema);
    test_hex("signal past the maximum", sceKernelSignalSema(sema, 2));
    test_hex("signal 0", sceKernelSignalSema(sema, 0));
    test_hex("wait above the maximum", sceKernelWaitSema(sema, 4, 0));
    test_hex("wait 2 (met at once)", sceKernelWaitSema(sema, 2, 0));
    test_hex("poll 1", sceKernelPollSema(sema, 1));
    test_dec("signal 3", sceKernelSignalSema(sema, 3));
    test_hex("poll 4", sceKernelPollSema(sema, 4));
    test_dec("poll 3", sceKernelPollSema(sema, 3));
    test_dec("delete", sceKernelDeleteSema(sema));
    test_hex("delete again", sceKernelDeleteSema(sema));
    test_hex("signal deleted", sceKernelSignalSema(sema, 1));
    test_hex("create max 0", sceKernelCreateSema("bad", 0, 0, 0, 0));
    test_hex("create initial above max", sceKernelCreateSema("bad", 0, 4, 3, 0));
    test_dec("create initial = max", sceKernelCreateSema("full", 0, 3, 3, 0));
    test_line("done");
    return test_finish() == 0 ? 0 : 1;
}

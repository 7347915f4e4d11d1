/*
 * Thread management: stack sizes and the reuse of released stacks, argument blocks, which thread runs when a call
 * readies a more urgent one, suspension, wakeups and sleeps, delays, waits for thread ends and deletion. Every line
 * follows from the kernel's rules; the test runs without the time-slice tick, so guest time moves only by delays.
 * The main thread has priority 0x20.
 */
#include <psp_imports.h>

#include "test_report.h"

static SceUID main_thread;
static SceUID other;
static SceUID sema;

static unsigned int word_at(const void* base, int offset) {
    return *(const volatile unsigned int*)((const char*)base + offset);
}

/* Started with a 16-byte argument block, which lies 256 + 16 bytes below the stack top: reports the stack's size
 * from the bottom address that the kernel stores at top - 56. */
static int report_stack(SceSize size, void* argp) {
    (void)size;
    test_dec("  stack bytes", (int)(272 - (word_at(argp, 272 - 56) - (unsigned int)argp)));
    return 0;
}

static int show_arguments(SceSize size, void* argp) {
    SceUID self = sceKernelGetThreadId();
    test_dec("  arg size", (int)size);
    test_str("  arg text", (const char*)argp);
    /* Five bytes round to 16 below the initial sp (top - 256); the uid and the guard words frame the top. */
    test_dec("  uid at top-64", word_at(argp, 272 - 64) == (unsigned int)self);
    test_hex("  word at top-8", word_at(argp, 272 - 8));
    test_hex("  word at top-4", word_at(argp, 272 - 4));
    return 0;
}

static int log_and_return(SceSize size, void* argp) {
    (void)size;
    test_str("  runs", (const char*)argp);
    return 0;
}

static int waker(SceSize size, void* argp) {
    (void)size;
    (void)argp;
    test_line("  waker runs");
    test_dec("  waker wakeup", sceKernelWakeupThread(main_thread));
    return 0;
}

static int sema_waiter(SceSize size, void* argp) {
    (void)size;
    (void)argp;
    test_dec("  waiter got", sceKernelWaitSema(sema, 1, 0));
    test_dec("  waiter sleep", sceKernelSleepThreadCB()); /* the counted wakeup: returns at once */
    return 0;
}

static int sleeper(SceSize size, void* argp) {
    (void)size;
    (void)argp;
    sceKernelSleepThreadCB();
    test_line("  sleeper woke"); /* never: it is terminated while it sleeps */
    return 0;
}

static int end_waiter(SceSize size, void* argp) {
    (void)size;
    (void)argp;
    test_hex("  end wait", sceKernelWaitThreadEnd(other, 0));
    return 0;
}

static int exit_deleter(SceSize size, void* argp) {
    (void)size;
    (void)argp;
    test_line("  exit-deleting");
    sceKernelExitDeleteThread(0);
    return 1;
}

static SceUID start_with_text(SceUID thid, const char* text) {
    unsigned int n = 0;
    while (text[n] != 0)
        ++n;
    return sceKernelStartThread(thid, n + 1, (void*)text);
}

static void stacks(void) {
    static char block[16];
    test_line("stack sizes");
    test_hex("create 511", sceKernelCreateThread("s511", report_stack, 0x30, 511, 0, 0));
    SceUID t512 = sceKernelCreateThread("s512", report_stack, 0x10, 512, 0, 0);
    test_dec("create 512", t512);
    sceKernelStartThread(t512, sizeof block, block);
    SceUID t513 = sceKernelCreateThread("s513", report_stack, 0x10, 513, 0, 0);
    test_dec("create 513", t513);
    sceKernelStartThread(t513, sizeof block, block);

    /* A and B below each other; A's released range serves C, and B's release gives both back to the gap. */
    test_line("released stacks");
    unsigned int free0 = sceKernelMaxFreeMemSize();
    SceUID a = sceKernelCreateThread("A", report_stack, 0x30, 0x4000, 0, 0);
    SceUID b = sceKernelCreateThread("B", report_stack, 0x30, 0x4000, 0, 0);
    test_dec("taken by A and B", (int)(free0 - sceKernelMaxFreeMemSize()));
    test_dec("delete A", sceKernelDeleteThread(a));
    test_dec("taken after deleting A", (int)(free0 - sceKernelMaxFreeMemSize()));
    SceUID c = sceKernelCreateThread("C", report_stack, 0x30, 0x1000, 0, 0);
    test_dec("taken after creating C", (int)(free0 - sceKernelMaxFreeMemSize()));
    test_dec("delete B", sceKernelDeleteThread(b));
    test_dec("taken after deleting B", (int)(free0 - sceKernelMaxFreeMemSize()));
    test_dec("delete C", sceKernelDeleteThread(c));
    test_dec("taken after deleting C", (int)(free0 - sceKernelMaxFreeMemSize()));
}

static void arguments(void) {
    test_line("argument block");
    SceUID t = sceKernelCreateThread("args", show_arguments, 0x10, 0x1000, 0, 0);
    test_dec("start", sceKernelStartThread(t, 5, "abcd"));
    test_hex("start again", sceKernelStartThread(t, 0, 0));
    test_hex("start unknown", sceKernelStartThread(999, 0, 0));
}

static void who_runs(void) {
    test_line("more urgent start");
    SceUID t = sceKernelCreateThread("urgent", log_and_return, 0x10, 0x1000, 0, 0);
    test_dec("start", start_with_text(t, "urgent"));

    test_line("priority change");
    t = sceKernelCreateThread("equal", log_and_return, 0x20, 0x1000, 0, 0);
    test_dec("start", start_with_text(t, "equal"));
    test_dec("keep priority", sceKernelChangeThreadPriority(0, 0));
    test_dec("lower own priority", sceKernelChangeThreadPriority(0, 0x28));
    test_dec("restore priority", sceKernelChangeThreadPriority(0, 0x20));
    test_hex("priority 7", sceKernelChangeThreadPriority(0, 7));
    test_hex("priority 120", sceKernelChangeThreadPriority(0, 120));
}

static void suspension(void) {
    test_line("suspend");
    SceUID t = sceKernelCreateThread("suspended", log_and_return, 0x30, 0x1000, 0, 0);
    test_hex("suspend dormant", sceKernelSuspendThread(t));
    test_dec("start", start_with_text(t, "suspended"));
    test_dec("suspend", sceKernelSuspendThread(t));
    test_hex("suspend again", sceKernelSuspendThread(t));
    test_hex("suspend self", sceKernelSuspendThread(main_thread));
    test_dec("delay", sceKernelDelayThread(1000));
    test_line("the suspended thread did not run");
    test_dec("terminate-delete", sceKernelTerminateDeleteThread(t));
}

static void wakeups(void) {
    test_line("wakeups and sleeps");
    SceUID w = sceKernelCreateThread("waker", waker, 0x30, 0x1000, 0, 0);
    sceKernelStartThread(w, 0, 0);
    test_dec("wakeup", sceKernelWakeupThread(main_thread));
    test_dec("wakeup", sceKernelWakeupThread(main_thread));
    test_dec("sleep 1", sceKernelSleepThreadCB());
    test_dec("sleep 2", sceKernelSleepThreadCB());
    test_dec("sleep 3", sceKernelSleepThreadCB());
    test_dec("wait for the waker", sceKernelWaitThreadEnd(w, 0));

    test_line("wakeup of a semaphore waiter");
    sema = sceKernelCreateSema("gate", 0, 0, 1, 0);
    SceUID t = sceKernelCreateThread("waiter", sema_waiter, 0x10, 0x1000, 0, 0);
    sceKernelStartThread(t, 0, 0);
    test_dec("wakeup", sceKernelWakeupThread(t));
    test_line("the waiter still waits");
    test_dec("signal", sceKernelSignalSema(sema, 1));
}

static void delays(void) {
    test_line("delay");
    SceInt64 before = sceKernelGetSystemTimeWide();
    test_dec("delay 1000", sceKernelDelayThread(1000));
    test_dec64("took", sceKernelGetSystemTimeWide() - before);
    before = sceKernelGetSystemTimeWide();
    test_dec("delay 0", sceKernelDelayThread(0));
    test_dec64("took", sceKernelGetSystemTimeWide() - before);
}

static void thread_ends(void) {
    test_line("waits for thread ends");
    SceUID t = sceKernelCreateThread("ends", log_and_return, 0x30, 0x1000, 0, 0);
    start_with_text(t, "ends");
    test_dec("wait for a running thread", sceKernelWaitThreadEnd(t, 0));
    test_dec("wait for an exited thread", sceKernelWaitThreadEnd(t, 0));
    test_hex("wait for thread 0", sceKernelWaitThreadEnd(0, 0));
    test_hex("delete self", sceKernelDeleteThread(main_thread));

    other = sceKernelCreateThread("sleeper", sleeper, 0x10, 0x1000, 0, 0);
    sceKernelStartThread(other, 0, 0);
    SceUID waiter = sceKernelCreateThread("end waiter", end_waiter, 0x10, 0x1000, 0, 0);
    sceKernelStartThread(waiter, 0, 0);
    test_dec("terminate-delete the sleeper", sceKernelTerminateDeleteThread(other));
    test_line("the waiter is released but not yet run");
    test_dec("wait for the waiter", sceKernelWaitThreadEnd(waiter, 0));

    test_line("exit-delete");
    t = sceKernelCreateThread("exit-delete", exit_deleter, 0x10, 0x1000, 0, 0);
    sceKernelStartThread(t, 0, 0);
    /* Erased at once; with MOX_EXIT_DELETE_KEEP the exited record stays and can be deleted. */
    test_hex("delete the exit-deleted thread", sceKernelDeleteThread(t));
}

int main(void) {
    main_thread = sceKernelGetThreadId();
    test_dec("main thread", main_thread);
    test_dec("attr set", sceKernelChangeCurrentThreadAttr(0, 0x00800000));
    test_hex("attr clear", sceKernelChangeCurrentThreadAttr(0x00800000, 0));
    stacks();
    arguments();
    who_runs();
    suspension();
    wakeups();
    delays();
    thread_ends();
    test_line("done");
    if (test_finish() != 0)
        return 1;
    /* The last runnable thread exit-deletes itself: the run ends with all threads completed. */
    sceKernelExitDeleteThread(0);
    return 2;
}

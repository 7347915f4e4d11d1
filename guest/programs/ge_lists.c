/*
 * Display lists as a program sees them: callback records and their codes, list ids, finish callbacks with their
 * arguments delivered in order on the enqueuing thread (at main's vertical-blank waits, and at a second thread's
 * delay), and lists without a FINISH, at address 0 or with an unknown callback that queue nothing. The lists use no
 * PRIM (the GE draws nothing yet), so the results are the same with and without asynchronous GE.
 */
#include <ge_commands.h>
#include <psp_imports.h>

#include "test_report.h"

/* Lists are written once by build_lists, then queued by main and by a second thread with callbacks
   registered beforehand. Each call of on_finish appends its data, argument and thread id to three
   parallel arrays, and report_callbacks prints them in order of arrival. The count is sampled
   around the waits, so the report shows when callbacks ran as well as what they received. The
   arrays and the count are shared by both threads, so the later parts work with differences from
   an earlier count. */
#define MAX_CALLBACKS 16

static int callback_count;
static int callback_data[MAX_CALLBACKS];
static unsigned int callback_arg[MAX_CALLBACKS];
static int callback_thread[MAX_CALLBACKS];

static void on_finish(int finish_data, void* arg) {
    const int i = callback_count;
    /* Past 16 calls the details are dropped but the count still rises, so an unexpected flood
       shows in the totals without writing outside the arrays. */
    if (i < MAX_CALLBACKS) {
        callback_data[i] = finish_data;
        callback_arg[i] = (unsigned int)arg;
        callback_thread[i] = sceKernelGetThreadId();
    }
    callback_count = i + 1;
}

static unsigned int list_finish[4] __attribute__((aligned(16)));
static unsigned int list_call[8] __attribute__((aligned(16)));
static unsigned int sub_state[4] __attribute__((aligned(16)));
static unsigned int list_sub_finish[8] __attribute__((aligned(16)));
static unsigned int sub_finish[4] __attribute__((aligned(16)));
static unsigned int sub_nested[8] __attribute__((aligned(16)));
static unsigned int list_no_finish[4] __attribute__((aligned(16)));
static unsigned int list_two_finish[4] __attribute__((aligned(16)));
static unsigned int list_jump[8] __attribute__((aligned(16)));
static unsigned int jump_target[4] __attribute__((aligned(16)));
static unsigned int list_from_thread[4] __attribute__((aligned(16)));

static void build_lists(void) {
    /* ge_put returns the place for the next command, so w moves through the list; the last command
       of each list has no successor and its result is dropped. */
    unsigned int* w;

    w = list_finish;
    w = ge_put(w, GE_FINISH(0x11));
    ge_put(w, GE_END());

    w = list_call; /* a sublist of state, then the FINISH */
    /* An address command carries just the low 24 bits of its target, so the base with the upper
       bits has to be set before the CALL that uses it. */
    w = ge_put(w, GE_BASE_OF(sub_state));
    w = ge_put(w, GE_CALL(sub_state));
    w = ge_put(w, GE_FINISH(0x22));
    ge_put(w, GE_END());
    w = sub_state;
    w = ge_put_float(w, GE_CMD_VIEWPORTXSCALE, 240.0f);
    ge_put(w, GE_RET());

    w = list_sub_finish; /* the FINISH two calls deep */
    w = ge_put(w, GE_BASE_OF(sub_nested));
    w = ge_put(w, GE_CALL(sub_nested));
    ge_put(w, GE_END());
    w = sub_nested;
    w = ge_put(w, GE_BASE_OF(sub_finish));
    w = ge_put(w, GE_CALL(sub_finish));
    /* Goes back to list_sub_finish, whose END closes the list; neither sublist has an END of its
       own. */
    ge_put(w, GE_RET());
    w = sub_finish;
    w = ge_put(w, GE_FINISH(0x33));
    ge_put(w, GE_RET());

    w = list_no_finish;
    ge_put(w, GE_END());

    w = list_two_finish; /* the last FINISH's data counts */
    w = ge_put(w, GE_FINISH(0x44));
    w = ge_put(w, GE_FINISH(0x45));
    ge_put(w, GE_END());

    w = list_jump;
    w = ge_put(w, GE_BASE_OF(jump_target));
    w = ge_put(w, GE_JUMP(jump_target));
    /* A callback with data 0x99 would reveal that the jump was not taken; the expected one carries
       0x55. */
    w = ge_put(w, GE_FINISH(0x99)); /* jumped over */
    ge_put(w, GE_END());
    w = jump_target;
    w = ge_put(w, GE_FINISH(0x55));
    ge_put(w, GE_END());

    w = list_from_thread;
    w = ge_put(w, GE_FINISH(0x66));
    ge_put(w, GE_END());
}

/* main sets thread_callback before starting the second thread, and reads the other two after
   waiting for that thread to end. */
static int thread_callback;
static int thread_list_id;
static int thread_callbacks_before_delay;

/* A second thread enqueues a list; its callback starts at this thread's delay. */
static int enqueuer(SceSize arg_size, void* arg) {
    (void)arg_size;
    (void)arg;
    thread_list_id = sceGeListEnQueue(list_from_thread, 0, thread_callback, 0);
    /* Sampled between queueing and the delay, so a callback that ran inside the enqueue call
       itself would already be counted here. */
    thread_callbacks_before_delay = callback_count;
    sceKernelDelayThread(1000);
    return 0;
}

static void report_callbacks(int from) {
    /* Needs both limits: callback_count can exceed the number of stored records, and from skips
       those already reported. */
    for (int i = from; i < callback_count && i < MAX_CALLBACKS; ++i) {
        test_hex("callback_a0", (unsigned int)callback_data[i]);
        test_hex("callback_a1", callback_arg[i]);
        test_dec("callback_thread", callback_thread[i]);
    }
}

int main(void) {
    build_lists();
    test_dec("main_thread", sceKernelGetThreadId());

    test_hex("edram_size", sceGeEdramGetSize());
    test_hex("edram_addr", (unsigned int)sceGeEdramGetAddr());

    /* The four fields are signal function, signal argument, finish function and finish argument.
       The arguments 0xA1 and 0xB2 tell in the report which record a callback came through, while
       no_finish has a function in the signal slot alone. */
    static PspGeCallbackData first = {0, 0, on_finish, (void*)0xA1};
    static PspGeCallbackData second = {0, 0, on_finish, (void*)0xB2};
    static PspGeCallbackData no_finish = {on_finish, (void*)0xC3, 0, 0};
    test_hex("set_callback_null", sceGeSetCallback(0));
    const int cb = sceGeSetCallback(&first);
    const int cb2 = sceGeSetCallback(&second);
    const int cb3 = sceGeSetCallback(&no_finish);
    test_hex("callback_first", cb);
    test_hex("callback_second", cb2);
    test_hex("callback_no_finish", cb3);

    /* Of the nine calls, five are expected to bring a callback: data 0x11, 0x22, 0x33, 0x45 and
       0x55, with arguments 0xA1, 0xB2, 0xA1, 0xB2 and 0xA1. */
    test_dec("id_finish", sceGeListEnQueue(list_finish, 0, cb, 0));
    test_dec("id_call", sceGeListEnQueue(list_call, 0, cb2, 0));
    test_dec("id_sub_finish", sceGeListEnQueue(list_sub_finish, 0, cb, 0));
    test_dec("id_no_finish", sceGeListEnQueue(list_no_finish, 0, cb, 0));
    test_dec("id_address_0", sceGeListEnQueue(0, 0, cb, 0));
    test_dec("id_unknown_callback", sceGeListEnQueue(list_finish, 0, 0x7FF, 0));
    test_dec("id_no_finish_function", sceGeListEnQueue(list_finish, 0, cb3, 0));
    test_dec("id_two_finish", sceGeListEnQueue(list_two_finish, 0, cb2, 0));
    test_dec("id_jump", sceGeListEnQueue(list_jump, 0, cb, 0));
    test_dec("draw_sync", sceGeDrawSync(0));
    /* Read after the draw sync but before a vertical-blank wait, to tell apart callbacks run by
       the sync and those run by the waits. */
    test_dec("callbacks_before_waits", callback_count);

    /* One callback starts per wait. */
    for (int i = 0; i < 8; ++i) {
        /* Eight waits for five expected callbacks leave spare ones, in which a surplus callback
           would appear. */
        sceDisplayWaitVblankStart();
    }
    test_dec("callbacks", callback_count);
    report_callbacks(0);

    test_hex("unset_second", sceGeUnsetCallback(cb2));
    test_hex("unset_second_again", sceGeUnsetCallback(cb2));
    test_dec("id_after_unset", sceGeListEnQueue(list_finish, 0, cb2, 0));
    /* Gives a callback of the removed record its chance to run before the count is read; otherwise
       an unchanged count would prove nothing. */
    sceDisplayWaitVblankStart();
    test_dec("callbacks_after_unset", callback_count);

    thread_callback = cb;
    const SceUID thread = sceKernelCreateThread("enqueuer", enqueuer, 0x10, 0x4000, 0, 0);
    test_dec("enqueuer_thread", thread);
    /* Taken before the thread starts, so the differences below cover this thread's list and not
       the earlier ones. */
    const int before = callback_count;
    sceKernelStartThread(thread, 0, 0);
    /* The thread's results are complete only once it has ended, so this wait has to precede the
       reports. */
    sceKernelWaitThreadEnd(thread, 0);
    test_dec("thread_list_id", thread_list_id);
    test_dec("thread_callbacks_before_delay", thread_callbacks_before_delay - before);
    test_dec("thread_callbacks", callback_count - before);
    report_callbacks(before);
    return test_finish();
}

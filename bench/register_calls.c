/* The guest side of the register-call benchmark: a loop that calls a small function through a pointer CALLS times.
 * Two builds with different counts, counted under callgrind, give the host instructions of one call. */
#include "diff_report.h"

typedef int (*step_fn)(int, int);

static int __attribute__((noinline)) step(int acc, int i) { return acc * 3 + i; }

/* noipa: the call stays a call through the pointer (jalr). */
static int __attribute__((noipa)) call_loop(step_fn f, int n) {
    int acc = 0;
    for (int i = 0; i < n; ++i)
        acc = f(acc, i);
    return acc;
}

int main(void) {
    report("calls", (unsigned int)call_loop(step, CALLS));
    return diff_finish();
}

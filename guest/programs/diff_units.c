/* Calls across many translated units: every function below starts a unit of its own, so calls, tail calls, returns,
 * callbacks and mutual recursion all cross unit boundaries, far deeper than the chain depth. */
#include "diff_report.h"

typedef unsigned int u32;

#define UNIT __attribute__((noinline, aligned(0x4000)))

static volatile u32 sink;

UNIT static u32 leaf_mix(u32 x, u32 y) { return (x * 2654435761u) ^ (y + 0x9E3779B9u); }
UNIT static u32 via_tail(u32 x) { return leaf_mix(x, x >> 3); } /* a tail call: j into another unit */
UNIT static u32 ping(u32 n, u32 acc);
UNIT static u32 pong(u32 n, u32 acc) {
    if (n == 0)
        return acc;
    return ping(n - 1, leaf_mix(acc, n)) + 1;
}
UNIT static u32 ping(u32 n, u32 acc) {
    if (n == 0)
        return acc ^ 0xA5A5A5A5u;
    return pong(n - 1, acc + n) * 3;
}

typedef u32 (*step_fn)(u32);
UNIT static u32 step_a(u32 x) { return x + 17; }
UNIT static u32 step_b(u32 x) { return via_tail(x) ^ x; }
UNIT static u32 step_c(u32 x) { return (x << 5) | (x >> 27); }
static step_fn const steps[3] = {step_a, step_b, step_c};

UNIT static u32 run_steps(u32 x, int n) {
    for (int i = 0; i < n; ++i) {
        x = steps[(x ^ (u32)i) % 3](x);
    }
    return x;
}

UNIT static u32 nested(u32 depth, u32 x) {
    if (depth == 0)
        return run_steps(x, 5);
    return nested(depth - 1, x + depth) ^ depth;
}

static void background_loop(void) {
    u32 x = 1;
    for (;;) {
        x = run_steps(x, 3);
        sink = x;
    }
}
DIFF_BACKGROUND(background_loop);

int main(void) {
    report("mix", leaf_mix(12345, 678));
    report("tail", via_tail(99));
    report("ping_pong_10", ping(10, 1));
    report("ping_pong_3000", ping(3000, 7));
    report("steps", run_steps(1, 2000));
    report("nested_40", nested(40, 3));
    report("nested_500", nested(500, 3));
    u32 h = 0;
    for (u32 i = 0; i < 200; ++i)
        h = h * 7 + nested(i % 60, i);
    report("nested_mix", h);
    return diff_finish();
}

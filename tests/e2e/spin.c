/*
 * Never ends on its own: every pass through the loop makes a library call, so the run loop keeps dispatching.
 * Used to show the dispatch and wall-clock limits.
 */
#include <psp_imports.h>

volatile unsigned int passes;

int main(void) {
    for (;;) {
        ++passes;
        sceKernelDcacheWritebackAll();
    }
    return 0;
}

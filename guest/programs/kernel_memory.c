/*
 * Memory partitions and fixed-length pools: blocks of whole, zeroed multiples of 256 bytes from the bottom of the
 * free gap, pools of back-to-back blocks, the return of the newest pool's memory, and the gap closing when the heap
 * meets the thread stacks. Free memory is reported as differences: its size depends on the program's image.
 * (sceKernelFreeFpl is not among the game's imports: blocks are not given back here.)
 */
#include <psp_imports.h>

#include "test_report.h"

/* Free memory is measured once at the start, and later figures are differences from it or from a
   count taken within a section. Blocks and pools are made, reported and partly released, and what
   stays allocated carries over into the next section. The final section uses up all the room that
   is left, so it has to come last. */
static unsigned int free_at_start;

/* Bytes in use since the start, including rounding; it is meaningful only after main has set
   free_at_start. */
static int taken(void) { return (int)(free_at_start - sceKernelMaxFreeMemSize()); }

static int all_bytes_are(const unsigned char* p, unsigned int n, unsigned char value) {
    for (unsigned int i = 0; i < n; ++i) {
        if (p[i] != value)
            return 0;
    }
    return 1;
}

/* Serves as a valid entry point for a thread creation that is expected to fail for lack of memory;
   the thread is not started. */
static int noop(SceSize size, void* argp) {
    (void)size;
    (void)argp;
    return 0;
}

static void partitions(void) {
    test_line("partitions");
    test_dec("free is a multiple of 256", free_at_start % 256 == 0);
    SceUID one = sceKernelAllocPartitionMemory(2, "one", 0, 1, 0);
    test_dec("size 1", one);
    /* A request for 1 byte should show 256 here, since blocks are made in whole units of 256
       bytes. */
    test_dec("taken", taken());
    unsigned char* first = sceKernelGetBlockHeadAddr(one);
    test_dec("first block zeroed", all_bytes_are(first, 256, 0));
    /* The next block comes right above: its bytes are zeroed when it is made. */
    for (unsigned int i = 0; i < 512; ++i)
        first[256 + i] = 0xAA;
    /* The 512 bytes this block will occupy were just filled with 0xAA, so zeros in them must come
       from the allocation. */
    SceUID two = sceKernelAllocPartitionMemory(2, 0, 0, 512, 0);
    unsigned char* second = sceKernelGetBlockHeadAddr(two);
    test_dec("size 512", two);
    test_dec("second block follows", (int)(second - first));
    test_dec("second block zeroed", all_bytes_are(second, 512, 0));
    test_hex("size 0", sceKernelAllocPartitionMemory(2, "zero", 0, 0, 0));
    /* Frees the lower block while the one above it stays, so the next figure shows how a hole
       below a live block is counted. */
    test_dec("free", sceKernelFreePartitionMemory(one));
    test_dec("taken after free", taken());
    test_hex("free again", sceKernelFreePartitionMemory(one));
    test_hex("head of a freed block", (unsigned int)sceKernelGetBlockHeadAddr(one));
}

static void pools(void) {
    test_line("pool of 5 blocks of 3 bytes");
    /* The second partition block is still allocated, so the pools are measured against this figure
       instead of zero. */
    int before = taken();
    SceUID pool = sceKernelCreateFpl("five", 2, 0, 3, 5, 0);
    test_dec("create", pool);
    test_dec("reserved", taken() - before);
    unsigned char* blocks[5];
    for (int i = 0; i < 5; ++i) {
        void* p = 0;
        sceKernelAllocateFpl(pool, &p, 0);
        blocks[i] = p;
        /* A block of 3 bytes need not sit 3 bytes after its neighbour; the offsets from the first
           block show the real step. */
        test_dec("block offset", (int)(blocks[i] - blocks[0]));
    }
    /* Cleared so that a pointer stored by the failing sixth allocation would be noticed. */
    void* p = 0;
    test_hex("sixth allocation", sceKernelAllocateFpl(pool, &p, 0));
    test_hex("result untouched", (unsigned int)p);
    test_dec("delete the newest pool", sceKernelDeleteFpl(pool));
    test_dec("reserved after delete", taken() - before);
    test_hex("delete again", sceKernelDeleteFpl(pool));
    test_hex("allocate from it", sceKernelAllocateFpl(pool, &p, 0));

    test_line("older and newer pool");
    SceUID older = sceKernelCreateFpl("older", 2, 0, 0x100, 2, 0);
    SceUID newer = sceKernelCreateFpl("newer", 2, 0, 0x10, 3, 0);
    test_dec("reserved", taken() - before);
    /* The pools ask for 512 and 48 bytes. Deleting them oldest first shows what is returned while
       a newer pool still lies above. */
    test_dec("delete the older", sceKernelDeleteFpl(older));
    test_dec("reserved", taken() - before);
    test_dec("delete the newer", sceKernelDeleteFpl(newer));
    test_dec("reserved", taken() - before);
    test_hex("block size 0", sceKernelCreateFpl("bad", 2, 0, 0, 5, 0));
    test_hex("block count 0", sceKernelCreateFpl("bad", 2, 0, 5, 0, 0));
    /* 0x10000 times 0x10000 wraps to 0 in 32 bits, so a size computed that way would look tiny
       instead of huge. */
    test_hex("2^32 bytes", sceKernelCreateFpl("bad", 2, 0, 0x10000, 0x10000, 0));
}

static void heap_meets_stacks(void) {
    test_line("the heap meets the stacks");
    unsigned int room = sceKernelMaxFreeMemSize();
    /* One block more than fits: with 1024 bytes free, 4 blocks would fit and this asks for 5. */
    test_hex("pool one block too large", sceKernelCreateFpl("big", 2, 0, 256, room / 256 + 1, 0));
    SceUID pool = sceKernelCreateFpl("fits", 2, 0, 256, room / 256, 0);
    test_dec("pool up to the stacks", pool > 0);
    test_dec("free", (int)sceKernelMaxFreeMemSize());
    /* Gives the whole room back, so that a partition block can be tried against the same limit. */
    sceKernelDeleteFpl(pool);
    /* One byte over is enough to fail, because the size rounds up to the next 256 bytes. */
    test_hex("block one byte too large", sceKernelAllocPartitionMemory(2, "big", 0, room + 1, 0));
    test_dec("block up to the stacks", sceKernelAllocPartitionMemory(2, "fits", 0, room, 0) > 0);
    test_dec("free", (int)sceKernelMaxFreeMemSize());
    /* The block that fills the room is kept, so this thread and the two smallest requests after it
       find nothing left. */
    test_hex("thread", sceKernelCreateThread("no room", noop, 0x30, 0x200, 0, 0));
    test_hex("pool", sceKernelCreateFpl("no room", 2, 0, 1, 1, 0));
    test_hex("block", sceKernelAllocPartitionMemory(2, "no room", 0, 1, 0));
}

int main(void) {
    /* Has to precede every allocation, because taken() subtracts from this value. */
    free_at_start = sceKernelMaxFreeMemSize();
    partitions();
    pools();
    heap_meets_stacks();
    test_line("done");
    return test_finish() == 0 ? 0 : 1;
}

/*
 * Checks the partition and fixed-size pool calls, which share one heap growing up from 0x08900000
 * towards the thread stacks at kernel.stack_low. Space is taken in multiples of 256 bytes by
 * moving kernel.heap_top, so most tests compare that mark before and after a call. Freed
 * partitions stay lost, while a pool's blocks are reused and the newest pool's memory can be given
 * back. Partition uids start at 256 and pool uids at 1280.
 */
#include "hle/kernel/memory_calls.h"
#include "hle/kernel/thread_calls.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

class Memory : public KernelFixture {
protected:
    std::uint32_t alloc_partition(std::uint32_t size) {
        return call_now(sceKernelAllocPartitionMemory, {2, 0, 0, size, 0});
    }
    std::uint32_t block_address(std::uint32_t uid) { return call_now(sceKernelGetBlockHeadAddr, {uid}); }
    std::uint32_t max_free() { return call_now(sceKernelMaxFreeMemSize); }

    std::uint32_t create_fpl(std::uint32_t block_size, std::uint32_t count) {
        return call_now(sceKernelCreateFpl, {0, 2, 0, block_size, count, 0});
    }
    // The block address that sceKernelAllocateFpl hands out, or its error.
    std::uint32_t allocate(std::uint32_t uid) {
        // Address and error can share one result because the error codes have the top bit set and
        // guest block addresses don't.
        const std::uint32_t v0 = call_now(sceKernelAllocateFpl, {uid, out_, 0});
        return v0 == 0 ? rt().memory.read32(out_) : v0;
    }

    const std::uint32_t out_ = guest_buffer(4);
};

TEST_F(Memory, MaxFreeMemSizeCountsFromTheNextMultipleOf256) {
    kernel.heap_top = 0x08900010;
    // 0x08900010 is rounded up to 0x08900100 before subtracting, as the next block would start
    // there.
    EXPECT_EQ(max_free(), 0x09FF0000u - 0x08900100u);
    // The rounded heap top now lies above the stacks; the answer must be 0, not a wrapped
    // difference.
    kernel.stack_low = 0x089000FF; // the heap has met the stacks
    EXPECT_EQ(max_free(), 0u);
}

TEST_F(Memory, PartitionBlocksTakeWholeZeroedMultiplesOf256) {
    rt().memory.write32(0x08900000, 0xDEADBEEF);
    // The last word of the second block, so the clearing is checked up to the end of both.
    rt().memory.write32(0x089001FC, 0xDEADBEEF);
    EXPECT_EQ(alloc_partition(1), 256u);
    EXPECT_EQ(alloc_partition(256), 257u);
    EXPECT_EQ(block_address(256), 0x08900000u);
    EXPECT_EQ(block_address(257), 0x08900100u);
    EXPECT_EQ(rt().memory.read32(0x08900000), 0u);
    EXPECT_EQ(rt().memory.read32(0x089001FC), 0u);
    EXPECT_EQ(kernel.partitions.at(256).name, "partition");
    EXPECT_EQ(kernel.partitions.at(256).size, 256u);
    EXPECT_EQ(kernel.heap_top, 0x08900200u);
}

TEST_F(Memory, APartitionOfSizeZeroOrPastTheStacksIsRefused) {
    EXPECT_EQ(alloc_partition(0), 0x80020190u);
    // Rounding this up to a multiple of 256 gives 2^32, which would become 0 in 32 bits and look
    // like a tiny request.
    EXPECT_EQ(alloc_partition(0xFFFFFF01), 0x80020190u);
    const std::uint32_t room = kernel.stack_low - kernel.heap_top;
    EXPECT_EQ(alloc_partition(room + 1), 0x80020190u);
    EXPECT_EQ(kernel.heap_top, 0x08900000u);
    EXPECT_EQ(alloc_partition(room), 256u); // ends exactly at stack_low
    EXPECT_EQ(max_free(), 0u);
}

TEST_F(Memory, FreedPartitionsAreNotReused) {
    ASSERT_EQ(alloc_partition(0x1000), 256u);
    const std::uint32_t before = max_free();
    EXPECT_EQ(call_now(sceKernelFreePartitionMemory, {256}), 0u);
    EXPECT_EQ(call_now(sceKernelFreePartitionMemory, {256}), 0x800200CBu);
    EXPECT_EQ(block_address(256), 0u);
    EXPECT_EQ(max_free(), before);
    // The new block follows the freed one at 0x08901000 and doesn't fill the gap.
    EXPECT_EQ(alloc_partition(0x100), 257u);
    EXPECT_EQ(block_address(257), 0x08901000u);
}

TEST_F(Memory, APoolOfFiveThreeByteBlocks) {
    ASSERT_EQ(create_fpl(3, 5), 1280u);
    const std::uint32_t base = 0x08900000;
    // Five blocks of 3 bytes are 15, and only the pool as a whole is rounded up to 256. The blocks
    // themselves lie 3 bytes apart without padding.
    EXPECT_EQ(kernel.heap_top, base + 256);
    EXPECT_EQ(kernel.fpls.at(1280).name, "fpl");
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(allocate(1280), base + 3 * i);
    }
    EXPECT_EQ(allocate(1280), 0x80020190u); // full: at once, no wait
    EXPECT_EQ(call_now(sceKernelFreeFpl, {1280, base}), 0u);
    EXPECT_EQ(call_now(sceKernelFreeFpl, {1280, base}), 0u); // already free: accepted
    EXPECT_EQ(allocate(1280), base);
    // Freed in the order 6, 3, so getting base + 3 next shows that the address decides, not the
    // order of freeing.
    EXPECT_EQ(call_now(sceKernelFreeFpl, {1280, base + 6}), 0u);
    EXPECT_EQ(call_now(sceKernelFreeFpl, {1280, base + 3}), 0u);
    EXPECT_EQ(allocate(1280), base + 3); // the lowest free block
}

TEST_F(Memory, FreeFplRefusesWhatIsNotABlockStart) {
    ASSERT_EQ(create_fpl(3, 5), 1280u);
    const std::uint32_t base = 0x08900000;
    // Inside the second block, one block before the pool, just past the fifth block (5 x 3 = 15),
    // and null.
    for (const std::uint32_t address : {base + 4, base - 3, base + 15, 0u}) {
        EXPECT_EQ(call_now(sceKernelFreeFpl, {1280, address}), 0x800201A9u) << address;
    }
    EXPECT_EQ(call_now(sceKernelFreeFpl, {1281, base}), 0x800201A8u);
}

// Unlike a new partition, a block that is handed out again isn't cleared.
TEST_F(Memory, ReusedBlocksKeepTheirBytes) {
    ASSERT_EQ(create_fpl(16, 2), 1280u);
    const std::uint32_t block = allocate(1280);
    rt().memory.write32(block, 0x5A5A5A5A);
    call_now(sceKernelFreeFpl, {1280, block});
    EXPECT_EQ(allocate(1280), block);
    EXPECT_EQ(rt().memory.read32(block), 0x5A5A5A5Au);
}

TEST_F(Memory, AllocateRefusesUnknownPoolsAndResultAddressesOutsideMemory) {
    ASSERT_EQ(create_fpl(8, 2), 1280u);
    EXPECT_EQ(call_now(sceKernelAllocateFpl, {1281, out_, 0}), 0x800201A8u);
    EXPECT_EQ(call_now(sceKernelAllocateFpl, {1280, 0, 0}), 0x800201A8u);
    // Only two bytes are left before the end of guest memory, too few for the result word.
    EXPECT_EQ(call_now(sceKernelAllocateFpl, {1280, 0x09FFFFFE, 0}), 0x800201A8u);
    EXPECT_EQ(allocate(1280), 0x08900000u); // nothing was taken by the refusals
}

TEST_F(Memory, BadPoolSizesAreRefusedWithoutUsingAUid) {
    struct Case {
        std::uint32_t block_size, count, result;
    };
    const Case cases[] = {
        {0, 4, 0x800201B0},
        {4, 0, 0x800201B0},
        {0x10000, 0x10000, 0x800201B0}, // 2^32: does not fit in 32 bits
        {0xFFFFFF01, 1, 0x80020190},    // rounds to 2^32 bytes, not to a pool of size 0
        {0x01000000, 0x10, 0x80020190}, // past the stacks
    };
    for (const Case& c : cases) {
        EXPECT_EQ(create_fpl(c.block_size, c.count), c.result) << c.block_size << " x " << c.count;
        EXPECT_EQ(kernel.heap_top, 0x08900000u);
    }
    EXPECT_EQ(create_fpl(1, 1), 1280u); // no uid was used
}

TEST_F(Memory, DeletingTheNewestPoolGivesItsMemoryBack) {
    ASSERT_EQ(create_fpl(0x100, 2), 1280u);
    ASSERT_EQ(create_fpl(0x10, 3), 1281u);
    // The pools take 0x200 and 0x30 bytes; the second is rounded up to 0x100.
    EXPECT_EQ(kernel.heap_top, 0x08900300u);
    // The newer pool lies above this one, so the heap top can't move down.
    EXPECT_EQ(call_now(sceKernelDeleteFpl, {1280}), 0u); // older: lost
    EXPECT_EQ(kernel.heap_top, 0x08900300u);
    EXPECT_EQ(call_now(sceKernelDeleteFpl, {1281}), 0u);
    EXPECT_EQ(kernel.heap_top, 0x08900200u);
    EXPECT_EQ(call_now(sceKernelDeleteFpl, {1281}), 0x800201A8u);
    // The memory is used again but the uid isn't.
    EXPECT_EQ(create_fpl(0x10, 1), 1282u);
    EXPECT_EQ(kernel.fpls.at(1282).base, 0x08900200u);
}

TEST_F(Memory, TheHeapAndTheStacksMeet) {
    const std::uint32_t room = kernel.stack_low - kernel.heap_top;
    // Holding back 0x10 units of 0x100 bytes leaves exactly the stack of the first thread below.
    // Its creation lowers the stacks onto the heap, after which neither a thread nor a partition
    // fits.
    EXPECT_EQ(create_fpl(0x100, room / 0x100 - 0x10), 1280u); // leaves 0x1000 bytes
    EXPECT_EQ(call_now(sceKernelCreateThread, {0, 0x08810000, 0x20, 0x1000, 0}), 1u);
    EXPECT_EQ(max_free(), 0u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call_now(sceKernelCreateThread, {0, 0x08810000, 0x20, 0x200, 0}), 0x80020190u);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(alloc_partition(1), 0x80020190u);
}

} // namespace
} // namespace mox::test

/*
 * Hands out guest memory from a single rising mark, kernel.heap_top, which may not pass
 * kernel.stack_low. Partition blocks and pools both get their space from take_heap, and their
 * records live by uid in kernel.partitions and kernel.fpls. A pool takes all its space when it is
 * created; allocating and freeing its blocks then only changes its used bits. The mark goes down
 * again only when the pool that ends exactly at it is deleted.
 */
#include "hle/kernel/memory_calls.h"

#include "hle/kernel/kernel_errors.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/object_name.h"
#include "runtime/hle_dispatch.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace mox {

using orvix::AllegrexContext;
using orvix::Runtime;
namespace reg = orvix::reg;

namespace {

constexpr std::uint32_t allocate_fpl_nid = 0xD979E9BF;

// The next size bytes of the heap, zeroed, or nothing when they would leave guest memory or pass stack_low.
std::optional<std::uint32_t> take_heap(orvix::GuestMemory& m, std::uint64_t size) {
    const std::uint64_t address = round_up_256(kernel.heap_top);
    // The sum is made in 64 bits so that it cannot wrap. With the heap at 0x08C00000, a size of
    // 0xFFFFFF00 gives 0x108BFFF00 and is refused; in 32 bits it would become 0x08BFFF00 and pass
    // the stack_low test.
    if (address + size > kernel.stack_low || !m.is_valid_range(static_cast<std::uint32_t>(address), size)) {
        return std::nullopt;
    }
    m.zero(static_cast<std::uint32_t>(address), size);
    // Moved only after both checks, so a refused request leaves the heap as it was. The sum is at
    // most stack_low and therefore fits in 32 bits.
    kernel.heap_top = static_cast<std::uint32_t>(address + size);
    return static_cast<std::uint32_t>(address);
}

// The pointer refers into the map and holds until that pool is erased.
FplRecord* find_fpl(std::uint32_t uid) {
    const auto it = kernel.fpls.find(uid);
    return it == kernel.fpls.end() ? nullptr : &it->second;
}

// Has to round just as sceKernelCreateFpl does, because sceKernelDeleteFpl compares the pool's end
// with heap_top. Three blocks of 100 bytes need 300 and occupy 512.
std::uint64_t fpl_bytes(const FplRecord& pool) {
    return round_up_256(std::uint64_t{pool.block_size} * pool.block_count);
}

} // namespace

void sceKernelMaxFreeMemSize(Runtime&, AllegrexContext& ctx) {
    // The top is rounded down and the bottom up, so the answer is what one allocation could really
    // get. With stack_low 0x09FF0000 and heap_top 0x08C00010, the bottom is 0x08C00100 and the
    // result 0x013EFF00.
    const std::uint64_t top = kernel.stack_low & ~0xFFu;
    const std::uint64_t bottom = round_up_256(kernel.heap_top);
    // The comparison comes first because the unsigned difference would wrap if rounding put the
    // bottom above the top.
    ctx.gpr[reg::v0] = top < bottom ? 0 : static_cast<std::uint32_t>(top - bottom);
}

void sceKernelAllocPartitionMemory(Runtime& rt, AllegrexContext& ctx) {
    std::string name = read_object_name(rt.memory, ctx.gpr[reg::a1], "partition");
    // A request for 1 byte takes 256. A request for 0 stays 0 and is answered with error_no_memory
    // below, and 0xFFFFFFFF rounds to 2^32, which take_heap refuses.
    const std::uint64_t size = round_up_256(ctx.gpr[reg::a3]);
    const std::optional<std::uint32_t> address = size == 0 ? std::nullopt : take_heap(rt.memory, size);
    if (!address) {
        ctx.gpr[reg::v0] = error_no_memory;
        return;
    }
    PartitionBlock block;
    block.uid = kernel.next_partition_uid++;
    block.name = std::move(name);
    block.address = *address;
    block.size = static_cast<std::uint32_t>(size);
    const std::uint32_t uid = block.uid;
    kernel.partitions.emplace(uid, std::move(block));
    ctx.gpr[reg::v0] = uid;
}

void sceKernelGetBlockHeadAddr(Runtime&, AllegrexContext& ctx) {
    const auto it = kernel.partitions.find(ctx.gpr[reg::a0]);
    // An unknown uid gives address 0 rather than an error code.
    ctx.gpr[reg::v0] = it == kernel.partitions.end() ? 0 : it->second.address;
}

void sceKernelFreePartitionMemory(Runtime&, AllegrexContext& ctx) {
    // The heap is not lowered: freed memory is not handed out again.
    ctx.gpr[reg::v0] = kernel.partitions.erase(ctx.gpr[reg::a0]) != 0 ? 0 : error_unknown_partition;
}

void sceKernelCreateFpl(Runtime& rt, AllegrexContext& ctx) {
    std::string name = read_object_name(rt.memory, ctx.gpr[reg::a0], "fpl");
    const std::uint32_t block_size = ctx.gpr[reg::a3];
    const std::uint32_t block_count = ctx.gpr[reg::t0];
    const std::uint64_t bytes = std::uint64_t{block_size} * block_count;
    // No pool may have a block size of 0, since sceKernelFreeFpl divides by it. The product is 64
    // bits wide, so 0x10000 blocks of 0x10000 bytes show up as 2^32 and are rejected instead of
    // wrapping to 0.
    if (block_size == 0 || block_count == 0 || bytes > 0xFFFFFFFFu) {
        ctx.gpr[reg::v0] = error_illegal_count;
        return;
    }
    const std::optional<std::uint32_t> base = take_heap(rt.memory, round_up_256(bytes));
    if (!base) {
        ctx.gpr[reg::v0] = error_no_memory;
        return;
    }
    FplRecord pool;
    pool.uid = kernel.next_fpl_uid++;
    pool.name = std::move(name);
    pool.base = *base;
    pool.block_size = block_size;
    pool.block_count = block_count;
    // Sized only after the heap request succeeded, so guest memory limits how large a count can
    // get here.
    pool.used.assign(block_count, false);
    const std::uint32_t uid = pool.uid;
    kernel.fpls.emplace(uid, std::move(pool));
    ctx.gpr[reg::v0] = uid;
}

void sceKernelAllocateFpl(Runtime& rt, AllegrexContext& ctx) {
    FplRecord* pool = find_fpl(ctx.gpr[reg::a0]);
    const std::uint32_t result_address = ctx.gpr[reg::a1];
    // A bad result address gets the same code as an unknown pool. It is tested before a block is
    // marked, so the failure does not use one up.
    if (pool == nullptr || !rt.memory.is_valid_range(result_address, 4)) {
        ctx.gpr[reg::v0] = error_unknown_fpl;
        return;
    }
    // Takes the lowest free block: with blocks 0 and 2 in use, index 1 is handed out, at base +
    // block_size.
    const auto free_block = std::find(pool->used.begin(), pool->used.end(), false);
    if (free_block == pool->used.end()) {
        ctx.gpr[reg::v0] = error_no_memory; // a full pool never waits
        return;
    }
    *free_block = true;
    const auto index = static_cast<std::uint32_t>(free_block - pool->used.begin());
    // A reused block keeps what its previous holder left in it.
    rt.memory.write32(result_address, pool->base + index * pool->block_size);
    ctx.gpr[reg::v0] = 0;
}

void sceKernelTryAllocateFpl(Runtime& rt, AllegrexContext& ctx) {
    // Passes the same context on, so the arguments and v0 need no copying.
    orvix::call_hle(rt, "ThreadManForUser", allocate_fpl_nid, ctx);
}

void sceKernelFreeFpl(Runtime&, AllegrexContext& ctx) {
    FplRecord* pool = find_fpl(ctx.gpr[reg::a0]);
    if (pool == nullptr) {
        ctx.gpr[reg::v0] = error_unknown_fpl;
        return;
    }
    const std::uint32_t address = ctx.gpr[reg::a1];
    const std::uint32_t offset = address - pool->base;
    // The base test comes first because offset wraps for an address below it. With base 0x08C00000
    // and four blocks of 0x40, address 0x08C00080 is block 2; 0x08C00090 leaves a remainder of
    // 0x10 and 0x08C00100 would be block 4, so both are refused.
    if (address < pool->base || offset % pool->block_size != 0 || offset / pool->block_size >= pool->block_count) {
        ctx.gpr[reg::v0] = error_illegal_block;
        return;
    }
    pool->used[offset / pool->block_size] = false; // freeing a free block is accepted
    ctx.gpr[reg::v0] = 0;
}

// Deletes the pool even while some of its blocks are handed out.
void sceKernelDeleteFpl(Runtime&, AllegrexContext& ctx) {
    const auto it = kernel.fpls.find(ctx.gpr[reg::a0]);
    if (it == kernel.fpls.end()) {
        ctx.gpr[reg::v0] = error_unknown_fpl;
        return;
    }
    // Only the most recent allocation of the heap goes back to it.
    if (it->second.base + fpl_bytes(it->second) == kernel.heap_top) {
        // If pool A was created before pool B, deleting B lowers the heap to B's base. Deleting A
        // first leaves the mark alone, and deleting B afterwards still stops at B's base.
        kernel.heap_top = it->second.base;
    }
    kernel.fpls.erase(it);
    ctx.gpr[reg::v0] = 0;
}

} // namespace mox

/*
 * Matches the pc of a dispatch against fixed addresses and, on a hit, prints registers and the
 * guest records they point to. before_ring_advance and before_dispatch see the registers the
 * function is about to receive, while after_dispatch sees what it left behind. Changes are found
 * by comparing with remembered words: file objects use one record shared by the whole process, the
 * active word uses members of GameProbes. Guest memory is only read here; the run is influenced
 * through rt.stop, paired with a true result from before_dispatch.
 */
#include "runtime/game_probes.h"

#include "base/diag_line.h"
#include "base/format_hex.h"
#include "runtime/current_thread.h"
#include "runtime/diag_fields.h"
#include "runtime/run_switches.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <array>

namespace orvix {

namespace {

// The heap allocator: its callback, its manager record and the global word beside it.
constexpr std::uint32_t heap_callback_pc = 0x089345B0;
constexpr std::uint32_t heap_manager = 0x08BC6500;
constexpr std::uint32_t heap_global = 0x08BADEF8;
// Gives 0x08BC6508, the word that also appears as the third value of the first row dumped by
// heap_probe.
constexpr std::uint32_t heap_free_head = heap_manager + 8;
// Twenty rows of 16 bytes cover 320 bytes, from heap_manager up to but not including heap_manager
// + 0x140.
constexpr unsigned heap_dump_rows = 20;
// Bounds the walk of the free list, so a list that loops back on itself still ends after 64 lines.
constexpr unsigned heap_free_walk_limit = 64;

// The request allocator.
constexpr std::uint32_t request_new_a = 0x089390AC;
constexpr std::uint32_t request_new_b = 0x08939114;
constexpr std::uint32_t request_free = 0x08939590;
constexpr std::uint32_t request_link_a = 0x089395D4;
constexpr std::uint32_t request_link_b = 0x0893961C;
constexpr std::uint32_t request_link_c = 0x089396D8;
constexpr std::uint32_t request_queue = 0x089397CC;
// Added to gp this gives the address of a word that holds the manager's address, not the manager
// itself.
constexpr std::uint32_t request_manager_gp_offset = 0x1714;
constexpr std::uint32_t request_free_head_offset = 0x1AF4;
// Lies 8 bytes after the free head, so the 16-byte range test made at 0x1AF4 reaches to 0x1B03 and
// covers this word too.
constexpr std::uint32_t request_active_head_offset = 0x1AFC;
// The last word read from a record is at 0x30, and 0x30 + 4 = 0x34. Reading a later field means
// raising this size, or the range test no longer covers it.
constexpr std::uint32_t request_record_size = 0x34;

// The world-stream manager.
constexpr std::uint32_t stream_open = 0x08953990;
constexpr std::uint32_t stream_start = 0x08955134;
constexpr std::uint32_t stream_callback = 0x089563C0;
constexpr std::uint32_t stream_finish = 0x08956408;
constexpr std::uint32_t stream_step = 0x08955E7C;
constexpr std::uint32_t stream_request = 0x08956258; // also a request-allocator pc
constexpr std::uint32_t stream_poll_a = 0x089569E0;
constexpr std::uint32_t stream_poll_b = 0x089569C0;
constexpr std::uint32_t stream_active_offset = 0x274;
// Just large enough for the word at 0x40C, the furthest one stream_probe reads.
constexpr std::uint32_t stream_object_size = 0x410;

// File objects, and the seeks that take one.
constexpr std::uint32_t file_object_pcs[] = {0x08955DCC, 0x08955DFC, 0x08955E58, 0x08955E7C};
constexpr std::uint32_t file_open_pc = 0x08938F04;
constexpr std::uint32_t file_seek_a = 0x08938F7C; // the object in a0
constexpr std::uint32_t file_seek_b = 0x089394A4; // the object in a1
// Just large enough for the word at 0x288, the furthest one file_object_probe reads.
constexpr std::uint32_t file_object_size = 0x28C;
constexpr std::uint64_t path_limit = 512;

constexpr std::uint32_t unsigned_word_limit = 0xFFFFFFFFu;

template <std::size_t N>
bool one_of(std::uint32_t pc, const std::uint32_t (&pcs)[N]) {
    return std::find(std::begin(pcs), std::end(pcs), pc) != std::end(pcs);
}

std::int32_t running_uid() { return static_cast<std::int32_t>(current_guest_thread_uid); }

// The last file object seen and three of its words: kept for the whole process, across runs.
struct FileObjectSeen {
    // Zero never equals a probed object, because file_object_probe returns early on null. The
    // first usable object is therefore reported whatever its words are.
    std::uint32_t object = 0;
    std::array<std::uint32_t, 3> words = {unsigned_word_limit, unsigned_word_limit, unsigned_word_limit};
};
FileObjectSeen file_object_seen;

// Prints the manager area as raw rows first and then follows the free list. The list starts at the
// word at heap_free_head and continues through the word at offset 12 of each block; it ends at a
// null link, at the walk limit or at a block outside guest memory.
void heap_probe(const GuestMemory& m) {
    DiagLine("[heapdiag] callback entered")
        .hex("manager", heap_manager)
        .hex("global", m.read32_checked(heap_global))
        .write();
    for (unsigned j = 0; j < heap_dump_rows; ++j) {
        const std::uint32_t a = heap_manager + 16 * j;
        DiagLine("[heapdiag]")
            .hex(a)
            .hex(m.read32_checked(a))
            .hex(m.read32_checked(a + 4))
            .hex(m.read32_checked(a + 8))
            .hex(m.read32_checked(a + 12))
            .write();
    }
    std::uint32_t block = m.read32_checked(heap_free_head);
    for (unsigned index = 0; index < heap_free_walk_limit && block != 0; ++index) {
        // The 16 bytes hold every field read below: size at 0, prev at 8 and next at 12. A bad
        // link is printed and ends the walk, where reading through it would throw.
        if (!m.is_valid_range(block, 16)) {
            DiagLine("[heapdiag-free]").hex("invalid", block).write();
            return;
        }
        const std::uint32_t size = m.read32_checked(block);
        const std::uint32_t next = m.read32_checked(block + 12);
        // The end is the block's address plus its size, so 0x08C00000 with size 0x40 prints
        // 0x08C00040. Comparing it with the other block addresses shows neighbours and overlaps.
        DiagLine("[heapdiag-free]")
            .dec("index", index)
            .hex("block", block)
            .hex("size", size)
            .hex("prev", m.read32_checked(block + 8))
            .hex("next", next)
            .hex("end", block + size)
            .write();
        block = next;
    }
}

// stream_request is also in the table of stream_pc, so with both switches on one dispatch of it
// can give a [reqalloc] and a [worlddiag] line.
bool request_pc(std::uint32_t pc) {
    static constexpr std::uint32_t pcs[] = {request_new_a,  request_new_b,  request_free,  request_link_a,
                                            request_link_b, request_link_c, request_queue, stream_request};
    return one_of(pc, pcs);
}

// Finds the manager for the watched pc: through a word near gp for the two request_new addresses,
// directly in s0 or a0 for the others. Zero means there is none to show, which is the result for
// stream_request and for a gp slot outside guest memory.
std::uint32_t request_manager(const GuestMemory& m, const AllegrexContext& ctx, std::uint32_t pc) {
    switch (pc) {
    case request_new_a:
    case request_new_b: {
        const std::uint32_t slot = ctx.gpr[reg::gp] + request_manager_gp_offset;
        return m.is_valid_range(slot, 4) ? m.read32_checked(slot) : 0;
    }
    case request_link_a:
    case request_link_b:
    case request_link_c: return ctx.gpr[reg::s0];
    case request_free:
    case request_queue: return ctx.gpr[reg::a0];
    default: return 0;
    }
}

// The request record a pc works on, or nothing.
bool request_record(const AllegrexContext& ctx, std::uint32_t pc, std::uint32_t& record) {
    // The register that holds the record depends on the pc. On false the output is left untouched,
    // so the caller sets it beforehand.
    switch (pc) {
    case request_queue: record = ctx.gpr[reg::a1]; return true;
    case stream_request:
    case request_new_b: record = ctx.gpr[reg::v0]; return true;
    case request_link_c: record = ctx.gpr[reg::s2]; return true;
    default: return false;
    }
}

// Always prints the registers, then adds the manager and the record only when their pointers are
// non-null and in range. A short line therefore means that a pointer was absent or unusable at
// this pc.
void request_probe(const GuestMemory& m, const AllegrexContext& ctx, std::uint32_t pc) {
    DiagLine line("[reqalloc]");
    line.hex("pc", pc).sdec("uid", running_uid()).dec("gen", thread_switch_generation);
    registers(
        line, ctx,
        {reg::v0, reg::a0, reg::a1, reg::a2, reg::a3, reg::t0, reg::t1, reg::s0, reg::s1, reg::s2, reg::sp, reg::ra});
    // Both head words and the word after them are tested before either head is read.
    const std::uint32_t manager = request_manager(m, ctx, pc);
    if (manager != 0 && m.is_valid_range(manager + request_free_head_offset, 16)) {
        line.hex("manager", manager)
            .hex("free_head", m.read32_checked(manager + request_free_head_offset))
            .hex("active_head", m.read32_checked(manager + request_active_head_offset));
    }
    std::uint32_t r = 0;
    // request_record has to come first in this condition, because it fills r for the tests after
    // it.
    if (request_record(ctx, pc, r) && r != 0 && m.is_valid_range(r, request_record_size)) {
        line.hex("req", r)
            .hex("prev", m.read32_checked(r))
            .hex("next", m.read32_checked(r + 4))
            .dec("size", m.read32_checked(r + 8))
            .hex("source", m.read32_checked(r + 0x10))
            .dec("offset", m.read32_checked(r + 0x14))
            .dec("remaining", m.read32_checked(r + 0x18))
            .dec("progressed", m.read32_checked(r + 0x1C))
            .hex("callback", m.read32_checked(r + 0x30));
    }
    line.write();
}

bool stream_pc(std::uint32_t pc) {
    static constexpr std::uint32_t pcs[] = {stream_open, stream_start,   stream_callback, stream_finish,
                                            stream_step, stream_request, stream_poll_a,   stream_poll_b};
    return one_of(pc, pcs);
}

// The manager a world-stream pc works on.
std::uint32_t stream_manager(const AllegrexContext& ctx, std::uint32_t pc, std::uint32_t configured) {
    // Three kinds of pc carry the manager in a register; the remaining watched addresses fall back
    // to the configured one.
    switch (pc) {
    case stream_callback: return ctx.gpr[reg::a0];
    case stream_step:
    case stream_request: return ctx.gpr[reg::s1];
    case stream_finish: return ctx.gpr[reg::s0];
    default: return configured;
    }
}

// The long block of fields belongs to stream_callback alone, whose a0 must point to a whole
// object. The shorter manager block follows for any watched pc with a usable manager.
void stream_probe(const GuestMemory& m, const AllegrexContext& ctx, std::uint32_t pc, std::uint32_t configured) {
    DiagLine line("[worlddiag]");
    line.hex("pc", pc).sdec("uid", running_uid());
    registers(line, ctx, {reg::a0, reg::a1, reg::ra});
    const std::uint32_t a0 = ctx.gpr[reg::a0];
    if (pc == stream_callback && m.is_valid_range(a0, stream_object_size)) {
        // The labels f596 and f600 are decimal offsets: 0x254 is 596 and 0x258 is 600.
        line.hex("req", ctx.gpr[reg::a1])
            .hex("f596", m.read32_checked(a0 + 0x254))
            .hex("f600", m.read32_checked(a0 + 0x258))
            .dec("event", m.read32_checked(a0 + 0x268))
            .hex("active", m.read32_checked(a0 + 0x274))
            .dec("mode", m.read32_checked(a0 + 0x27C))
            .hex("work", m.read32_checked(a0 + 0x280))
            .dec("limit", m.read32_checked(a0 + 0x288))
            .dec("stack", m.read32_checked(a0 + 0x40C));
    }
    // At stream_callback this is a0 again, so active and active_before then show the same word, at
    // offset 0x274.
    const std::uint32_t manager = stream_manager(ctx, pc, configured);
    if (manager != 0 && m.is_valid_range(manager + stream_active_offset, 4)) {
        line.hex("manager", manager)
            .hex("active_before", m.read32_checked(manager + stream_active_offset))
            .hex("pending_v0", ctx.gpr[reg::v0]);
    }
    line.write();
}

// Returns the line unwritten, so callers can append their own fields; each must call write itself.
DiagLine file_object_line(const AllegrexContext& ctx, std::uint32_t pc) {
    DiagLine line("[fileobj]");
    line.hex("pc", pc).sdec("uid", running_uid()).str("name", current_guest_thread_name);
    registers(line, ctx, {reg::v0, reg::a0, reg::a1, reg::a2, reg::a3, reg::s0, reg::s1, reg::sp, reg::ra});
    return line;
}

// The object pcs: a line when the object or one of its three watched words changed since the last one seen.
void file_object_probe(const GuestMemory& m, const AllegrexContext& ctx, std::uint32_t pc) {
    // The first address of the table has the object in a0, the other three have it in s1.
    // Reordering the table would break this choice.
    const std::uint32_t object = pc == file_object_pcs[0] ? ctx.gpr[reg::a0] : ctx.gpr[reg::s1];
    // Returning before file_object_seen is updated keeps the last usable object. If the same
    // object comes back unchanged after a null one, it is not printed again.
    if (object == 0 || !m.is_valid_range(object, file_object_size)) {
        return;
    }
    const std::array<std::uint32_t, 3> words = {m.read32_checked(object + 0x270), m.read32_checked(object + 0x274),
                                                m.read32_checked(object + 0x27C)};
    // Only the latest object is remembered, so two objects that alternate are printed at every
    // switch, even when their words stay the same.
    const bool changed = object != file_object_seen.object || words != file_object_seen.words;
    file_object_seen = FileObjectSeen{object, words};
    if (!changed) {
        return;
    }
    DiagLine line = file_object_line(ctx, pc);
    line.hex("manager", object)
        .hex("f596", m.read32_checked(object + 0x254))
        .hex("f600", m.read32_checked(object + 0x258))
        .dec("event", m.read32_checked(object + 0x268))
        .hex("fileobj", words[0])
        .hex("active", words[1])
        .dec("mode", words[2])
        .hex("work", m.read32_checked(object + 0x280))
        .dec("offset", m.read32_checked(object + 0x284))
        .dec("length", m.read32_checked(object + 0x288));
    line.write();
}

} // namespace

// The two tests are independent of each other and keep no state between calls.
void GameProbes::before_ring_advance(const Runtime& rt, const AllegrexContext& ctx, std::uint32_t pc) const {
    if (switches_.heap_diag && pc == heap_callback_pc) {
        heap_probe(rt.memory);
    }
    if (switches_.request_alloc_diag && request_pc(pc)) {
        request_probe(rt.memory, ctx, pc);
    }
}

bool GameProbes::before_dispatch(Runtime& rt, const AllegrexContext& ctx, std::uint32_t pc) {
    const GuestMemory& m = rt.memory;
    if (switches_.world_stream_diag && stream_pc(pc)) {
        stream_probe(m, ctx, pc, switches_.world_stream_manager);
        // The probe has already written its line, so the state at the stop is on record. Returning
        // here also skips the file-object probes for this pc.
        if (switches_.world_stream_stop_at_callback && pc == stream_callback) {
            rt.stop("World-stream diagnostic stop at callback " + format_hex32(pc));
            return true;
        }
    }
    if (!switches_.file_object_diag) {
        return false;
    }
    // The last address of this table, 0x08955E7C, equals stream_step. With both switches on, that
    // pc goes through stream_probe above and through this probe as well.
    if (one_of(pc, file_object_pcs)) {
        file_object_probe(m, ctx, pc);
    } else if (pc == file_open_pc) {
        DiagLine line = file_object_line(ctx, pc);
        // The line is written even when a0 is not a guest address; it then has no path field.
        if (m.is_valid_range(ctx.gpr[reg::a0], 1)) {
            guest_string(line, m, "path", ctx.gpr[reg::a0], path_limit);
        }
        line.write();
    } else if (pc == file_seek_a || pc == file_seek_b) {
        const std::uint32_t object = pc == file_seek_a ? ctx.gpr[reg::a0] : ctx.gpr[reg::a1];
        // A seek on a non-null object prints nothing. A null one is always printed, but the run
        // stops only with the extra switch; otherwise the result is false and the seek goes ahead.
        if (object == 0) {
            file_object_line(ctx, pc).write();
            if (switches_.file_object_stop_on_null) {
                rt.stop("File-object diagnostic stop before null seek at " + format_hex32(pc));
                return true;
            }
        }
    }
    return false;
}

// Compares the active word with its value after the previous call and reports a difference. No
// switch is tested here, so tracking happens whenever this is called.
void GameProbes::after_dispatch(const Runtime& rt, const AllegrexContext& ctx, std::uint32_t pc,
                                std::int32_t uid_before) {
    const GuestMemory& m = rt.memory;
    // Tracking uses the configured manager alone, not the register-based choice of stream_manager,
    // so successive values come from the same word.
    const std::uint32_t manager = switches_.world_stream_manager;
    if (!m.is_valid_range(manager + stream_active_offset, 4)) {
        return;
    }
    const std::uint32_t active = m.read32_checked(manager + stream_active_offset);
    // previous_active_ starts at 0, so without active_seen_ a first value such as 0x08C00000 would
    // be reported as a change from 0. The first call only records it.
    if (active_seen_ && active != previous_active_) {
        DiagLine line("[worlddiag-transition]");
        line.hex("dispatch_pc", pc)
            .sdec("uid_before", uid_before)
            .sdec("uid_after", running_uid())
            .hex("manager", manager)
            .raw(" active=" + format_hex32(previous_active_) + "->" + format_hex32(active))
            .hex("next_pc", ctx.pc);
        // The active word is followed as a request record, with the same offsets request_probe
        // uses. Zero means no record, so a change to zero prints without these fields.
        if (active != 0 && m.is_valid_range(active, request_record_size)) {
            line.hex("source", m.read32_checked(active + 0x10))
                .dec("offset", m.read32_checked(active + 0x14))
                .dec("remaining", m.read32_checked(active + 0x18))
                .dec("progressed", m.read32_checked(active + 0x1C))
                .hex("callback", m.read32_checked(active + 0x30));
        }
        line.write();
    }
    active_seen_ = true;
    // These four addresses get a line whether or not the word changed, so a dispatch that changed
    // it gives two lines.
    if (pc == stream_step || pc == stream_request || pc == stream_finish || pc == stream_callback) {
        DiagLine("[worlddiag-after]")
            .hex("dispatch_pc", pc)
            .sdec("uid_before", uid_before)
            .sdec("uid_after", running_uid())
            .hex("manager", manager)
            .hex("active_after", active)
            .hex("next_pc", ctx.pc)
            .write();
    }
    // Must come after the transition line, which still prints the old value.
    previous_active_ = active;
}

} // namespace orvix

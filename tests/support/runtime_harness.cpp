/*
 * Lets a test script guest code as host functions and record how the runtime dispatches it. The
 * runtime calls plain static entry points, which find the harness through active_harness, append a
 * CallRecord and then run the stored behaviour. Function and unit entries pick that behaviour by
 * ctx.pc, so a behaviour steers execution by writing ctx.pc and returning. Guest threads are saved
 * contexts that are copied into and out of the runtime's live context.
 */
#include "tests/support/runtime_harness.h"

#include "runtime/current_thread.h"
#include "runtime/guest_fault.h"
#include "runtime/hot_state.h"
#include "runtime/time_slice.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace orvix::test {

namespace {

// The registered entry points are plain function pointers with no room for an object, so they
// reach the harness through this pointer.
RuntimeHarness* active_harness = nullptr;

std::string unit_name(std::uint32_t index) {
    char text[32];
    std::snprintf(text, sizeof text, "recomp_unit_%04u", static_cast<unsigned>(index));
    return text;
}

} // namespace

RuntimeHarness::RuntimeHarness(std::uint32_t ram_size) : runtime_(ram_size) {
    // The check comes before the assignment, so a refused second harness leaves the first one's
    // pointer alone; its destructor does not run either, because its constructor threw.
    if (active_harness != nullptr) {
        throw std::logic_error("one RuntimeHarness at a time");
    }
    active_harness = this;
}

RuntimeHarness::~RuntimeHarness() {
    // The hooks are process-wide and would otherwise reach current() once active_harness is null.
    set_time_slice(nullptr, 0);
    set_post_dispatch_hook(nullptr);
    chain_hook = nullptr;
    chaining_disabled = 0;
    active_harness = nullptr;
}

RuntimeHarness& RuntimeHarness::current() { return *active_harness; }

void RuntimeHarness::define(std::uint32_t address, std::string name, Behaviour behaviour) {
    functions_[address] = std::move(behaviour);
    runtime_.register_function(address, &function_entry, std::move(name));
}

void RuntimeHarness::define_unit(std::uint32_t index, std::uint32_t base, std::uint32_t size,
                                 const std::vector<std::uint32_t>& labels) {
    runtime_.register_unit(index, base, size, &unit_thunk, &unit_body);
    for (const std::uint32_t label : labels) {
        // The labels share one thunk; ctx.pc tells the body which of them was entered.
        runtime_.register_function(label, &unit_thunk, unit_name(index));
    }
}

void RuntimeHarness::on_unit_pc(std::uint32_t pc, Behaviour behaviour) { unit_code_[pc] = std::move(behaviour); }

void RuntimeHarness::poke(std::uint32_t address, std::initializer_list<std::uint32_t> words) {
    for (const std::uint32_t word : words) {
        runtime_.memory.write32_checked(address, word);
        address += 4;
    }
}

void RuntimeHarness::poke_string(std::uint32_t address, const std::string& text) {
    // The extra byte is the terminating zero that c_str() supplies.
    runtime_.memory.copy_in(address, text.c_str(), text.size() + 1);
}

// The behaviour does not run target itself: it leaves ra and pc as a call would and returns.
Behaviour RuntimeHarness::call(std::uint32_t target, std::uint32_t return_pc) {
    return [target, return_pc](Runtime&, AllegrexContext& ctx) {
        ctx.gpr[reg::ra] = return_pc;
        ctx.pc = target;
    };
}

Behaviour RuntimeHarness::jump(std::uint32_t next) {
    return [next](Runtime&, AllegrexContext& ctx) { ctx.pc = next; };
}

void RuntimeHarness::add_thread(std::uint32_t uid, std::string name, std::uint32_t pc) {
    Thread& thread = threads_[uid];
    thread.name = std::move(name);
    thread.context = AllegrexContext{};
    thread.context.pc = pc;
}

// Overwrites the live context without saving it, which is the job of switch_to. An unknown uid
// throws from at() before anything changes.
void RuntimeHarness::make_current(std::uint32_t uid) {
    const Thread& thread = threads_.at(uid);
    runtime_.context() = thread.context;
    set_current_thread(uid, thread.name);
}

void RuntimeHarness::switch_to(std::uint32_t uid) {
    // The save must precede make_current, which overwrites the live context. If the running uid is
    // not a harness thread, nothing is saved.
    if (const auto running = threads_.find(current_guest_thread_uid); running != threads_.end()) {
        running->second.context = runtime_.context();
    }
    make_current(uid);
}

void RuntimeHarness::install_slice(std::uint64_t length, Behaviour behaviour) {
    slice_ = std::move(behaviour);
    set_time_slice(&slice_entry, length);
}

void RuntimeHarness::install_post_dispatch(
    std::function<void(Runtime&, AllegrexContext&, std::uint32_t, std::uint32_t)> hook) {
    post_dispatch_ = std::move(hook);
    set_post_dispatch_hook(&post_dispatch_entry);
}

std::size_t RuntimeHarness::count(CallRecord::Kind kind) const {
    std::size_t n = 0;
    for (const CallRecord& record : calls_) {
        n += record.kind == kind ? 1 : 0;
    }
    return n;
}

void RuntimeHarness::run_behaviour(const std::unordered_map<std::uint32_t, Behaviour>& table, AllegrexContext& ctx,
                                   bool unit_code) {
    const auto found = table.find(ctx.pc);
    if (found == table.end()) {
        // A missing script in unit code is reported as a guest fault; for a plain function it is a
        // mistake in the test and throws.
        if (unit_code) {
            unsupported_instruction(runtime_, ctx.pc, 0, "invalid internal function entry");
            return;
        }
        throw std::logic_error("no behaviour scripted at " + orvix::format_hex32(ctx.pc));
    }
    // A copy: the behaviour may script new behaviours while it runs.
    const Behaviour behaviour = found->second;
    behaviour(runtime_, ctx);
}

void RuntimeHarness::function_entry(Runtime&, AllegrexContext& ctx) {
    RuntimeHarness& h = current();
    h.calls_.push_back({CallRecord::Kind::Function, ctx.pc, false});
    h.run_behaviour(h.functions_, ctx, false);
}

// One entry through the thunk leaves two records, UnitThunk and then UnitBody with hot state set.
// hot lives in this stack frame, so it is valid until the body returns.
void RuntimeHarness::unit_thunk(Runtime& rt, AllegrexContext& ctx) {
    current().calls_.push_back({CallRecord::Kind::UnitThunk, ctx.pc, false});
    HotState hot = make_hot_state(rt);
    unit_body(rt, ctx, 0, &hot);
}

bool RuntimeHarness::unit_body(Runtime&, AllegrexContext& ctx, std::uint16_t, HotState* hot) {
    RuntimeHarness& h = current();
    h.calls_.push_back({CallRecord::Kind::UnitBody, ctx.pc, hot != nullptr});
    h.run_behaviour(h.unit_code_, ctx, true);
    return true;
}

void RuntimeHarness::slice_entry(Runtime& rt, AllegrexContext& ctx) {
    RuntimeHarness& h = current();
    h.calls_.push_back({CallRecord::Kind::Slice, ctx.pc, false});
    if (h.slice_) {
        h.slice_(rt, ctx);
    }
}

void RuntimeHarness::post_dispatch_entry(Runtime& rt, AllegrexContext& ctx, std::uint32_t pc, std::uint32_t uid) {
    RuntimeHarness& h = current();
    // Records the pc argument, not ctx.pc, which may have moved on by now.
    h.calls_.push_back({CallRecord::Kind::PostDispatch, pc, false});
    if (h.post_dispatch_) {
        h.post_dispatch_(rt, ctx, pc, uid);
    }
}

} // namespace orvix::test

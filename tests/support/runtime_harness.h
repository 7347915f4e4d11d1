#pragma once

// A Runtime whose guest code is host functions: scripted behaviours registered at guest addresses (as plain
// functions, or as translated units with an entry thunk and a body), import stubs shaped like the generated ones,
// a fake scheduler that switches guest threads, and the slice callback and dispatch hook under a test's control.
// One harness exists at a time; its destructor puts the process-wide hooks back.

#include "base/format_hex.h"
#include "runtime/allegrex_context.h"
#include "runtime/runtime.h"
#include "tests/support/scoped_env.h"
#include "translation/hle_import_stub.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvix::test {

using Behaviour = std::function<void(Runtime&, AllegrexContext&)>;

// What ran, in order: which host entry point and the pc it was entered with.
struct CallRecord {
    enum class Kind { Function, UnitThunk, UnitBody, Slice, PostDispatch } kind;
    std::uint32_t pc;
    bool with_hot_state = false;
};

class RuntimeHarness {
public:
    explicit RuntimeHarness(std::uint32_t ram_size = 0x2000000);
    ~RuntimeHarness();
    RuntimeHarness(const RuntimeHarness&) = delete;
    RuntimeHarness& operator=(const RuntimeHarness&) = delete;

    Runtime& rt() { return runtime_; }
    AllegrexContext& ctx() { return runtime_.context(); }

    // A plain guest function at address (map and flat table as register_function decides).
    void define(std::uint32_t address, std::string name, Behaviour behaviour);

    // Translated unit k at base: register_unit with the harness thunk and body, then one "recomp_unit_NNNN" label
    // per entry of labels. The body runs the behaviour scripted for ctx.pc, and stops the run with the invalid-entry
    // fault for a pc without one, as a generated body does.
    void define_unit(std::uint32_t index, std::uint32_t base, std::uint32_t size,
                     const std::vector<std::uint32_t>& labels);
    // Scripts what the unit code at pc does (the pc need not be a registered label).
    void on_unit_pc(std::uint32_t pc, Behaviour behaviour);

    // The generated import stub for (Slot, Module, Nid) at address, named "<module>::0x<NID>".
    template <std::uint32_t Slot, HleModuleName Module, std::uint32_t Nid>
    void define_import(std::uint32_t address) {
        runtime_.register_function(address, &hle_import_stub<Slot, Module, Nid>,
                                   std::string(Module.view()) + "::" + orvix::format_hex32(Nid));
    }

    // Guest words from address on, and a zero-terminated guest string at address: fixtures in guest memory.
    void poke(std::uint32_t address, std::initializer_list<std::uint32_t> words);
    void poke_string(std::uint32_t address, const std::string& text);

    // Guest code that calls target and expects to come back at return_pc (a translated call site: ra, then pc).
    static Behaviour call(std::uint32_t target, std::uint32_t return_pc);
    // Guest code that continues at next.
    static Behaviour jump(std::uint32_t next);

    // Fake scheduler: threads with saved contexts. switch_to saves the live context under the running uid, loads
    // the target's and makes it current.
    void add_thread(std::uint32_t uid, std::string name, std::uint32_t pc);
    void make_current(std::uint32_t uid);
    void switch_to(std::uint32_t uid);
    const AllegrexContext& saved_context(std::uint32_t uid) { return threads_.at(uid).context; }

    // Slice callback: behaviour runs every length dispatches (through set_time_slice).
    void install_slice(std::uint64_t length, Behaviour behaviour);
    void install_post_dispatch(std::function<void(Runtime&, AllegrexContext&, std::uint32_t, std::uint32_t)> hook);

    const std::vector<CallRecord>& calls() const { return calls_; }
    std::size_t count(CallRecord::Kind kind) const;
    void clear_calls() { calls_.clear(); }

    // Entry points, public so tests can compare pointers.
    static void function_entry(Runtime& rt, AllegrexContext& ctx);
    static void unit_thunk(Runtime& rt, AllegrexContext& ctx);
    static bool unit_body(Runtime& rt, AllegrexContext& ctx, std::uint16_t label, HotState* hot);

private:
    struct Thread {
        std::string name;
        AllegrexContext context{};
    };

    static RuntimeHarness& current();
    static void slice_entry(Runtime& rt, AllegrexContext& ctx);
    static void post_dispatch_entry(Runtime& rt, AllegrexContext& ctx, std::uint32_t pc, std::uint32_t uid);
    void run_behaviour(const std::unordered_map<std::uint32_t, Behaviour>& table, AllegrexContext& ctx, bool unit_code);

    Runtime runtime_;
    std::unordered_map<std::uint32_t, Behaviour> functions_;
    std::unordered_map<std::uint32_t, Behaviour> unit_code_;
    std::map<std::uint32_t, Thread> threads_;
    Behaviour slice_;
    std::function<void(Runtime&, AllegrexContext&, std::uint32_t, std::uint32_t)> post_dispatch_;
    std::vector<CallRecord> calls_;
};

} // namespace orvix::test

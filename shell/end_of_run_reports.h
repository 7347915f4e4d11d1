#pragma once

namespace orvix {
class Runtime;
}

namespace mox {

// The reports printed after a stopped run, in this order.
void dump_thread_table();
void print_pc_profile();
void probe_framebuffer(orvix::Runtime& rt);
void report_mem_watch(orvix::Runtime& rt);
void print_disc_read_stats();

} // namespace mox

// The end-of-run reports are not built yet: each prints nothing.
#include "shell/end_of_run_reports.h"

namespace mox {

void dump_thread_table() {}
void print_pc_profile() {}
void probe_framebuffer(orvix::Runtime&) {}
void report_mem_watch(orvix::Runtime&) {}
void print_disc_read_stats() {}

} // namespace mox

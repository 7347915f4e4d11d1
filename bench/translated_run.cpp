// Runs one translated program through the test driver and prints what it wrote: the translated side of the
// translation benchmark.
#include <cstdio>
#include <exception>

#include "driver/translated_driver.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <program.prx>\n", argv[0]);
        return 2;
    }
    try {
        const auto run = orvix::test::run_translated_program(argv[1]);
        std::fwrite(run.output.data(), 1, run.output.size(), stdout);
        if (run.stop_reason != orvix::test::returned_to_zero) {
            std::fprintf(stderr, "translated run stopped: %s\n", run.stop_reason.c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "translated run failed: %s\n", e.what());
        return 1;
    }
}

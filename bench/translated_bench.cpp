// Process-level comparison of one CPU-bound guest program run three ways: translated, the same C built natively,
// and the same MIPS object code under qemu-mipsel. Each is run a few times; the best wall time counts. The three
// outputs must agree.
#include <chrono>
#include <cstdio>
#include <string>

namespace {

struct Timed {
    double seconds = 1e30;
    std::string output;
    bool ok = true;
};

Timed run_best(const std::string& command, int repeats) {
    Timed best;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            best.ok = false;
            return best;
        }
        std::string out;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
            out.append(buf, n);
        }
        const int status = pclose(pipe);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best.ok = best.ok && status == 0;
        best.output = out;
        if (s < best.seconds) {
            best.seconds = s;
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
    const Timed translated = run_best(std::string(TRANSLATED_RUN) + " " + WORKLOAD_PRX, repeats);
    const Timed native = run_best(NATIVE_EXE, repeats);
    const Timed qemu = run_best(std::string(QEMU_MIPSEL) + " " + WORKLOAD_QEMU, repeats);
    std::printf("translated  %8.3f s\nnative      %8.3f s\nqemu-mipsel %8.3f s\n", translated.seconds, native.seconds,
                qemu.seconds);
    std::printf("translated / native      = %.2f (target at most 1.5)\n", translated.seconds / native.seconds);
    std::printf("qemu-mipsel / translated = %.2f (target at least 2.5)\n", qemu.seconds / translated.seconds);
    const bool same = translated.output == native.output && translated.output == qemu.output;
    std::printf("outputs %s\n", same ? "agree" : "DIFFER");
    if (!same) {
        std::printf("--- translated\n%s--- native\n%s--- qemu\n%s", translated.output.c_str(), native.output.c_str(),
                    qemu.output.c_str());
    }
    return translated.ok && native.ok && qemu.ok && same ? 0 : 1;
}

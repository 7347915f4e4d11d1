// Process-level comparison of one CPU-bound guest program run three ways: translated, the same C built natively,
// and the same MIPS object code under qemu-mipsel; for the whole workload and, when the benchmark was built with
// its kernels split, for each kernel alone. The three runs of a program alternate, a few rounds of them; the best
// wall time of each counts, which keeps a busy machine's noise out of the ratios. The three outputs must agree.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Timed {
    double seconds = 1e30;
    std::string output;
    bool ok = true;
};

void run_once(const std::string& command, Timed& best) {
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        best.ok = false;
        return;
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

// "name|translated runner|prx|native|qemu program".
struct Program {
    std::string name, run, prx, native, qemu;
};

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool parse_program(const std::string& text, Program& p) {
    const std::vector<std::string> f = split(text, '|');
    if (f.size() != 5) {
        return false;
    }
    p = {f[0], f[1], f[2], f[3], f[4]};
    return true;
}

// Runs one program the three ways and prints its line; false when a run failed or the outputs differ.
bool compare(const Program& p, int repeats) {
    Timed translated, native, qemu;
    for (int i = 0; i < repeats; ++i) {
        run_once(p.run + " " + p.prx, translated);
        run_once(p.native, native);
        run_once(std::string(QEMU_MIPSEL) + " " + p.qemu, qemu);
    }
    const bool same = translated.output == native.output && translated.output == qemu.output;
    std::printf("%-8s translated %7.3f s  native %7.3f s  qemu-mipsel %7.3f s  translated/native %5.2f  "
                "qemu/translated %5.2f  %s\n",
                p.name.c_str(), translated.seconds, native.seconds, qemu.seconds, translated.seconds / native.seconds,
                qemu.seconds / translated.seconds, same ? "outputs agree" : "outputs DIFFER");
    if (!same) {
        std::printf("--- translated\n%s--- native\n%s--- qemu\n%s", translated.output.c_str(), native.output.c_str(),
                    qemu.output.c_str());
    }
    std::fflush(stdout);
    return translated.ok && native.ok && qemu.ok && same;
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
    std::vector<Program> programs(1);
    if (!parse_program(WORKLOAD, programs[0])) {
        std::fprintf(stderr, "translated_bench: bad workload paths\n");
        return 2;
    }
    if (std::string_view(KERNELS).size() != 0) {
        for (const std::string& text : split(KERNELS, ',')) {
            Program p;
            if (!parse_program(text, p)) {
                std::fprintf(stderr, "translated_bench: bad kernel paths %s\n", text.c_str());
                return 2;
            }
            programs.push_back(p);
        }
    }
    std::printf("targets: translated/native at most 1.5 (every kernel but matmul), qemu/translated at least 3\n");
    bool ok = true;
    for (const Program& p : programs) {
        ok = compare(p, repeats) && ok;
    }
    return ok ? 0 : 1;
}

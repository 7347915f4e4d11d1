// Host instructions per guest register call (jalr) in translated code, counted by callgrind, so that the figure does
// not depend on the machine's load: the same translated program with two call counts, the difference of the two
// instruction counts divided by the difference of the counts. The guest loop around the call (a compare, a branch,
// an increment and the argument moves) is included.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The instructions callgrind collected over one run of the translated program; 0 when the run failed.
unsigned long long count_instructions(const char* run, const char* prx) {
    const std::string command = std::string(VALGRIND) + " --tool=callgrind --callgrind-out-file=/dev/null " + run +
                                " " + prx + " 2>&1 >/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return 0;
    }
    unsigned long long collected = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        const std::size_t at = text.find("Collected : ");
        if (at != std::string::npos) {
            collected = std::strtoull(text.c_str() + at + 12, nullptr, 10);
        }
    }
    return pclose(pipe) == 0 ? collected : 0;
}

} // namespace

int main() {
    const unsigned long long few = count_instructions(FEW_CALLS_RUN, FEW_CALLS_PRX);
    const unsigned long long many = count_instructions(MANY_CALLS_RUN, MANY_CALLS_PRX);
    if (few == 0 || many == 0 || many < few) {
        std::fprintf(stderr, "register_call_bench: a callgrind run failed (%llu, %llu instructions)\n", few, many);
        return 1;
    }
    const double per_call = static_cast<double>(many - few) / static_cast<double>(MANY_CALLS - FEW_CALLS);
    std::printf("host instructions per register call: %.1f (target at most 120; %llu - %llu over %d calls)\n", per_call,
                many, few, MANY_CALLS - FEW_CALLS);
    return 0;
}

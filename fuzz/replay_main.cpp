// Runs a fuzz target's entry once on each file named on the command line: the tests replay the seed corpus and the
// inputs that once showed a fault this way, in every build tree.
//   fuzz_NAME_replay FILE...
#include "fuzz/fuzz_support.h"

#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argc > 0 ? argv[0] : "replay");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot open input %s\n", argv[i]);
            return 1;
        }
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            std::fprintf(stderr, "failed reading input %s\n", argv[i]);
            return 1;
        }
        std::printf("%s (%zu bytes)\n", argv[i], bytes.size());
        std::fflush(stdout); // the last name printed is the input that faulted
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%d inputs replayed\n", argc - 1);
    return 0;
}

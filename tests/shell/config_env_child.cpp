// Started by the settings tests: writes what it sees of the named environment variables into a file, one line
// each, "NAME=value" or "NAME unset".
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        return 3;
    }
    for (int i = 2; i < argc; ++i) {
        const char* value = std::getenv(argv[i]);
        if (value != nullptr) {
            std::fprintf(out, "%s=%s\n", argv[i], value);
        } else {
            std::fprintf(out, "%s unset\n", argv[i]);
        }
    }
    return std::fclose(out) == 0 ? 0 : 4;
}

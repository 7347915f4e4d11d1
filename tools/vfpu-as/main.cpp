// orvix-vfpu-as: turns the VFPU instructions of an assembly source into .word directives, so that guest programs
// built with the toolchain's assembler (which knows no VFPU instruction) can carry VFPU code.
//   orvix-vfpu-as INPUT OUTPUT
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/error.h"
#include "tools/vfpu-as/vfpu_encoder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvix-vfpu-as INPUT OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "orvix-vfpu-as: cannot open %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string result;
    try {
        result = orvix::vfpu_assemble_source(text.str());
    } catch (const orvix::Error& e) {
        std::fprintf(stderr, "orvix-vfpu-as: %s: %s\n", argv[1], e.what());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << result;
    out.close();
    if (!out) {
        std::fprintf(stderr, "orvix-vfpu-as: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

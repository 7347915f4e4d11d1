// Writes the assembly source of a synthetic guest program of about the given number of instructions, for measuring
// how fast orvix-translate handles a large executable: functions of loads, stores, arithmetic, branches (ordinary
// and likely), calls to other functions, a jump table and returns.
//   translator_synthetic <output.S> <instructions>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output.S> <instructions>\n", argv[0]);
        return 2;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    const long wanted = std::atol(argv[2]);
    const long per_function = 100;
    const long functions = wanted / per_function + 1;
    std::fprintf(out, "        .set noreorder\n        .set noat\n        .text\n        .globl main\n");
    std::fprintf(out, "main:   jr $ra\n        move $v0, $zero\n");
    unsigned seed = 1;
    auto rnd = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (long f = 0; f < functions; ++f) {
        std::fprintf(out, "        .align 2\nfn%ld:\n        addiu $sp, $sp, -16\n        sw $ra, 12($sp)\n", f);
        for (long b = 0; b < 9; ++b) {
            std::fprintf(out, "        lw $t0, %u($a0)\n        addu $t1, $t0, $a1\n        xor $t2, $t1, $t0\n",
                         (rnd() % 64) * 4);
            std::fprintf(out, "        sll $t3, $t2, %u\n        sw $t3, %u($a0)\n", rnd() % 31, (rnd() % 64) * 4);
            std::fprintf(out, "        beq $t3, $zero, fn%ld_b%ld\n        addiu $a1, $a1, 1\n", f, b);
            std::fprintf(out, "        bnel $t1, $t2, fn%ld_b%ld\n        subu $a2, $a2, $t1\n", f, b);
            std::fprintf(out, "        jal fn%ld\n        move $a3, $t0\n", (f + 1 + rnd() % 50) % functions);
            std::fprintf(out, "fn%ld_b%ld:\n", f, b);
        }
        std::fprintf(out, "        lw $ra, 12($sp)\n        jr $ra\n        addiu $sp, $sp, 16\n");
    }
    std::fclose(out);
    std::printf("%ld functions, about %ld instructions\n", functions, functions * per_function);
    return 0;
}

# 16 KiB of code space linked after a program's own code, so that the import stubs, which follow the code, lie in the
# next unit: a unit that holds stubs is reached only through the runtime's tables, while a game's code units are
# entered directly, and the benchmarks measure the latter.
        .section .text.pad, "ax", @progbits
        .space  0x4000

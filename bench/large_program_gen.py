#!/usr/bin/env python3
"""Writes a large guest program in C: COUNT functions of the shapes games are made of (integer arithmetic with
branches, loops over arrays, switches, calls and calls through pointers, list walks, 64-bit and float arithmetic).
Its translation measures what a dense translated unit costs to compile.
    large_program_gen.py OUT.c [COUNT]"""
import random
import sys

out = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
rng = random.Random(37)
ops = ["+", "-", "^", "|", "&"]
lines = [
    "#include <psp_imports.h>",
    "typedef unsigned int u32; typedef int s32; typedef unsigned long long u64;",
    "struct node { struct node* next; u32 key; u32 value; };",
    "static u32 data[256]; static struct node nodes[64]; static float fdata[64];",
    "typedef u32 (*fn_t)(u32, u32);",
]


def expr(a, b):
    e = a
    for _ in range(rng.randint(2, 5)):
        op = rng.choice(ops)
        t = rng.choice([b, a, str(rng.randint(1, 0xFFFF)) + "u", "(%s << %d)" % (b, rng.randint(1, 7)),
                        "(%s >> %d)" % (a, rng.randint(1, 7))])
        e = "(%s %s %s)" % (e, op, t)
    return e


def body(i):
    kind = rng.randrange(7)
    callee = "f%d" % rng.randrange(i) if i > 0 else None
    s = []
    if kind == 0:
        s.append("u32 x = %s;" % expr("a", "b"))
        s.append("if (x & %du) x = %s; else x = %s;" % (1 << rng.randrange(8), expr("x", "a"), expr("b", "x")))
        s.append("if ((s32)x < (s32)b) x += b * %du;" % rng.randint(3, 99))
        s.append("return x;")
    elif kind == 1:
        s.append("u32 acc = a;")
        s.append("for (u32 k = 0; k < (b & 15u) + 1u; ++k) {")
        s.append("  acc = %s;" % expr("acc", "data[(k + a) & 255u]"))
        s.append("  data[(k * %du) & 255u] = acc;" % rng.randint(1, 9))
        s.append("}")
        s.append("return acc;")
    elif kind == 2:
        s.append("switch (a & 7u) {")
        for c in range(8):
            s.append("case %d: return %s;" % (c, expr("b", "a")))
        s.append("}")
        s.append("return 0;")
    elif kind == 3 and callee:
        s.append("u32 r = %s(a ^ %du, b);" % (callee, rng.randint(1, 999)))
        s.append("r = %s;" % expr("r", "a"))
        s.append("if (r & 1u) r += %s(b, r);" % ("f%d" % rng.randrange(i)))
        s.append("return r;")
    elif kind == 4:
        s.append("const struct node* n = &nodes[a & 63u]; u32 sum = b;")
        s.append("for (u32 k = 0; n && k < 8u; ++k, n = n->next) sum = %s;" % expr("sum", "n->value"))
        s.append("return sum;")
    elif kind == 5:
        s.append("u64 p = (u64)a * (u64)(b | 1u) + %du;" % rng.randint(1, 1 << 20))
        s.append("p ^= p >> %d;" % rng.randint(3, 29))
        s.append("return (u32)p + (u32)(p >> 32);")
    else:
        s.append("float x = fdata[a & 63u] * %d.5f + (float)(s32)(b & 255u);" % rng.randint(1, 9))
        s.append("if (x > %d.0f) x = x * 0.5f - 1.0f;" % rng.randint(10, 900))
        s.append("fdata[b & 63u] = x;")
        s.append("return (u32)(s32)x ^ a;")
    return s


for i in range(count):
    lines.append("__attribute__((noinline)) u32 f%d(u32 a, u32 b);" % i)
for i in range(count):
    lines.append("__attribute__((noinline)) u32 f%d(u32 a, u32 b) {" % i)
    lines.extend("    " + l for l in body(i))
    lines.append("}")
lines.append("static fn_t const table[%d] = {" % count)
lines.extend("    f%d," % i for i in range(count))
lines.append("};")
lines.append("""int main(void) {
    for (u32 k = 0; k < 64u; ++k) { nodes[k].next = &nodes[(k * 7u + 3u) & 63u]; nodes[k].value = k * 977u; }
    u32 h = 1;
    for (u32 k = 0; k < %du; ++k) h = table[k](h, k) * 31u + k;
    return (int)(h & 1u);
}""" % count)
with open(out, "w") as f:
    f.write("\n".join(lines) + "\n")

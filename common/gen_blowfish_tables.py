#!/usr/bin/env python3
# Writes blowfish_tables.cpp: usage gen_blowfish_tables.py OUT.cpp
# pi's fractional hex digits via Machin's formula in fixed point.
def arctan_inv(x, one):
    total = term = one // x
    x2 = x * x
    n = 1
    sign = -1
    while term:
        term //= x2
        n += 2
        total += sign * (term // n)
        sign = -sign
    return total
words = 18 + 4 * 256
bits = words * 32 + 64
one = 1 << bits
pi = 16 * arctan_inv(5, one) - 4 * arctan_inv(239, one)
frac = (pi - 3 * one) >> 64
vals = [(frac >> (32 * (words - 1 - i))) & 0xFFFFFFFF for i in range(words)]
import sys
out = []
out.append("// Blowfish's initial P-array and S-boxes: the fractional hexadecimal digits of pi,")
out.append("// generated with integer arithmetic (Machin's formula); do not edit by hand.")
out.append('#include "common/blowfish_tables.h"')
out.append("")
out.append("namespace zv::blowfish_detail {")
out.append("")
def emit(name, vs):
    out.append(f"const std::array<std::uint32_t, {len(vs)}> {name} = {{")
    for i in range(0, len(vs), 6):
        out.append("    " + ", ".join(f"0x{v:08X}" for v in vs[i:i+6]) + ",")
    out.append("};")
    out.append("")
emit("kInitialP", vals[:18])
for b in range(4):
    emit(f"kInitialS{b}", vals[18 + 256*b: 18 + 256*(b+1)])
out.append("}  // namespace zv::blowfish_detail")
open(sys.argv[1], "w").write("\n".join(out) + "\n")

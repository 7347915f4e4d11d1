/*
 * The integer helpers gcc calls for operations that mips2 lacks: count leading zeros and 64-bit divide, remainder
 * and shifts. Everything is written on 32-bit halves so that no helper can end up calling itself.
 */

typedef unsigned int u32;
typedef unsigned long long u64;
typedef long long s64;

typedef union {
    u64 all;
    struct {
        u32 lo;
        u32 hi;
    } half;
} dword;

int __clzsi2(u32 x);
u64 __udivdi3(u64 n, u64 d);
u64 __umoddi3(u64 n, u64 d);
s64 __divdi3(s64 n, s64 d);
s64 __moddi3(s64 n, s64 d);
u64 __ashldi3(u64 x, int shift);
u64 __lshrdi3(u64 x, int shift);
s64 __ashrdi3(s64 x, int shift);

int __clzsi2(u32 x)
{
    int n = 0;
    if (x == 0)
        return 32;
    if ((x & 0xFFFF0000u) == 0) { n += 16; x <<= 16; }
    if ((x & 0xFF000000u) == 0) { n += 8; x <<= 8; }
    if ((x & 0xF0000000u) == 0) { n += 4; x <<= 4; }
    if ((x & 0xC0000000u) == 0) { n += 2; x <<= 2; }
    if ((x & 0x80000000u) == 0) { n += 1; }
    return n;
}

u64 __ashldi3(u64 x, int shift)
{
    dword v, r;
    v.all = x;
    shift &= 63;
    if (shift == 0)
        return x;
    if (shift >= 32) {
        r.half.lo = 0;
        r.half.hi = v.half.lo << (shift - 32);
    } else {
        r.half.lo = v.half.lo << shift;
        r.half.hi = (v.half.hi << shift) | (v.half.lo >> (32 - shift));
    }
    return r.all;
}

u64 __lshrdi3(u64 x, int shift)
{
    dword v, r;
    v.all = x;
    shift &= 63;
    if (shift == 0)
        return x;
    if (shift >= 32) {
        r.half.hi = 0;
        r.half.lo = v.half.hi >> (shift - 32);
    } else {
        r.half.hi = v.half.hi >> shift;
        r.half.lo = (v.half.lo >> shift) | (v.half.hi << (32 - shift));
    }
    return r.all;
}

s64 __ashrdi3(s64 x, int shift)
{
    dword v, r;
    v.all = (u64)x;
    shift &= 63;
    if (shift == 0)
        return x;
    if (shift >= 32) {
        r.half.hi = (u32)((int)v.half.hi >> 31);
        r.half.lo = (u32)((int)v.half.hi >> (shift - 32));
    } else {
        r.half.hi = (u32)((int)v.half.hi >> shift);
        r.half.lo = (v.half.lo >> shift) | (v.half.hi << (32 - shift));
    }
    return (s64)r.all;
}

/*
 * Unsigned 64-bit division by shift and subtract on halves. Division by zero gives a quotient of all ones and
 * leaves the dividend as the remainder, as the Allegrex divu does for 32 bits.
 */
static u64 udivmod(u64 numerator, u64 denominator, u64 *remainder)
{
    dword n, d, q, r;
    int i;
    n.all = numerator;
    d.all = denominator;
    if (d.half.hi == 0 && d.half.lo == 0) {
        *remainder = numerator;
        return ~(u64)0;
    }
    if (n.half.hi == 0 && d.half.hi == 0) {
        q.half.hi = 0;
        q.half.lo = n.half.lo / d.half.lo;
        r.half.hi = 0;
        r.half.lo = n.half.lo % d.half.lo;
        *remainder = r.all;
        return q.all;
    }
    q.all = 0;
    r.all = 0;
    for (i = 63; i >= 0; --i) {
        /* r = (r << 1) | bit i of n */
        u32 bit = i >= 32 ? (n.half.hi >> (i - 32)) & 1 : (n.half.lo >> i) & 1;
        r.half.hi = (r.half.hi << 1) | (r.half.lo >> 31);
        r.half.lo = (r.half.lo << 1) | bit;
        /* r >= d: subtract and set bit i of q */
        if (r.half.hi > d.half.hi || (r.half.hi == d.half.hi && r.half.lo >= d.half.lo)) {
            u32 borrow = r.half.lo < d.half.lo;
            r.half.lo -= d.half.lo;
            r.half.hi -= d.half.hi + borrow;
            if (i >= 32)
                q.half.hi |= 1u << (i - 32);
            else
                q.half.lo |= 1u << i;
        }
    }
    *remainder = r.all;
    return q.all;
}

static u64 negate(u64 x)
{
    dword v;
    v.all = x;
    v.half.lo = ~v.half.lo + 1;
    v.half.hi = ~v.half.hi + (v.half.lo == 0);
    return v.all;
}

static int is_negative(s64 x)
{
    dword v;
    v.all = (u64)x;
    return (int)v.half.hi < 0;
}

u64 __udivdi3(u64 n, u64 d)
{
    u64 r;
    return udivmod(n, d, &r);
}

u64 __umoddi3(u64 n, u64 d)
{
    u64 r;
    udivmod(n, d, &r);
    return r;
}

/* Signed forms: the quotient truncates toward zero and the remainder takes the dividend's sign. */
s64 __divdi3(s64 n, s64 d)
{
    int negative = is_negative(n) != is_negative(d);
    u64 r;
    u64 q = udivmod(is_negative(n) ? negate((u64)n) : (u64)n, is_negative(d) ? negate((u64)d) : (u64)d, &r);
    return (s64)(negative ? negate(q) : q);
}

s64 __moddi3(s64 n, s64 d)
{
    u64 r;
    udivmod(is_negative(n) ? negate((u64)n) : (u64)n, is_negative(d) ? negate((u64)d) : (u64)d, &r);
    return (s64)(is_negative(n) ? negate(r) : r);
}

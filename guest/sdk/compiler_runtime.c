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

int __clzsi2(u32 x) {
    int n = 0;
    if (x == 0)
        return 32;
    if ((x & 0xFFFF0000u) == 0) {
        n += 16;
        x <<= 16;
    }
    if ((x & 0xFF000000u) == 0) {
        n += 8;
        x <<= 8;
    }
    if ((x & 0xF0000000u) == 0) {
        n += 4;
        x <<= 4;
    }
    if ((x & 0xC0000000u) == 0) {
        n += 2;
        x <<= 2;
    }
    if ((x & 0x80000000u) == 0) {
        n += 1;
    }
    return n;
}

u64 __ashldi3(u64 x, int shift) {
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

u64 __lshrdi3(u64 x, int shift) {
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

s64 __ashrdi3(s64 x, int shift) {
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
 * (hi:lo) / d for hi < d, the 64-by-32 step of long division done with two 32-bit divides on 16-bit digits: d is
 * normalised so that its top bit is set, and each estimated digit is at most two too large.
 */
static u32 divide_step(u32 hi, u32 lo, u32 d, u32* remainder) {
    const int s = __clzsi2(d);
    u32 dh, dl, nh, nl1, nl0, q1, q0, rhat, mid;
    d <<= s;
    dh = d >> 16;
    dl = d & 0xFFFFu;
    nh = s == 0 ? hi : (hi << s) | (lo >> (32 - s));
    lo <<= s;
    nl1 = lo >> 16;
    nl0 = lo & 0xFFFFu;

    q1 = nh / dh;
    rhat = nh - q1 * dh;
    while (q1 > 0xFFFFu || q1 * dl > ((rhat << 16) | nl1)) {
        --q1;
        rhat += dh;
        if (rhat > 0xFFFFu)
            break;
    }
    mid = (nh << 16) + nl1 - q1 * d;

    q0 = mid / dh;
    rhat = mid - q0 * dh;
    while (q0 > 0xFFFFu || q0 * dl > ((rhat << 16) | nl0)) {
        --q0;
        rhat += dh;
        if (rhat > 0xFFFFu)
            break;
    }
    *remainder = ((mid << 16) + nl0 - q0 * d) >> s;
    return (q1 << 16) | q0;
}

/*
 * Unsigned 64-bit division on halves. A divisor that fits 32 bits takes one or two 32-bit steps; a wider one has a
 * quotient of at most 32 bits, estimated from the divisor's normalised top word and corrected by at most one.
 * Division by zero gives a quotient of all ones and leaves the dividend as the remainder, as the Allegrex divu does
 * for 32 bits.
 */
static u64 udivmod(u64 numerator, u64 denominator, u64* remainder) {
    dword n, d, q, r;
    n.all = numerator;
    d.all = denominator;
    if (d.half.hi == 0) {
        u32 rest;
        if (d.half.lo == 0) {
            *remainder = numerator;
            return ~(u64)0;
        }
        if (n.half.hi < d.half.lo) {
            q.half.hi = 0;
            rest = n.half.hi;
        } else {
            q.half.hi = n.half.hi / d.half.lo;
            rest = n.half.hi % d.half.lo;
        }
        if (rest == 0) {
            q.half.lo = n.half.lo / d.half.lo;
            rest = n.half.lo % d.half.lo;
        } else {
            q.half.lo = divide_step(rest, n.half.lo, d.half.lo, &rest);
        }
        r.half.hi = 0;
        r.half.lo = rest;
        *remainder = r.all;
        return q.all;
    }
    if (n.half.hi < d.half.hi || (n.half.hi == d.half.hi && n.half.lo < d.half.lo)) {
        *remainder = numerator;
        return 0;
    }
    {
        /* The top word of d << s and the top 32 bits of n >> 1 (below that word, so the step cannot overflow). */
        const int s = __clzsi2(d.half.hi);
        const u32 top = s == 0 ? d.half.hi : (d.half.hi << s) | (d.half.lo >> (32 - s));
        u32 unused, estimate, borrow;
        dword product;
        estimate = divide_step(n.half.hi >> 1, (n.half.hi << 31) | (n.half.lo >> 1), top, &unused);
        /* The estimate of n / d, at most one too large before the decrement and never too large after it. */
        estimate >>= 31 - s;
        if (estimate != 0)
            --estimate;
        product.all = (u64)estimate * d.half.lo;
        product.half.hi += estimate * d.half.hi;
        borrow = n.half.lo < product.half.lo;
        r.half.lo = n.half.lo - product.half.lo;
        r.half.hi = n.half.hi - product.half.hi - borrow;
        if (r.half.hi > d.half.hi || (r.half.hi == d.half.hi && r.half.lo >= d.half.lo)) {
            borrow = r.half.lo < d.half.lo;
            r.half.lo -= d.half.lo;
            r.half.hi -= d.half.hi + borrow;
            ++estimate;
        }
        q.half.hi = 0;
        q.half.lo = estimate;
        *remainder = r.all;
        return q.all;
    }
}

static u64 negate(u64 x) {
    dword v;
    v.all = x;
    v.half.lo = ~v.half.lo + 1;
    v.half.hi = ~v.half.hi + (v.half.lo == 0);
    return v.all;
}

static int is_negative(s64 x) {
    dword v;
    v.all = (u64)x;
    return (int)v.half.hi < 0;
}

u64 __udivdi3(u64 n, u64 d) {
    u64 r;
    return udivmod(n, d, &r);
}

u64 __umoddi3(u64 n, u64 d) {
    u64 r;
    udivmod(n, d, &r);
    return r;
}

/* Signed forms: the quotient truncates toward zero and the remainder takes the dividend's sign. */
s64 __divdi3(s64 n, s64 d) {
    int negative = is_negative(n) != is_negative(d);
    u64 r;
    u64 q = udivmod(is_negative(n) ? negate((u64)n) : (u64)n, is_negative(d) ? negate((u64)d) : (u64)d, &r);
    return (s64)(negative ? negate(q) : q);
}

s64 __moddi3(s64 n, s64 d) {
    u64 r;
    udivmod(is_negative(n) ? negate((u64)n) : (u64)n, is_negative(d) ? negate((u64)d) : (u64)d, &r);
    return (s64)(is_negative(n) ? negate(r) : r);
}

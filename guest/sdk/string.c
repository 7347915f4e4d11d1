/* memcpy, memmove, memset, memcmp and strlen: gcc emits calls to them even in freestanding code. */
#include <string.h>

typedef unsigned int word_t;

/* Words are copied only when both pointers are 4-byte aligned; the byte loop takes the remainder.
   Seven aligned bytes go as one word and three bytes. */
void* memcpy(void* dest, const void* src, size_t n) {
    unsigned char* d = (unsigned char*)dest;
    const unsigned char* s = (const unsigned char*)src;
    if ((((word_t)d | (word_t)s) & 3) == 0) {
        for (; n >= 4; n -= 4, d += 4, s += 4)
            *(word_t*)d = *(const word_t*)s;
    }
    while (n--)
        *d++ = *s++;
    return dest;
}

void* memmove(void* dest, const void* src, size_t n) {
    unsigned char* d = (unsigned char*)dest;
    const unsigned char* s = (const unsigned char*)src;
    if (d == s || n == 0)
        return dest;
    /* Below the source, memcpy's ascending copy reads each source byte before a store can reach
       it, so this overlap needs no backward loop. */
    if (d < s || d >= s + n)
        return memcpy(dest, src, n);
    /* Overlap with the destination above the source: copy from the end. */
    d += n;
    s += n;
    while (n--)
        *--d = *--s;
    return dest;
}

void* memset(void* dest, int value, size_t n) {
    unsigned char* d = (unsigned char*)dest;
    unsigned char b = (unsigned char)value;
    if (((word_t)d & 3) == 0) {
        /* Repeats the low byte of value in all four positions: 0x1AB gives b = 0xAB and w =
           0xABABABAB. */
        word_t w = b * 0x01010101u;
        for (; n >= 4; n -= 4, d += 4)
            *(word_t*)d = w;
    }
    while (n--)
        *d++ = b;
    return dest;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; n; --n, ++x, ++y) {
        /* Bytes compare as unsigned, so 0x80 ranks above 0x7F; the first difference decides. */
        if (*x != *y)
            return *x < *y ? -1 : 1;
    }
    return 0;
}

size_t strlen(const char* s) {
    const char* p = s;
    while (*p)
        ++p;
    return (size_t)(p - s);
}

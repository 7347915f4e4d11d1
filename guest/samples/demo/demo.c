/*
 * The bundled demo: the program MoxNative runs when no game is given. It exercises ordinary compiled code on the
 * guest (loops, calls, 64-bit arithmetic, a table in the data section, single-precision floating point), writes its
 * results to results.txt in its game directory, then returns from main, which ends its thread and the run.
 */
#include <psp_imports.h>
#include <string.h>

#include "test_report.h"

#define SIEVE_SIZE 4096

static unsigned char composite[SIEVE_SIZE];
static unsigned int primes[600];

static unsigned int sieve(void) {
    unsigned int count = 0;
    memset(composite, 0, sizeof composite);
    for (unsigned int i = 2; i < SIEVE_SIZE; ++i) {
        if (composite[i])
            continue;
        if (count < sizeof primes / sizeof primes[0])
            primes[count] = i;
        ++count;
        for (unsigned int j = i * i; j < SIEVE_SIZE; j += i)
            composite[j] = 1;
    }
    return count;
}

static unsigned int checksum(const unsigned int* words, unsigned int n) {
    unsigned int sum = 0x12345678u;
    for (unsigned int i = 0; i < n; ++i)
        sum = (sum << 7 | sum >> 25) ^ (words[i] * 2654435761u);
    return sum;
}

static unsigned long long fibonacci(unsigned int n) {
    unsigned long long a = 0, b = 1;
    for (unsigned int i = 0; i < n; ++i) {
        unsigned long long t = a + b;
        a = b;
        b = t;
    }
    return a;
}

/* Points of a 32 x 16 grid inside the Mandelbrot set, in single precision. */
static int mandelbrot(void) {
    int inside = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            float cr = -2.0f + (float)x * (2.5f / 32.0f);
            float ci = -1.0f + (float)y * (2.0f / 16.0f);
            float zr = 0.0f, zi = 0.0f;
            int n = 0;
            while (n < 64 && zr * zr + zi * zi <= 4.0f) {
                float t = zr * zr - zi * zi + cr;
                zi = 2.0f * zr * zi + ci;
                zr = t;
                ++n;
            }
            inside += n == 64;
        }
    }
    return inside;
}

int main(void) {
    sceKernelSetCompiledSdkVersion(0x06060010);
    const unsigned int count = sieve();
    test_dec("primes_below_4096", (int)count);
    test_hex("checksum_of_first_600", checksum(primes, 600));
    test_dec64("fibonacci_90", (long long)fibonacci(90));
    test_dec("mandelbrot_points_inside", mandelbrot());
    test_finish_to("host0:/results.txt");
    return 0;
}

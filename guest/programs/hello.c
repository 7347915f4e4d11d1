/*
 * The smallest complete guest program: writes a greeting and a few computed values to host0:/hello.txt (standard
 * output in a reference run) and returns 0 from main.
 */
#include <psp_imports.h>
#include <string.h>

/* Text is gathered in one buffer, where put and put_decimal both append at used, and main sends it
   out in a single write at the end. */
static char text[256];
static unsigned int used;

static void put(const char* s) {
    unsigned int n = strlen(s);
    memcpy(text + used, s, n);
    used += n;
}

static void put_decimal(unsigned long long value) {
    char digits[24];
    int n = 0;
    /* Digits come out lowest first and are copied back in reverse; testing after the first pass
       makes 0 print as "0". */
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        text[used++] = digits[--n];
}

/* Rotates the sum left by 5 bits before mixing in each byte, so order matters: 3 then 1 gives 3,
   then 96 ^ 1 = 97. */
static unsigned int checksum(const unsigned char* data, unsigned int size) {
    unsigned int sum = 0;
    for (unsigned int i = 0; i < size; ++i)
        sum = (sum << 5 | sum >> 27) ^ data[i];
    return sum;
}

static const unsigned char table[] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9};
/* Being volatile, the value is read at run time, so both 64-bit divisions are really carried out
   by the guest. */
volatile unsigned long long big = 12345678901234567ULL;

int main(void) {
    put("Hello from the PSP\n");
    put("checksum ");
    put_decimal(checksum(table, sizeof table));
    put("\nquotient ");
    put_decimal(big / 1000003);
    put("\nremainder ");
    put_decimal(big % 1000003);
    put("\n");

    SceUID fd = sceIoOpen("host0:/hello.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    if (fd < 0)
        return 1;
    sceIoWrite(fd, text, used);
    sceIoClose(fd);
    return 0;
}

/* Host stand-ins for the three file imports of the benchmark workload: its output goes to standard output. */
#include <stdio.h>

int sceIoOpen(const char* file, int flags, int mode) {
    (void)file;
    (void)flags;
    (void)mode;
    return 1;
}

int sceIoWrite(int fd, const void* data, unsigned int size) {
    (void)fd;
    return (int)fwrite(data, 1, size, stdout);
}

int sceIoClose(int fd) {
    (void)fd;
    return fflush(stdout);
}

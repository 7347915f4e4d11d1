// A C++ guest program: a static constructor runs before main, and main reaches both overrides through a virtual
// call. Writes its result to host0:/hello_cpp.txt (standard output in a reference run).
#include <psp_imports.h>
#include <string.h>

namespace {

struct Shape {
    virtual int area() const = 0;
    virtual const char* name() const = 0;
};

struct Square final : Shape {
    explicit Square(int side) : side_(side) {}
    int area() const override { return side_ * side_; }
    const char* name() const override { return "square"; }
    int side_;
};

struct Rectangle final : Shape {
    Rectangle(int w, int h) : w_(w), h_(h) {}
    int area() const override { return w_ * h_; }
    const char* name() const override { return "rectangle"; }
    int w_, h_;
};

struct Log {
    Log() { append("constructed before main\n"); }
    void append(const char* s) {
        unsigned n = strlen(s);
        memcpy(text + used, s, n);
        used += n;
    }
    void append_number(int value) {
        char digits[12];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            text[used++] = digits[--n];
    }
    char text[256];
    unsigned used = 0;
};

Log log;
Square square(7);
Rectangle rectangle(3, 5);

} // namespace

// Kept out of line so the call through the vtable stays a real indirect call.
__attribute__((noinline)) void describe(const Shape& shape) {
    log.append(shape.name());
    log.append(" ");
    log.append_number(shape.area());
    log.append("\n");
}

int main() {
    const Shape* shapes[] = {&square, &rectangle};
    for (const Shape* s : shapes)
        describe(*s);
    SceUID fd = sceIoOpen("host0:/hello_cpp.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    if (fd < 0)
        return 1;
    sceIoWrite(fd, log.text, log.used);
    sceIoClose(fd);
    return 0;
}

// The host CPU the bundled demo costs: its paced run of 600 vertical blanks as a process, with the default raster
// thread count, with ORVIX_RASTER_THREADS=1, and with the default count on two cores. Prints per configuration the
// CPU-seconds per second of the run (user + system, from the child's resource usage), the CPU seconds and the wall
// seconds, median and range over the runs, and the targets: the default count costs at most 1.5 times the CPU of
// one thread, and on two cores the run keeps real time (at most 10.5 s).
//
//   demo_cpu_bench [--runs N] [--elf DEMO.PRX] [--exe MOXNATIVE]...
//
// Several --exe (say, an older build and this one) run alternately, configuration by configuration, so that the
// load of a shared machine falls on each alike; CPU time, unlike wall time, hardly depends on it.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Config {
    const char* name;
    const char* raster_threads; // null: the default count
    bool two_cores;
};

const Config configs[] = {
    {"default raster threads", nullptr, false},
    {"ORVIX_RASTER_THREADS=1", "1", false},
    {"default threads, 2 cores", nullptr, true},
};
constexpr std::size_t config_count = std::size(configs);

struct Sample {
    double cpu_s = 0;
    double wall_s = 0;
};

struct Exe {
    std::string path;
    std::vector<Sample> samples[config_count];
};

// The first two processors this process may run on.
bool first_two_cpus(cpu_set_t& set) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) {
        return false;
    }
    CPU_ZERO(&set);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &mine)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    }
    return taken == 2;
}

// One run of exe on elf; false (with a message) when it did not end as the demo ends.
bool run_once(const std::string& exe, const std::string& elf, const Config& config, const std::string& dir,
              Sample& sample) {
    const std::string out_path = dir + "/stdout.txt";
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("demo_cpu_bench: fork");
        return false;
    }
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("MOX_UNCAPPED");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ORVIX_GE_BACKEND", "software", 1);
        setenv("ORVIX_CONFIG", "/nonexistent/MoxNative.ini", 1);
        if (config.raster_threads != nullptr) {
            setenv("ORVIX_RASTER_THREADS", config.raster_threads, 1);
        } else {
            unsetenv("ORVIX_RASTER_THREADS");
        }
        cpu_set_t two;
        if (config.two_cores && (!first_two_cpus(two) || sched_setaffinity(0, sizeof two, &two) != 0)) {
            std::fprintf(stderr, "demo_cpu_bench: cannot limit the run to two processors\n");
            _exit(126);
        }
        if (chdir(dir.c_str()) != 0 || std::freopen(out_path.c_str(), "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr) {
            _exit(126);
        }
        execl(exe.c_str(), exe.c_str(), "--elf", elf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("demo_cpu_bench: wait4");
        return false;
    }
    sample.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    sample.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    std::ifstream in(out_path);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        out.find("Runtime stopped: All PSP threads completed") == std::string::npos) {
        std::fprintf(stderr, "demo_cpu_bench: %s (%s) did not end as the demo ends (status %d)\n", exe.c_str(),
                     config.name, status);
        return false;
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::string elf = DEMO_PRX;
    std::vector<Exe> exes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--elf" && i + 1 < argc) {
            elf = argv[++i];
        } else if (arg == "--exe" && i + 1 < argc) {
            exes.push_back(Exe{argv[++i], {}});
        } else {
            std::fprintf(stderr, "usage: demo_cpu_bench [--runs N] [--elf DEMO.PRX] [--exe MOXNATIVE]...\n");
            return 2;
        }
    }
    if (exes.empty()) {
        exes.push_back(Exe{MOXNATIVE_EXE, {}});
    }
    char dir[] = "/tmp/demo_cpu_bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("demo_cpu_bench: mkdtemp");
        return 1;
    }
    char* absolute = realpath(elf.c_str(), nullptr);
    if (absolute == nullptr) {
        std::fprintf(stderr, "demo_cpu_bench: no such file: %s\n", elf.c_str());
        return 1;
    }
    elf = absolute;
    std::free(absolute);
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
        for (std::size_t c = 0; c < config_count && ok; ++c) {
            for (Exe& e : exes) {
                Sample s;
                ok = run_once(e.path, elf, configs[c], dir, s);
                if (!ok) {
                    break;
                }
                e.samples[c].push_back(s);
                std::fprintf(stderr, "run %d  %-26s %-40s cpu %6.2f s  wall %6.2f s\n", r + 1, configs[c].name,
                             e.path.c_str(), s.cpu_s, s.wall_s);
            }
        }
    }
    std::filesystem::remove_all(dir); // the demo's results and save, and its output
    if (!ok) {
        return 1;
    }
    std::printf("%d runs of the demo (600 vertical blanks, paced)\n", runs);
    for (const Exe& e : exes) {
        std::printf("%s\n", e.path.c_str());
        double per_second[config_count] = {};
        double wall[config_count] = {};
        for (std::size_t c = 0; c < config_count; ++c) {
            std::vector<double> rate, cpu, seconds;
            for (const Sample& s : e.samples[c]) {
                rate.push_back(s.cpu_s / s.wall_s);
                cpu.push_back(s.cpu_s);
                seconds.push_back(s.wall_s);
            }
            per_second[c] = median(rate);
            wall[c] = median(seconds);
            std::printf("  %-26s cpu-s/s %6.3f (%5.3f-%5.3f)   cpu %6.2f s   wall %6.2f s (%5.2f-%5.2f)\n",
                        configs[c].name, per_second[c], *std::min_element(rate.begin(), rate.end()),
                        *std::max_element(rate.begin(), rate.end()), median(cpu), wall[c],
                        *std::min_element(seconds.begin(), seconds.end()),
                        *std::max_element(seconds.begin(), seconds.end()));
        }
        const double ratio = per_second[1] > 0 ? per_second[0] / per_second[1] : 0;
        std::printf("  default / one thread: %.2f x (target at most 1.5: %s)\n", ratio,
                    ratio <= 1.5 ? "met" : "missed");
        std::printf("  two cores: %.2f s (target at most 10.5 s: %s)\n", wall[2], wall[2] <= 10.5 ? "met" : "missed");
    }
    return 0;
}

// The guest path mapping over a small game directory: the input holds guest paths separated by NUL bytes (a guest
// string holds none). Each is mapped twice, the second time through the respelling cache; the two results must
// agree, and neither may leave the host root, lexically or once resolved on disk. A refused path ends in Error.
#include "base/error.h"
#include "fuzz/fuzz_support.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The game directory, made on first use and removed at exit. Names differ from the guest's spelling in case, so that
// the case-corrected walk runs.
class GameTree {
public:
    GameTree() {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() / ("mox_fuzz_host_path_" + std::to_string(stamp));
        for (const char* d :
             {"game/PSP_GAME/USRDIR/Movie", "game/PSP_GAME/SYSDIR", "game/SaveData/ULUS00000", "outside"}) {
            fs::create_directories(dir_ / d);
        }
        for (const char* f :
             {"game/PSP_GAME/USRDIR/Data.Bin", "game/PSP_GAME/USRDIR/Movie/intro.pmf", "game/PSP_GAME/SYSDIR/EBOOT.BIN",
              "game/SaveData/ULUS00000/PARAM.SFO", "game/UMD_DATA.BIN", "outside/secret.txt"}) {
            std::ofstream(dir_ / f) << "x";
        }
        runtime_.set_host_root(dir_ / "game");
    }
    ~GameTree() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    orvix::Runtime& runtime() { return runtime_; }

private:
    fs::path dir_;
    orvix::Runtime runtime_{0x2000000};
};

// True when path names root itself or something beneath it, with no "." or ".." step after root.
bool beneath(const fs::path& root, const fs::path& path) {
    const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (r != root.end()) {
        return false;
    }
    return std::none_of(p, path.end(), [](const fs::path& step) { return step == "." || step == ".."; });
}

void check_mapping(orvix::Runtime& rt, const std::string& guest) {
    const fs::path& root = rt.host_root();
    fs::path first;
    try {
        first = rt.resolve_host_path(guest);
    } catch (const orvix::Error&) {
        return; // refused
    }
    const fs::path second = rt.resolve_host_path(guest);
    if (first != second) {
        mox::fuzz::fault("\"" + guest + "\" maps to " + first.string() + ", then to " + second.string());
    }
    if (!beneath(root, first)) {
        mox::fuzz::fault("\"" + guest + "\" leaves the host root: " + first.string());
    }
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(first, ec);
    if (!ec && !beneath(root, resolved)) {
        mox::fuzz::fault("\"" + guest + "\" resolves outside the host root: " + resolved.string());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static GameTree tree;
    orvix::Runtime& rt = tree.runtime();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string::npos) {
            end = input.size();
        }
        check_mapping(rt, input.substr(start, end - start));
        start = end + 1;
    }
    rt.path_cache.clear(); // each input starts from the same state
    return 0;
}

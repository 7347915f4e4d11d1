#pragma once

// The kernel fixture over a temporary game directory: the host root of the run is a fresh folder, guest strings and
// buffers live in a scratch area of guest RAM, and handlers are called with their argument registers set.

#include "hle/io/io_handlers.h"
#include "hle/io/io_state.h"
#include "hle/kernel/kernel_state.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mox::test {

namespace fs = std::filesystem;

using Handler = void (*)(orvix::Runtime&, orvix::AllegrexContext&);

// Guest addresses of the scratch area: strings first, buffers after.
inline constexpr std::uint32_t scratch_strings = 0x09000000;
inline constexpr std::uint32_t scratch_buffer = 0x09100000;
inline constexpr std::uint32_t outside_memory = 0x00001000;

class IoFixture : public KernelFixture {
protected:
    IoFixture() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The clock keeps runs of the same test in other build trees apart.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root_ = fs::temp_directory_path() /
                ("mox-io-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(stamp));
        fs::create_directories(root_);
        rt().set_host_root(root_);
        kernel.io_handoffs.clear();
    }
    ~IoFixture() override {
        kernel.io_handoffs.clear();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    IoState& io() { return *kernel.io_state; }
    const fs::path& root() const { return root_; }

    void write_file(const std::string& relative, const std::string& bytes) {
        const fs::path p = root_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << bytes;
    }
    std::string read_file(const std::string& relative) {
        std::ifstream in(root_ / relative, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void make_dir(const std::string& relative) { fs::create_directories(root_ / relative); }

    // A NUL-terminated guest string in the scratch area; each call takes a new place.
    std::uint32_t guest_string(const std::string& text) {
        const std::uint32_t at = scratch_strings + strings_used_;
        rt().memory.copy_in(at, text.c_str(), text.size() + 1);
        strings_used_ += static_cast<std::uint32_t>(text.size() + 16) & ~15u;
        return at;
    }

    // Runs handler with a0, a1, ... set from args (then t0, t1; the rest 0) and returns v0.
    std::uint32_t invoke(Handler handler, const std::vector<std::uint32_t>& args) {
        static constexpr unsigned regs[] = {reg::a0, reg::a1, reg::a2, reg::a3, reg::t0, reg::t1};
        for (std::size_t i = 0; i < std::size(regs); ++i) {
            ctx().gpr[regs[i]] = i < args.size() ? args[i] : 0;
        }
        handler(rt(), ctx());
        return ctx().gpr[reg::v0];
    }
    std::uint64_t result64() { return (std::uint64_t{ctx().gpr[reg::v1]} << 32) | ctx().gpr[reg::v0]; }

    std::uint32_t open(const std::string& path, std::uint32_t flags) {
        return invoke(sceIoOpen, {guest_string(path), flags, 0});
    }
    std::uint32_t read(std::uint32_t fd, std::uint32_t count, std::uint32_t buffer = scratch_buffer) {
        return invoke(sceIoRead, {fd, buffer, count});
    }
    std::uint64_t seek(std::uint32_t fd, std::int64_t offset, std::uint32_t whence) {
        const auto o = static_cast<std::uint64_t>(offset);
        invoke(sceIoLseek, {fd, 0, static_cast<std::uint32_t>(o), static_cast<std::uint32_t>(o >> 32), whence});
        return result64();
    }
    std::string guest_bytes(std::uint32_t at, std::size_t n) {
        std::string bytes(n, '\0');
        rt().memory.copy_out(at, bytes.data(), n);
        return bytes;
    }

private:
    fs::path root_;
    std::uint32_t strings_used_ = 0;
};

} // namespace mox::test

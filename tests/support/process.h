#pragma once

// Runs a program as a user would, the same way on both hosts: a command line, a working directory, standard output
// and standard error captured to files.

#include <filesystem>
#include <string>
#include <vector>

namespace orvix::test {

struct ProcessOutcome {
    int exit_code = -1;
    std::string out; // without carriage returns (Wine's console writes CRLF)
    std::string err;
};

// The path in the host's own form (backslashes on Windows).
std::string native_path(const std::filesystem::path& path);

// Runs program (a path, or a bare name looked up through PATH) with args in cwd. Standard output and standard error
// go to stdout.txt and stderr.txt in cwd and are read back.
ProcessOutcome run_process(const std::string& program, const std::vector<std::string>& args,
                           const std::filesystem::path& cwd);

// The bytes of a file, empty when it cannot be read; read_text also drops carriage returns.
std::string read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);

} // namespace orvix::test

/*
 * Runs a program through the host's shell in a chosen directory and returns its exit code and both
 * output streams. The streams are redirected to stdout.txt and stderr.txt in that directory and
 * read back once the program has ended.
 */
#include "tests/support/process.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace orvix::test {

namespace fs = std::filesystem;

std::string native_path(const fs::path& path) {
    fs::path p = path;
    p.make_preferred();
    return p.string();
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const fs::path& path) {
    std::string clean;
    for (const char c : read_bytes(path)) {
        // Drops each carriage return, so text with Windows line ends compares equal to text with
        // plain newlines.
        if (c != '\r') {
            clean += c;
        }
    }
    return clean;
}

ProcessOutcome run_process(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd) {
    const fs::path out_file = cwd / "stdout.txt";
    const fs::path err_file = cwd / "stderr.txt";
    // A bare name is left unquoted for the shell to look up; a path is quoted so that spaces do
    // not split it.
    std::string command = program.find('/') == std::string::npos && program.find('\\') == std::string::npos
                              ? program
                              : "\"" + program + "\"";
    for (const std::string& a : args) {
        command += " \"" + a + "\"";
    }
    command += " >\"" + native_path(out_file) + "\" 2>\"" + native_path(err_file) + "\"";
#ifdef _WIN32
    command = "\"" + command + "\""; // cmd.exe strips the outer quotes
#endif
    const fs::path old = fs::current_path();
    // The child inherits the current directory, which belongs to the whole process, so other
    // threads see the change until it is restored.
    fs::current_path(cwd);
    const int status = std::system(command.c_str());
    fs::current_path(old);
    ProcessOutcome o;
#ifdef _WIN32
    o.exit_code = status;
#else
    // An end other than a normal exit becomes -1, which no caller can take for success.
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    o.out = read_text(out_file);
    o.err = read_text(err_file);
    return o;
}

} // namespace orvix::test

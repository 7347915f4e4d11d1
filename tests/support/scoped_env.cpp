/*
 * Changes environment variables on Windows and POSIX hosts and restores them through ScopedEnv.
 */
#include "tests/support/scoped_env.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvix::test {

void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value ? value->c_str() : "");
    // The block that child processes inherit is written as well; a null pointer removes the
    // variable there, matching what _putenv_s does with empty text.
    SetEnvironmentVariableA(name.c_str(), value && !value->empty() ? value->c_str() : nullptr);
#else
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
#endif
}

void set_env_empty(const std::string& name) {
#ifdef _WIN32
    SetEnvironmentVariableA(name.c_str(), "");
#else
    setenv(name.c_str(), "", 1);
#endif
}

bool empty_env_values_supported() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // Copied before set_env runs, which may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name_.c_str())) {
        old_ = old;
    }
    set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_, old_); }

} // namespace orvix::test

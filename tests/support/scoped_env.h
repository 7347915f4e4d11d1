#pragma once

// Environment variables for tests: set, remove and restore, the same way on both hosts.

#include <optional>
#include <string>

namespace orvix::test {

// Sets a variable, or removes it when value is nothing. Windows' C runtime cannot hold an empty value: there an empty
// text removes the variable too (see set_env_empty).
void set_env(const std::string& name, const std::optional<std::string>& value);

// Sets a variable to the empty text. On Windows only the process environment block can hold it (where child
// processes and GetEnvironmentVariable see it); the C runtime's copy has no such variable.
void set_env_empty(const std::string& name);

// False where the C runtime drops a variable set to the empty text (Windows).
bool empty_env_values_supported();

// Sets or removes one variable for the life of the object and puts the old value back after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace orvix::test

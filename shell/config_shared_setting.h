#pragma once

#include <atomic>

namespace mox {

// A setting that the settings overlay may change while presenters on other threads read it. Reads and writes are
// single relaxed atomic accesses, so a reader sees either the old or the new value; it converts to and from T so
// that readers use it like a plain member, and copying a record copies the current value.
template <typename T>
class SharedSetting {
public:
    SharedSetting() noexcept : value_(T{}) {}
    SharedSetting(T value) noexcept : value_(value) {} // NOLINT(google-explicit-constructor): reads like a plain T
    SharedSetting(const SharedSetting& other) noexcept : value_(other.load()) {}
    SharedSetting& operator=(const SharedSetting& other) noexcept {
        store(other.load());
        return *this;
    }
    SharedSetting& operator=(T value) noexcept {
        store(value);
        return *this;
    }

    operator T() const noexcept { return load(); } // NOLINT(google-explicit-constructor)
    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }

private:
    static_assert(std::atomic<T>::is_always_lock_free, "a shared setting must be a lock-free value");
    std::atomic<T> value_;
};

} // namespace mox

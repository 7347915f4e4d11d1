/*
 * Formats time-stamped lines and appends them to one shared stream under its mutex, with
 * timestamps made from a count of 100-nanosecond units.
 */
#include "shell/log_file.h"

#include "base/system_clock.h"

#include <cstdio>
#include <ctime>

namespace mox {

Logger& logger() {
    static Logger instance;
    return instance;
}

void append_log_line(std::string_view text) {
    Logger& log = logger();
    const std::lock_guard<std::mutex> lock(log.mutex);
    if (!log.enabled || !log.file.is_open()) {
        return;
    }
    log.file << '[' << format_log_timestamp() << "] " << text << '\n';
    if (log.flush_each_line) {
        log.file.flush();
    }
}

void log_message(std::string_view tag, std::string_view message) {
    std::string line;
    line.reserve(tag.size() + 2 + message.size());
    line.append(tag).append(": ").append(message);
    append_log_line(line);
}

std::string format_log_timestamp(std::int64_t t) {
    const std::int64_t seconds = t / 10'000'000;
    // Whole milliseconds less those already in the whole seconds: t = 12'345'678 gives 1 second
    // and 1'234 - 1'000 = 234.
    const auto milliseconds = static_cast<int>(t / 10'000 - seconds * 1'000);
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &whole);
#else
    localtime_r(&whole, &local);
#endif
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // strftime returns the length without the NUL, so the milliseconds overwrite that NUL and
    // continue the same string.
    std::snprintf(text + n, sizeof text - n, ".%03d", milliseconds);
    return text;
}

std::string format_log_timestamp() { return format_log_timestamp(orvix::system_clock_now_100ns()); }

} // namespace mox

#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

namespace mox {

// The process-wide logger: time-stamped lines to a text file while it is enabled. It starts disabled with no file
// open and nothing in the program enables it or opens a file, so every call writes nothing. (Diagnostics.LogToFile,
// LogFile and FlushEveryLine describe such a log but are not connected to it.)
struct Logger {
    std::mutex mutex;
    std::ofstream file;
    std::wstring path;
    bool enabled = false;
    bool flush_each_line = true;
};

// The logger, built on first use.
Logger& logger();

// "[<timestamp>] <text>" and a newline, while the logger is enabled and its file open.
void append_log_line(std::string_view text);

// append_log_line of tag + ": " + message.
void log_message(std::string_view tag, std::string_view message);

// The local time of t (100-nanosecond units since 1970-01-01 UTC) as "%Y-%m-%d %H:%M:%S.mmm".
std::string format_log_timestamp(std::int64_t t);

// The same for the current time.
std::string format_log_timestamp();

} // namespace mox

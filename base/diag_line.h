#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvix {

// One diagnostic line: a bracketed tag, then pieces and " key=value" pairs, written to standard error whole with its
// newline. Guest addresses and words are "0x" and eight upper-case hexadecimal digits.
class DiagLine {
public:
    explicit DiagLine(std::string_view tag) : text_(tag) {}

    DiagLine& hex(std::string_view key, std::uint32_t value);
    // " 0x..." and " text": a value without a key.
    DiagLine& hex(std::uint32_t value);
    DiagLine& str(std::string_view value);
    DiagLine& dec(std::string_view key, std::uint64_t value);
    DiagLine& sdec(std::string_view key, std::int64_t value);
    DiagLine& str(std::string_view key, std::string_view value);
    // Text as it stands.
    DiagLine& raw(std::string_view text) {
        text_ += text;
        return *this;
    }

    const std::string& text() const { return text_; }
    // The line and a newline in one write.
    void write();

private:
    DiagLine& key(std::string_view name);

    std::string text_;
};

} // namespace orvix

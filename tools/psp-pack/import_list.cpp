/*
 * Turns the text of an import list into entries and rejects anything malformed or ambiguous. Each
 * line is stripped of its comment, split into words, validated, given a NID and checked against
 * the earlier lines before it is added. The first fault throws, so a caller gets either the whole
 * list in file order or nothing.
 */
#include "tools/psp-pack/import_list.h"

#include "base/error.h"
#include "base/format_hex.h"
#include "tools/psp-pack/sha1.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace mox {
namespace {

// Accepts ASCII letters, digits and underscores with no leading digit: "_start" passes, "3d" and
// an empty string don't. The direct range checks don't depend on the locale.
bool is_identifier(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9'))
        return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool parse_nid(std::string_view s, std::uint32_t& nid) {
    // Lengths 3 to 10 mean "0x" plus one to eight digits, so the value always fits in 32 bits.
    if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
        return false;
    // The output changes even when a later digit is bad, so use it only after a true result.
    nid = 0;
    for (char c : s.substr(2)) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Each digit moves the earlier ones up four bits: "0x1F" goes from 1 to 16 + 15 = 31.
        nid = nid << 4 | std::uint32_t(digit);
    }
    return true;
}

} // namespace

std::vector<ImportEntry> parse_import_list(std::string_view text, std::string_view source) {
    std::vector<ImportEntry> entries;
    std::set<std::string> symbols;
    // Keyed by module and NID together, so two modules may use the same NID.
    std::map<std::pair<std::string, std::uint32_t>, std::string> by_nid;
    std::istringstream lines{std::string(text)};
    std::string line;
    // The loop header counts, so skipped lines still advance the number shown in errors.
    for (int number = 1; std::getline(lines, line); ++number) {
        auto where = [&] { return std::string(source) + ":" + std::to_string(number) + ": "; };
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        // Splitting on whitespace also drops a carriage return at the end of the line.
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;)
            words.push_back(w);
        if (words.empty())
            continue;
        if (words.size() < 2 || words.size() > 3)
            throw orvix::Error(where() + "expected \"Module symbol [NID]\"");
        ImportEntry entry{words[0], words[1], 0};
        if (!is_identifier(entry.module))
            throw orvix::Error(where() + "bad module name \"" + entry.module + "\"");
        if (!is_identifier(entry.symbol))
            throw orvix::Error(where() + "bad symbol \"" + entry.symbol + "\"");
        if (words.size() == 3) {
            if (!parse_nid(words[2], entry.nid))
                throw orvix::Error(where() + "bad NID \"" + words[2] + "\" (expected 0x and hexadecimal digits)");
        } else {
            // Only a missing third word leads here; an explicit 0x0 is kept as zero.
            entry.nid = psp_nid(entry.symbol);
        }
        if (!symbols.insert(entry.symbol).second)
            throw orvix::Error(where() + "symbol " + entry.symbol + " listed twice");
        // emplace keeps an existing entry, so on a clash it->second is the earlier symbol. This
        // also catches a written NID that equals a computed one.
        auto [it, fresh] = by_nid.emplace(std::pair(entry.module, entry.nid), entry.symbol);
        if (!fresh) {
            throw orvix::Error(where() + entry.module + " NID " + orvix::format_hex32(entry.nid) +
                               " already listed as " + it->second);
        }
        // Moved only after the checks, which still read the entry's strings.
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<ImportEntry> read_import_list(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw orvix::Error("cannot open import list " + path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The path doubles as the source name in line errors.
    return parse_import_list(text, path);
}

} // namespace mox

// The [Controls] line parsers: key bindings of an action, actions of a pad input, stick roles.
#include "shell/bindings.h"

namespace mox {
namespace {

// Expects a normalised piece, so "None" and "UN-BOUND" match too.
bool is_unbind_word(std::string_view piece) { return piece == "none" || piece == "clear" || piece == "unbound"; }

// What one binding line collected: up to four values in line order, and its notes.
struct RowList {
    std::array<std::uint8_t, max_bindings_per_row> values{};
    std::size_t count = 0;
    bool any_piece = false;
    bool none_seen = false;
    bool f_key_refused = false;
    bool too_many = false;
    bool unrecognised = false;
    std::string first_unrecognised;

    // The repeat test comes before the full test, so "a,b,c,d,a" fills the row without setting
    // too_many, while "a,b,c,d,e" sets it.
    void add(std::uint8_t value) {
        for (std::size_t i = 0; i < count; ++i) {
            if (values[i] == value) {
                return; // a repeat is dropped quietly and does not count
            }
        }
        if (count == max_bindings_per_row) {
            too_many = true;
            return;
        }
        values[count++] = value;
    }

    // Only the first unknown piece is kept, since the message quotes just one.
    void note_unrecognised(const std::string& piece) {
        if (!unrecognised) {
            unrecognised = true;
            first_unrecognised = piece;
        }
    }
};

// Splits at commas, normalises each piece and hands the non-empty ones to take(list, piece).
template <typename Take>
RowList collect(std::string_view value, Take take) {
    RowList list;
    std::size_t start = 0;
    // With <=, a start equal to the size gives one last empty piece, which is skipped; comma + 1
    // then passes the size and ends the loop. An empty value therefore takes one round and leaves
    // any_piece false.
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) {
            comma = value.size();
        }
        const std::string piece = normalize_binding_name(value.substr(start, comma - start));
        // Must advance before the continue below, or an empty piece would be read again forever.
        start = comma + 1;
        if (piece.empty()) {
            continue;
        }
        list.any_piece = true;
        if (is_unbind_word(piece)) {
            list.none_seen = true;
        } else {
            take(list, piece);
        }
    }
    return list;
}

struct RowWords {
    const char* keeps_first; // " keeps the first 4 keys"
    const char* none_beside; // " ignores None beside other keys"
};

// Applies the collected list to one row and forms the line's message.
void apply_row(const RowList& list, std::array<std::uint8_t, max_bindings_per_row>& row, std::uint8_t& count,
               const char* display_name, const RowWords& words, std::string& message) {
    // An empty line or one with only unbind words clears the row. "None, F10" or "None, xyz" does
    // not: the refused piece makes the intent unclear, so those fall through to the unchanged case
    // below.
    if (!list.any_piece || (list.none_seen && list.count == 0 && !list.unrecognised && !list.f_key_refused)) {
        count = 0; // unbound; the codes stay where they are
        return;
    }
    // Nothing usable was collected, so row and count keep their earlier contents and the message
    // says why.
    if (list.count == 0) {
        message = display_name;
        message += " was left unchanged";
        if (list.f_key_refused) {
            message += "; F10 opens host settings and F11 toggles fullscreen";
        }
        if (list.unrecognised) {
            message += "; ignores '" + list.first_unrecognised + "'";
        }
        return;
    }
    // The line replaces the row rather than adding to it: "Jump = x" over the defaults drops both
    // shift keys.
    row = list.values; // positions past the count are 0
    count = static_cast<std::uint8_t>(list.count);
    // A line taken in full leaves the message empty, as the calling parser cleared it; callers can
    // treat any text as a notice.
    if (!(list.f_key_refused || list.unrecognised || list.too_many || list.none_seen)) {
        return;
    }
    message = display_name;
    if (list.f_key_refused) {
        message += " ignores F10 and F11";
    }
    if (list.unrecognised) {
        message += " ignores '" + list.first_unrecognised + "'";
    }
    if (list.too_many) {
        message += words.keeps_first;
    }
    if (list.none_seen) {
        message += words.none_beside;
    }
}

} // namespace

// The key names the action and the value lists host keys. collect gathers the codes first and
// apply_row then writes the row once, so a line without a usable key cannot leave it half changed.
bool parse_key_binding(ControlBindings& bindings, std::string_view key, std::string_view value, std::string& message) {
    message.clear();
    const auto action = find_game_action(normalize_binding_name(key));
    if (!action) {
        return false;
    }
    const RowList list = collect(value, [](RowList& l, const std::string& piece) {
        HostKeyCode codes[2] = {};
        if (!parse_key_name(piece, codes[0], codes[1])) {
            l.note_unrecognised(piece);
            return;
        }
        // A bare "shift" arrives as two codes and takes two of the four places: "a,b,c,shift"
        // keeps the left shift, drops the right one and sets too_many.
        for (HostKeyCode code : codes) {
            // The second code is 0 for names that mean a single key; adding it would use up a
            // place with no key.
            if (code == host_key::none) {
                continue;
            }
            if (code == host_key::f10 || code == host_key::f11) {
                l.f_key_refused = true; // the host's own keys
            } else {
                l.add(code);
            }
        }
    });
    // The enumerator's number is the row index, so the enum order and the array layout belong
    // together.
    const auto row = static_cast<std::size_t>(*action);
    apply_row(list, bindings.keys[row], bindings.key_counts[row], game_action_name(*action),
              {" keeps the first 4 keys", " ignores None beside other keys"}, message);
    return true;
}

// Mirrors parse_key_binding with the roles turned round: the row belongs to a pad input and the
// stored values are action numbers. 0 is a real value here (MoveForward), so only the count tells
// used positions from unused ones.
bool parse_pad_binding(ControlBindings& bindings, std::string_view key, std::string_view value, std::string& message) {
    message.clear();
    const auto button = find_pad_button(normalize_binding_name(key));
    if (!button) {
        return false;
    }
    const RowList list = collect(value, [](RowList& l, const std::string& piece) {
        if (const auto action = find_game_action(piece)) {
            l.add(static_cast<std::uint8_t>(*action));
        } else {
            l.note_unrecognised(piece);
        }
    });
    const auto row = static_cast<std::size_t>(*button);
    apply_row(list, bindings.pad_actions[row], bindings.pad_counts[row], pad_button_name(*button),
              {" keeps the first 4 actions", " ignores None beside other actions"}, message);
    return true;
}

// A stick has one role, so the value is matched as a whole and not split at commas: "move,camera"
// is refused.
bool parse_stick_mode(ControlBindings& bindings, std::string_view key, std::string_view value, std::string& message) {
    message.clear();
    const std::string name = normalize_binding_name(key);
    // Picks the target first, so the mode words below are handled once for both sticks.
    StickMode* field = nullptr;
    const char* display_name = nullptr;
    if (name == "leftstick") {
        field = &bindings.left_stick;
        display_name = "LeftStick";
    } else if (name == "rightstick") {
        field = &bindings.right_stick;
        display_name = "RightStick";
    } else {
        return false;
    }
    // An empty value means None, just as an empty list unbinds a row.
    const std::string mode = normalize_binding_name(value);
    if (mode == "move" || mode == "movement") {
        *field = StickMode::Move;
    } else if (mode == "camera" || mode == "look") {
        *field = StickMode::Camera;
    } else if (mode.empty() || mode == "none" || mode == "clear" || mode == "unbound") {
        *field = StickMode::None;
    } else {
        // The field keeps its earlier role, yet the result is still true because the key itself
        // was recognised.
        message = display_name;
        message += " expects Move, Camera, or None";
    }
    return true;
}

} // namespace mox

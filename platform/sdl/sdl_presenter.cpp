/*
 * Collects one drawing between begin and end into a picture, then hands it to the main thread
 * through the mailbox. Text becomes filled rectangles in the same list as the plain fills, so both
 * are painted in call order, but the blit is painted beneath them whenever it was made. Posting
 * swaps buffers, so afterwards the picture holds older contents that begin must reset.
 */
#include "platform/sdl/sdl_presenter.h"

#include "platform/bitmap_font.h"

#include <algorithm>
#include <cstring>

namespace mox::platform::sdl {

// Drawing calls between here and end are ignored when there is no window. Clearing the fills keeps
// their capacity for the next picture.
bool SdlPresenter::begin() {
    open_ = video().window.load() != nullptr;
    picture_.fills.clear();
    picture_.blitted = false;
    return open_;
}

Rect SdlPresenter::client_rect() { return Rect{0, 0, video().client_width.load(), video().client_height.load()}; }

void SdlPresenter::stretch_bgrx(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height) {
    if (!open_) {
        return;
    }
    // Widened before multiplying, so large dimensions do not wrap at 32 bits.
    const std::size_t count = std::size_t{width} * height;
    picture_.pixels.resize(count); // the capacity stays: a steady size allocates nothing
    std::memcpy(picture_.pixels.data(), pixels, count * sizeof(std::uint32_t));
    picture_.width = width;
    picture_.height = height;
    picture_.blitted = true;
}

void SdlPresenter::fill_rect(const Rect& rect, Rgb colour) {
    if (open_ && rect.width() > 0 && rect.height() > 0) {
        picture_.fills.push_back(
            {SDL_Rect{rect.left, rect.top, rect.width(), rect.height()}, colour.red, colour.green, colour.blue});
    }
}

void SdlPresenter::begin_text(std::int32_t height) {
    // A tenth of the line height per font pixel keeps the panel's longest row inside its width (22 lines).
    text_scale_ = std::max(1, height / 10);
    // Centres the glyphs vertically in the line; the offset is 0 when they are taller than it.
    text_offset_ = std::max(0, (height - font_glyph_rows * text_scale_) / 2);
}

void SdlPresenter::draw_text(std::int32_t x, std::int32_t y, std::string_view text, Rgb colour) {
    if (!open_) {
        return;
    }
    const std::int32_t s = text_scale_;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const GlyphRows& glyph = font_glyph_for(text[i]);
        const std::int32_t cell = x + static_cast<std::int32_t>(i) * font_advance * s;
        for (std::int32_t row = 0; row < font_glyph_rows; ++row) {
            const std::uint8_t bits = glyph[static_cast<std::size_t>(row)];
            // One rectangle per run of set columns.
            for (std::int32_t k = 0; k < font_glyph_columns;) {
                // The leftmost column is bit 0x10. With five columns, a row of 0x0E starts at
                // column 1 and runs for 3, which at scale 2 is one rectangle 6 wide and 2 high.
                if ((bits & (0x10 >> k)) == 0) {
                    ++k;
                    continue;
                }
                const std::int32_t start = k;
                while (k < font_glyph_columns && (bits & (0x10 >> k)) != 0) {
                    ++k;
                }
                picture_.fills.push_back({SDL_Rect{cell + start * s, y + text_offset_ + row * s, (k - start) * s, s},
                                          colour.red, colour.green, colour.blue});
            }
        }
    }
}

void SdlPresenter::end() {
    if (!open_) {
        return;
    }
    // Closed before posting, so a second end without a new begin posts nothing.
    open_ = false;
    mailbox().post(picture_);
    if (on_main_thread()) {
        show_waiting_picture();
    }
}

} // namespace mox::platform::sdl

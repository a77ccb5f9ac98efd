/*
 * Puts the page's style and scripts into its template by marker, after checking that each marker
 * is in the template exactly once.
 */
#include "watch/page_assets.hpp"

#include <array>
#include <stdexcept>

namespace live_feed {

std::string fill_page(std::string_view page, std::span<const page_value> values) {
    // All markers are checked before any text is built, so a template lacking one throws without
    // filling anything.
    for (const auto& [marker, value] : values) {
        const std::size_t at = page.find(marker);
        if (at == std::string_view::npos || page.find(marker, at + 1) != std::string_view::npos)
            throw std::logic_error("page template: marker " + std::string(marker) + " not there once");
    }
    std::string filled;
    std::size_t done = 0;
    for (;;) {
        std::size_t next = std::string_view::npos;
        const page_value* found = nullptr;
        // The earliest marker at or after done wins; one not found gives npos, which never beats
        // another, so found stays null once every marker is behind.
        for (const page_value& entry : values) {
            const std::size_t at = page.find(entry.first, done);
            if (at < next) {
                next = at;
                found = &entry;
            }
        }
        if (found == nullptr) break;
        filled.append(page.substr(done, next - done)).append(found->second);
        // Searching resumes in the template past the marker, never in the value just appended, so
        // a value holding a marker is copied as it is.
        done = next + found->first.size();
    }
    filled.append(page.substr(done));
    return filled;
}

std::string live_page() {
    const std::array<page_value, 4> values = {{
        {"/*@display_style@*/", display_style()},
        {"/*@style@*/", live_style()},
        {"/*@display@*/", display_script()},
        {"/*@live@*/", live_script()},
    }};
    return fill_page(live_page_template(), values);
}

}  // namespace live_feed

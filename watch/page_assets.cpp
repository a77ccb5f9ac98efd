#include "watch/page_assets.hpp"

#include <array>
#include <stdexcept>
#include <utility>

namespace live_feed {

std::string live_page() {
    const std::array<std::pair<std::string_view, std::string_view>, 3> values = {{
        {"/*@style@*/", live_style()},
        {"/*@display@*/", display_script()},
        {"/*@live@*/", live_script()},
    }};
    std::string page(live_page_template());
    // The markers are in the template, not in what is put in: each is found in the template
    // as it was, from the end, so that a value put in is never searched.
    for (const auto& [marker, value] : values) {
        const std::size_t at = page.find(marker);
        if (at == std::string::npos) throw std::logic_error("live page template: no marker " + std::string(marker));
    }
    std::string filled;
    std::string_view rest = live_page_template();
    for (;;) {
        std::size_t next = std::string_view::npos;
        const std::pair<std::string_view, std::string_view>* found = nullptr;
        for (const auto& entry : values) {
            const std::size_t at = rest.find(entry.first);
            if (at < next) {
                next = at;
                found = &entry;
            }
        }
        if (found == nullptr) break;
        filled.append(rest.substr(0, next)).append(found->second);
        rest = rest.substr(next + found->first.size());
    }
    filled.append(rest);
    return filled;
}

}  // namespace live_feed

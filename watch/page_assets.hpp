#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace live_feed {

// The live page's template, scripts and style, from page/ in the source tree, built into the
// program (see cmake/embed_assets.cmake). display.js and display.css, the drawing of the game
// and the look of the page around it, are the replay page's too.
std::string_view live_page_template();
std::string_view live_script();
std::string_view live_style();
std::string_view display_script();
std::string_view display_style();

// The page served at /: the template with the style and the scripts put in.
std::string live_page();

// A page's template with each marker replaced by its value, in one pass over the template: a
// value is never searched for markers, so a text put in (a player's name) may hold one. Each
// marker must be in the template exactly once; std::logic_error names the one that is not.
using page_value = std::pair<std::string_view, std::string_view>;
std::string fill_page(std::string_view page, std::span<const page_value> values);

}  // namespace live_feed

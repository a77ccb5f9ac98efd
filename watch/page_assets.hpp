#pragma once

#include <string>
#include <string_view>

namespace live_feed {

// The live page's template, scripts and style, from page/ in the source tree, built into the
// program (see cmake/embed_assets.cmake). display.js is the drawing the replay page uses too.
std::string_view live_page_template();
std::string_view live_script();
std::string_view display_script();
std::string_view live_style();

// The page served at /: the template with the style and the scripts put in.
std::string live_page();

}  // namespace live_feed

#pragma once

// The figures of a match report, each named once: the field that keeps it, where and how the
// report's text shows it and its place in the JSON. Summing two reports, the text and the JSON
// all run over this one table, and a field of match_report without its line here does not
// compile (the count at the end).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "arcade/match/match_report.hpp"

namespace arcade {

// The report's text lines, in order. The model's lines (tracks to random_lock) come for the
// world model and, where there is one, again for the extended model; the game's lines come once.
enum class report_line : std::uint8_t { tracks, locks, ship, predicted, random_lock, ships_lost, intruders, frames };
inline constexpr std::size_t report_lines = 8;
inline constexpr std::size_t model_lines = 5;

// How a figure reads in the text.
enum class shown : std::uint8_t {
    count,            // 12
    fixed_2,          // 9.04
    percent,          // 99.87 %, rounded down so that only a share without misses reads 100.00 %;
                      // "-" for a share of nothing
    percent_of,       // 99.87 % of 1234
    hits_of_percent,  // 12 of 14 (85.71 %: the figures after it close the parenthesis
    percents,         // 2.30 % / 96.09 % / 2.31 %
    counts,           // 302/143/119/655
    histogram,        // [9:175 10:2 40+:1], the entries above 0; the last counts the later ones too
    by_cause,         // rock 4, intruder 0, ... in loss_cause order; in the JSON an object by cause
    loss_frames,      // " (frames 1092 3305)", nothing without losses
};

// Where a figure stands in the text: its line, the words before it and after it.
struct text_place {
    report_line line;
    std::string_view before;
    std::string_view after;
};

// A figure kept in a field of match_report. Two reports sum it by adding: counts and shares
// add, arrays add entry by entry, lists are appended.
template <typename Value>
struct kept_figure {
    std::string_view json;  // JSON pointer into the report's object
    Value match_report::*field;
    shown how;
    text_place text;
};

// A figure worked out from the kept ones, so not summed; without a JSON pointer, text only.
template <typename Value>
struct derived_figure {
    std::string_view json;
    Value (match_report::*value)() const;
    shown how;
    text_place text;
};

// A figure of the game's summary shown among the report's lines: text only.
template <typename Value>
struct summary_figure {
    Value (*value)(const game_summary&);
    shown how;
    text_place text;
};

template <typename Value>
constexpr kept_figure<Value> kept(std::string_view json, Value match_report::*field, shown how, report_line line,
                                  std::string_view before, std::string_view after = {}) {
    return {json, field, how, {line, before, after}};
}

template <typename Value>
constexpr derived_figure<Value> derived(std::string_view json, Value (match_report::*value)() const, shown how,
                                        report_line line, std::string_view before, std::string_view after = {}) {
    return {json, value, how, {line, before, after}};
}

inline share shots_hit(const game_summary& summary) { return {summary.hits, summary.shots_fired}; }

// The text names settled_frames in its words: "at 9".
static_assert(settled_frames == 9);

// In the order of the text, line by line.
inline constexpr auto report_figures = std::tuple{
    kept("/rock_tracks_exact", &match_report::rock_tracks, shown::percent_of, report_line::tracks,
         "tracks: rocks exact "),
    kept("/tracks_outside_grain", &match_report::tracks_outside_grain, shown::count, report_line::tracks,
         " (outside grain "),
    kept("/tracks_wrong_velocity", &match_report::tracks_wrong_velocity, shown::count, report_line::tracks,
         ", wrong velocity "),
    kept("/tracks_without_rock", &match_report::tracks_without_rock, shown::count, report_line::tracks,
         ", no rock ", ")"),
    kept("/explosion_life", &match_report::explosion_life, shown::percent_of, report_line::tracks,
         "; explosion life "),
    kept("/explosions_without_rock", &match_report::explosions_without_rock, shown::count, report_line::tracks,
         " (no explosion there ", ")"),
    kept("/explosions_as_intruder", &match_report::explosions_as_intruder, shown::count, report_line::tracks,
         "; frames with an explosion taken for the intruder "),

    derived("/rocks_locked", &match_report::rocks_locked, shown::count, report_line::locks, "locks: ", " rocks"),
    derived("/mean_lock_frames", &match_report::mean_lock_frames, shown::fixed_2, report_line::locks, ", mean ",
            " frames"),
    derived("", &match_report::locked_when_settled, shown::percent, report_line::locks, ", at 9 "),
    kept("/rocks_unlocked", &match_report::rocks_unlocked, shown::count, report_line::locks, ", unlocked "),
    kept("/lock_frames", &match_report::lock_frames, shown::histogram, report_line::locks, " "),

    kept("/ship_exact", &match_report::ship_exact, shown::percent_of, report_line::ship,
         "ship: pixel and heading "),
    kept("/ship_pixel", &match_report::ship_pixel, shown::percent, report_line::ship, " (pixel "),
    kept("/ship_heading", &match_report::ship_heading, shown::percent, report_line::ship, ", heading "),
    kept("/ship_velocity", &match_report::ship_velocity, shown::percent, report_line::ship, "; velocity ", ")"),
    summary_figure<share>{shots_hit, shown::percent_of, {report_line::ship, "; shots hit ", {}}},

    kept("/rocks_predicted", &match_report::rocks_predicted, shown::percent_of, report_line::predicted,
         "predicted: rocks "),
    kept("/settled_rocks_predicted", &match_report::settled_rocks_predicted, shown::percent,
         report_line::predicted, " (settled "),
    kept("/locked_rocks_true", &match_report::locked_rocks_true, shown::percent, report_line::predicted,
         ", locked ones true "),
    kept("/rocks_predicted_at_offsets_1_2_3", &match_report::rocks_predicted_at, shown::percents,
         report_line::predicted, "; offsets 1/2/3: ", ")"),
    kept("/own_shots_predicted", &match_report::own_shots_predicted, shown::percent_of, report_line::predicted,
         ", own shots "),
    kept("/intruder_shots_predicted", &match_report::intruder_shots_predicted, shown::percent_of,
         report_line::predicted, ", intruder shots "),
    kept("/rocks_missed_by_age", &match_report::rocks_missed_by_age, shown::counts, report_line::predicted,
         "; misses new/once/twice/older: rocks "),
    kept("/rocks_missed_new_wave", &match_report::rocks_missed_new_wave, shown::count, report_line::predicted,
         " (new with a wave "),
    kept("/rocks_predicted_seen_waves", &match_report::rocks_predicted_seen_waves, shown::percent_of,
         report_line::predicted, "; rocks without a wave's unseen ones ", ")"),
    kept("/intruder_shots_missed_by_age", &match_report::intruder_shots_missed_by_age, shown::counts,
         report_line::predicted, ", intruder shots "),

    kept("/waves_locked", &match_report::waves_locked, shown::hits_of_percent, report_line::random_lock,
         "random lock: waves of 6+ "),
    kept("/waves_locked_wrong", &match_report::waves_locked_wrong, shown::count, report_line::random_lock,
         ", wrong ", ")"),
    kept("/locked_decisions_true", &match_report::locked_decisions_true, shown::percent_of,
         report_line::random_lock, ", locked decisions true "),
    kept("/splits_predicted", &match_report::splits_predicted, shown::percent_of, report_line::random_lock,
         "; splits predicted "),
    kept("/splits_hit_unforeseen", &match_report::splits_hit_unforeseen, shown::count, report_line::random_lock,
         " (hit unforeseen ", ")"),

    kept("/ships_lost_to", &match_report::ships_lost_to, shown::by_cause, report_line::ships_lost, "ships lost: "),
    kept("/ship_losses", &match_report::ship_losses, shown::loss_frames, report_line::ships_lost, ""),

    kept("/intruders/came", &match_report::intruders_came, shown::count, report_line::intruders,
         "intruders: came "),
    kept("/intruders/shot", &match_report::intruders_shot, shown::count, report_line::intruders, ", shot "),
    kept("/intruders/left", &match_report::intruders_left, shown::count, report_line::intruders, ", left "),

    kept("/frames/field_empty", &match_report::frames_field_empty, shown::count, report_line::frames,
         "frames: field empty "),
    kept("/frames/no_ship", &match_report::frames_no_ship, shown::count, report_line::frames, ", no ship "),
    kept("/frames/shot_fired", &match_report::frames_shot_fired, shown::count, report_line::frames,
         "; with rocks and a ship: a shot fired "),
    kept("/frames/slots_full", &match_report::frames_slots_full, shown::count, report_line::frames,
         ", every slot in flight "),
    kept("/frames/slot_free", &match_report::frames_slot_free, shown::count, report_line::frames,
         ", a slot free and no shot "),
    kept("/flights/hits", &match_report::hit_flights, shown::count, report_line::frames, "; flights: hits "),
    kept("/flights/hit_frames", &match_report::hit_flight_frames, shown::count, report_line::frames, " ("),
    derived("/flights/hit_mean_frames", &match_report::mean_hit_flight, shown::fixed_2, report_line::frames,
            " frames, mean ", ")"),
    kept("/flights/misses", &match_report::miss_flights, shown::count, report_line::frames, ", misses "),
    kept("/flights/miss_frames", &match_report::miss_flight_frames, shown::count, report_line::frames, " ("),
    derived("/flights/miss_mean_frames", &match_report::mean_miss_flight, shown::fixed_2, report_line::frames,
            " frames, mean ", ")"),
    kept("/waves/cleared", &match_report::waves_cleared, shown::count, report_line::frames, "; waves cleared "),
    kept("/waves/frames", &match_report::wave_frames, shown::count, report_line::frames, " ("),
    derived("/waves/mean_frames", &match_report::mean_wave_frames, shown::fixed_2, report_line::frames,
            " frames, mean ", " from the first rock to the last)"),
};

// Calls `visit` with each figure of the table, in its order.
template <typename Visit>
constexpr void for_each_figure(Visit&& visit) {
    std::apply([&](const auto&... figure) { (visit(figure), ...); }, report_figures);
}

template <typename Figure>
constexpr bool is_kept = requires(const Figure& figure) { figure.field; };
// Kept and derived figures; a derived one with an empty pointer is left out all the same.
template <typename Figure>
constexpr bool in_json = requires(const Figure& figure) { figure.json; };

template <typename Value>
struct is_count_array : std::false_type {};
template <std::size_t size>
struct is_count_array<std::array<std::int64_t, size>> : std::true_type {};

// Whether a figure's value can be shown its way.
template <typename Value>
constexpr bool shows_as(shown how) {
    if constexpr (std::is_same_v<Value, std::int64_t>) {
        return how == shown::count;
    } else if constexpr (std::is_same_v<Value, double>) {
        return how == shown::fixed_2;
    } else if constexpr (std::is_same_v<Value, share>) {
        return how == shown::percent || how == shown::percent_of || how == shown::hits_of_percent;
    } else if constexpr (std::is_same_v<Value, std::array<share, prediction_offsets>>) {
        return how == shown::percents;
    } else if constexpr (is_count_array<Value>::value) {
        constexpr std::size_t size = std::tuple_size_v<Value>;
        return how == shown::counts || (how == shown::by_cause && size == loss_causes) ||
               (how == shown::histogram && size == lock_histogram_size);
    } else if constexpr (std::is_same_v<Value, std::vector<match_report::ship_loss>>) {
        return how == shown::loss_frames;
    } else {
        return false;
    }
}

template <typename Value>
constexpr bool fits(const kept_figure<Value>& figure) {
    return shows_as<Value>(figure.how) && figure.json.starts_with('/');
}
template <typename Value>
constexpr bool fits(const derived_figure<Value>& figure) {
    return shows_as<Value>(figure.how) && (figure.json.empty() || figure.json.starts_with('/'));
}
template <typename Value>
constexpr bool fits(const summary_figure<Value>& figure) {
    return shows_as<Value>(figure.how);
}
static_assert(std::apply([](const auto&... figure) { return (fits(figure) && ...); }, report_figures),
              "a figure of the table is shown in a way its value does not have");

// --- Every field in the table ------------------------------------------------------------

namespace figure_count {

// Stands for any field in an aggregate initialiser.
struct any_field {
    template <typename T>
    operator T() const;
};

template <typename T, std::size_t... I>
constexpr bool takes(std::index_sequence<I...>) {
    return requires { T{(void(I), any_field{})...}; };
}

// The fields of an aggregate: the most initialisers it takes.
template <typename T, std::size_t n = 0>
constexpr std::size_t fields() {
    if constexpr (takes<T>(std::make_index_sequence<n + 1>{})) {
        return fields<T, n + 1>();
    } else {
        return n;
    }
}

constexpr std::size_t kept_figures() {
    return std::apply(
        [](const auto&... figure) { return (std::size_t{is_kept<std::remove_cvref_t<decltype(figure)>>} + ...); },
                      report_figures);
}

}  // namespace figure_count

static_assert(figure_count::fields<share>() == 2);
static_assert(figure_count::fields<match_report>() == figure_count::kept_figures(),
              "each field of match_report is a figure of the table, summed, shown and written with the others");

}  // namespace arcade

/*
 * Parses the text of the fault settings into network_options and prints it back, sums and reports
 * fault counts, and draws each datagram's fate for faulty_link. parse_network_options splits the
 * text on commas and hands each value to parse_chance or parse_milliseconds. It then checks that
 * the chances add up to at most 1. A faulty_link keeps two splitmix64 states derived from the game
 * seed and the direction. next() draws the jitter from one state, and the fate plus the extra hold
 * of a delayed datagram from the other, and counts each datagram in counts_.
 */
#include "arcade/server/network_faults.hpp"

#include <charconv>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace arcade {

namespace {

// A chance written as a decimal fraction, 0 to 1.
double parse_chance(std::string_view name, std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "0.5x" stops early and is refused, as is an empty value.
    // The negated range test also refuses NaN.
    if (error != std::errc() || end != text.data() + text.size() || !(value >= 0.0 && value <= 1.0))
        throw std::invalid_argument(std::string(name) + " needs a chance from 0 to 1, not '" +
                                    std::string(text) + "'");
    return value;
}

// A time written in milliseconds, with a fraction if need be, to the microsecond.
std::chrono::microseconds parse_milliseconds(std::string_view name, std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= 0.0 && value <= 10000.0))
        throw std::invalid_argument(std::string(name) + " needs milliseconds from 0 to 10000, not '" +
                                    std::string(text) + "'");
    // Rounded to the nearest microsecond: "2.5" gives 2500 µs, "0.0004" gives 0 and "0.0005" gives
    // 1.
    return std::chrono::microseconds(static_cast<std::int64_t>(value * 1000.0 + 0.5));
}

}  // namespace

network_options parse_network_options(std::string_view text) {
    network_options options;
    // An empty text gives the defaults, a direct path. Otherwise each pass takes the item up to
    // the next comma, so a trailing comma leaves an empty last item that fails the NAME=VALUE
    // check.
    bool more = !text.empty();
    while (more) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        more = comma != std::string_view::npos;
        if (more) text = text.substr(comma + 1);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            throw std::invalid_argument("expected NAME=VALUE, not '" + std::string(item) + "'");
        const std::string_view name = item.substr(0, equals);
        const std::string_view value = item.substr(equals + 1);
        // A name given twice keeps its last value.
        if (name == "loss") {
            options.loss = parse_chance(name, value);
        } else if (name == "duplicate") {
            options.duplicate = parse_chance(name, value);
        } else if (name == "delay") {
            options.delay = parse_chance(name, value);
        } else if (name == "latency") {
            options.latency = parse_milliseconds(name, value);
        } else if (name == "jitter") {
            options.jitter = parse_milliseconds(name, value);
        } else {
            throw std::invalid_argument("unknown setting '" + std::string(name) +
                                        "' (latency, jitter, loss, duplicate or delay)");
        }
    }
    // Checked after every item is read, because next() stacks the three ranges on one draw. For
    // example, "loss=0.5,delay=0.6" is refused.
    if (options.loss + options.duplicate + options.delay > 1.0)
        throw std::invalid_argument("the chances add up to more than 1");
    return options;
}

std::string to_string(const network_options& options) {
    if (!options.shaped()) return "direct";
    std::ostringstream text;
    // Empty until the first item is written, so only later items get a leading comma.
    const char* comma = "";
    const auto milliseconds = [&](const char* name, std::chrono::microseconds time) {
        if (time.count() == 0) return;
        text << comma << name << "=" << static_cast<double>(time.count()) / 1000.0;
        comma = ",";
    };
    milliseconds("latency", options.latency);
    milliseconds("jitter", options.jitter);
    // All three chances are written once any one is set, zeros included: latency 25 ms with loss
    // 0.1 prints "latency=25,loss=0.1,duplicate=0,delay=0".
    if (options.faulty()) {
        text << comma << "loss=" << options.loss << ",duplicate=" << options.duplicate << ",delay="
             << options.delay;
    }
    return text.str();
}

fault_counts& fault_counts::operator+=(const fault_counts& other) {
    datagrams += other.datagrams;
    lost += other.lost;
    duplicated += other.duplicated;
    delayed += other.delayed;
    return *this;
}

network_counts& network_counts::operator+=(const network_counts& other) {
    to_player += other.to_player;
    from_player += other.from_player;
    return *this;
}

nlohmann::json to_json(const network_counts& counts) {
    const auto direction = [](const fault_counts& c) {
        return nlohmann::json{{"datagrams", c.datagrams}, {"lost", c.lost}, {"duplicated", c.duplicated},
                              {"delayed", c.delayed}};
    };
    return {{"to_player", direction(counts.to_player)}, {"from_player", direction(counts.from_player)}};
}

std::string network_line(const network_counts& counts) {
    std::ostringstream line;
    const auto direction = [&line](const char* name, const fault_counts& c) {
        line << name << " " << c.datagrams << " datagrams: " << c.lost << " lost, " << c.duplicated
             << " twice, " << c.delayed << " late";
    };
    direction("to player", counts.to_player);
    line << "; ";
    direction("from player", counts.from_player);
    return line.str();
}

faulty_link::faulty_link(const network_options& options, std::uint32_t game_seed, direction way)
    : options_(options),
      state_(first_state(game_seed, way)),
      jitter_state_(~state_ * 0xD1B54A32D192ED03ull) {}

// The seed and the direction are mixed before they start a sequence: a sequence steps its
// state by a constant, so states of neighbouring seeds taken as they are would start a few
// steps apart on one sequence, and every game would meet the same path a few datagrams
// later, the path to the player the one from it.
std::uint64_t faulty_link::first_state(std::uint32_t game_seed, direction way) {
    // The direction fills the lowest bit: seed 7 gives 14 toward the player and 15 from the
    // player, so the two directions never share a start.
    std::uint64_t seed = static_cast<std::uint64_t>(game_seed) << 1 | static_cast<std::uint64_t>(way);
    return draw(seed);
}

// splitmix64: every 64-bit state gives a well-mixed output, and the sequence is fixed by the
// seed alone.
std::uint64_t faulty_link::draw(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

fault faulty_link::next() {
    // Every datagram is counted, whatever its fate, lost ones included.
    ++counts_.datagrams;
    fault result;
    result.delay = options_.latency;
    if (options_.jitter.count() > 0) {
        // One more than the jitter, so that the draw covers 0 up to the jitter inclusive: a jitter
        // of 4000 µs takes draw % 4001.
        const auto span = static_cast<std::uint64_t>(options_.jitter.count()) + 1;
        result.delay += std::chrono::microseconds(static_cast<std::int64_t>(draw(jitter_state_) % span));
    }
    // A faultless path draws nothing from state_, and every datagram is delivered after latency
    // and jitter.
    if (!options_.faulty()) return result;
    // 53 random bits as a fraction in [0, 1).
    const double u = static_cast<double>(draw(state_) >> 11) * 0x1.0p-53;
    // The chances are stacked on one draw. With 0.1 each, u = 0.05 is lost, 0.15 is duplicated,
    // 0.25 is delayed and 0.35 is delivered.
    if (u < options_.loss) {
        result.fate = datagram_fate::lost;
        ++counts_.lost;
    } else if (u < options_.loss + options_.duplicate) {
        result.fate = datagram_fate::duplicated;
        ++counts_.duplicated;
    } else if (u < options_.loss + options_.duplicate + options_.delay) {
        result.fate = datagram_fate::delayed;
        const auto span = static_cast<std::uint64_t>((longest_delay - shortest_delay).count()) + 1;
        // A second draw from the fate sequence picks the hold. span is 25001, so 5000 to 30000 µs
        // are added on top of the latency and jitter.
        result.delay += shortest_delay + std::chrono::microseconds(static_cast<std::int64_t>(draw(state_) % span));
        ++counts_.delayed;
    }
    return result;
}

}  // namespace arcade

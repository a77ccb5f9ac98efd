/*
 * Tests the parser of the network options text and the faulty_link that decides each datagram's
 * fate, and checks how a game summary reports the path's counts. The parser cases check both the
 * parsed value and the text to_string makes of it. The link tests build links from a seed and a
 * direction, draw fates with next(), and compare the draws and the counts they leave. A given seed
 * always yields the same draws, so each statistical bound gives the same result on every run.
 */
#include "arcade/server/network_faults.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "arcade/server/server_summary.hpp"

namespace arcade {
namespace {

using std::chrono::microseconds;

TEST(parse_network_options, reads_the_chances_and_times_in_any_order) {
    const struct {
        const char* text;
        network_options expected;
        const char* named;  // as to_string names the path
    } cases[] = {
        {"loss=0.1,duplicate=0.1,delay=0.1", {0.1, 0.1, 0.1}, "loss=0.1,duplicate=0.1,delay=0.1"},
        {"delay=0.5,loss=0.25", {0.25, 0.0, 0.5}, "loss=0.25,duplicate=0,delay=0.5"},
        {"duplicate=1", {0.0, 1.0, 0.0}, "loss=0,duplicate=1,delay=0"},
        {"latency=25", {0, 0, 0, microseconds{25000}}, "latency=25"},
        {"jitter=4,latency=12.5", {0, 0, 0, microseconds{12500}, microseconds{4000}}, "latency=12.5,jitter=4"},
        {"latency=0.0004", {0, 0, 0, microseconds{0}}, "direct"},  // to the microsecond
        {"latency=25,loss=0.1,duplicate=0.1,delay=0.1", {0.1, 0.1, 0.1, microseconds{25000}},
         "latency=25,loss=0.1,duplicate=0.1,delay=0.1"},
        {"", {}, "direct"},
    };
    // Each text is checked twice: once as it parses, and once as to_string names it. The name
    // always puts loss, duplicate and delay in that order and writes an absent chance as 0, so
    // "delay=0.5,loss=0.25" comes back as "loss=0.25,duplicate=0,delay=0.5". Options with only a
    // latency are named without the chances.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_network_options(c.text), c.expected) << c.text;
        EXPECT_EQ(to_string(parse_network_options(c.text)), c.named) << c.text;
    }
}

// Latency holds every datagram either way for the same time; jitter adds 0 to its bound to
// each; neither changes the faults the seed draws.
TEST(faulty_link, adds_the_latency_and_jitter_to_every_datagram_without_changing_the_fates) {
    // The chances for loss, duplicate and delay, in the field order the parser cases show.
    const network_options faults{0.1, 0.1, 0.1};
    network_options shaped = faults;
    shaped.latency = microseconds{25000};
    shaped.jitter = microseconds{4000};
    // Both links use seed 9 and the same direction, so their fates match draw for draw and only
    // the delays differ.
    faulty_link plain(faults, 9, faulty_link::direction::from_player);
    faulty_link link(shaped, 9, faulty_link::direction::from_player);
    // least starts at one second, above any value that latency plus jitter can add here, and most
    // starts at zero.
    microseconds least{1'000'000}, most{0};
    for (int i = 0; i < 20000; ++i) {
        const fault f = plain.next();
        const fault g = link.next();
        ASSERT_EQ(g.fate, f.fate);
        // Each link draws the fault's own delay the same way, so subtracting leaves only latency
        // plus jitter, which must lie in [25000, 29000] µs.
        const microseconds added = g.delay - f.delay;
        ASSERT_GE(added, shaped.latency);
        ASSERT_LE(added, shaped.latency + shaped.jitter);
        least = std::min(least, added);
        most = std::max(most, added);
    }
    // Over 20000 draws the added time must come within 100 µs of both ends of the range. This
    // shows jitter spreads across its whole bound rather than adding a fixed amount.
    EXPECT_LT(least, shaped.latency + microseconds{100});
    EXPECT_GT(most, shaped.latency + shaped.jitter - microseconds{100});
    // Latency and jitter leave the fault counts as the plain link's.
    EXPECT_EQ(link.counts(), plain.counts());

    // Default options have zero chances and no jitter, so every datagram is delivered and held for
    // exactly the latency.
    network_options steady;
    steady.latency = microseconds{10000};
    faulty_link clean(steady, 9, faulty_link::direction::to_player);
    for (int i = 0; i < 100; ++i) {
        const fault f = clean.next();
        EXPECT_EQ(f.fate, datagram_fate::delivered);
        EXPECT_EQ(f.delay, steady.latency);
    }
}

TEST(parse_network_options, refuses_what_it_cannot_model) {
    // Refused texts include a key without a value, a chance outside 0..1, a value that is not a
    // number or has trailing characters, and an unknown key. Also refused are a negative latency,
    // latency=10001, two chances that together pass 1, and a trailing comma.
    for (const char* text : {"loss", "loss=", "loss=2", "loss=-0.1", "loss=x", "loss=0.1x", "wobble=0.1",
                             "latency=-1", "latency=10001", "jitter=x", "loss=0.6,delay=0.6", "loss=0.1,"}) {
        EXPECT_THROW(parse_network_options(text), std::invalid_argument) << text;
    }
}

// The fates are a function of the seed and the direction alone, and their shares follow the
// chances; 100,000 draws of one seed, the same on every run.
TEST(faulty_link, draws_each_fate_with_its_chance_from_the_seed) {
    const network_options options{0.1, 0.2, 0.3};
    faulty_link link(options, 7, faulty_link::direction::to_player);
    faulty_link again(options, 7, faulty_link::direction::to_player);
    faulty_link other_way(options, 7, faulty_link::direction::from_player);
    bool directions_differ = false;
    constexpr int draws = 100000;
    for (int i = 0; i < draws; ++i) {
        const fault f = link.next();
        const fault g = again.next();
        ASSERT_EQ(f.fate, g.fate);
        ASSERT_EQ(f.delay, g.delay);
        // Same seed, other direction: at least one of the 100,000 fates must differ.
        if (other_way.next().fate != f.fate) directions_differ = true;
        // Only a delayed datagram carries a delay, within [shortest_delay, longest_delay]; every
        // other fate has zero.
        if (f.fate == datagram_fate::delayed) {
            ASSERT_GE(f.delay, shortest_delay);
            ASSERT_LE(f.delay, longest_delay);
        } else {
            ASSERT_EQ(f.delay.count(), 0);
        }
    }
    EXPECT_TRUE(directions_differ);
    const fault_counts& counts = link.counts();
    EXPECT_EQ(counts.datagrams, draws);
    // With a 0.1 chance over 100,000 draws the expected count is 10000, with a standard deviation
    // of about 95. The ±500 bound is therefore about five deviations wide, and the other two
    // bounds are similarly wide.
    EXPECT_NEAR(counts.lost, 10000, 500);
    EXPECT_NEAR(counts.duplicated, 20000, 700);
    EXPECT_NEAR(counts.delayed, 30000, 800);
}

// Neighbouring seeds, and the two directions of one seed, meet paths of their own: no one of
// them is another's fates a few datagrams later. With these chances two independent paths give
// the same fate to 30 % of the datagrams; one path shifted gives it to all of them.
TEST(faulty_link, neighbouring_seeds_and_the_two_directions_meet_paths_of_their_own) {
    const network_options options{0.1, 0.2, 0.3};
    constexpr int draws = 4000;
    constexpr int longest_shift = 8;
    const auto fates = [&](std::uint32_t seed, faulty_link::direction way) {
        faulty_link link(options, seed, way);
        std::vector<datagram_fate> drawn;
        for (int i = 0; i < draws + longest_shift; ++i) drawn.push_back(link.next().fate);
        return drawn;
    };
    const auto to_player = faulty_link::direction::to_player;
    const auto from_player = faulty_link::direction::from_player;
    const std::vector<datagram_fate> seven = fates(7, to_player);
    const struct {
        const char* name;
        std::vector<datagram_fate> other;
    } cases[] = {
        {"seed 8", fates(8, to_player)},
        {"seed 6", fates(6, to_player)},
        {"the path from the player", fates(7, from_player)},
    };
    for (const auto& c : cases) {
        for (int shift = -longest_shift; shift <= longest_shift; ++shift) {
            int same = 0;
            // Starting at longest_shift keeps i + shift at or above 0. The last index reached,
            // draws - 1 + 8, stays inside the draws + longest_shift fates drawn.
            for (int i = longest_shift; i < draws; ++i)
                if (seven[static_cast<std::size_t>(i)] == c.other[static_cast<std::size_t>(i + shift)]) ++same;
            // The bound of 2000 matches out of 3992 lies between the roughly 30 % that independent
            // paths share and the 100 % a shifted copy would give.
            EXPECT_LT(same, draws / 2) << c.name << ", " << shift << " datagrams later";
        }
    }
}

TEST(faulty_link, a_clean_network_delivers_everything_and_counts_it) {
    faulty_link link({}, 7, faulty_link::direction::to_player);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(link.next().fate, datagram_fate::delivered);
    // Counts are {datagrams, lost, duplicated, delayed}: 100 drawn and none harmed.
    EXPECT_EQ(link.counts(), (fault_counts{100, 0, 0, 0}));
}

TEST(network_summary, appears_in_the_line_and_the_json_only_for_a_faulty_network) {
    game_summary clean;
    clean.score = 10;
    game_summary faulty = clean;
    // The counts go {to_player, from_player}, each as datagrams, lost, duplicated, delayed. The
    // line shows duplicated as "twice" and delayed as "late".
    faulty.network = network_counts{{100, 10, 9, 8}, {90, 7, 6, 5}};

    EXPECT_EQ(summary_line(clean).find("network"), std::string::npos);
    EXPECT_NE(summary_line(faulty).find(
                  "network: to player 100 datagrams: 10 lost, 9 twice, 8 late; from player 90 "
                  "datagrams: 7 lost, 6 twice, 5 late"),
              std::string::npos);
    EXPECT_FALSE(to_json(clean).contains("network"));
    EXPECT_EQ(to_json(faulty)["network"]["from_player"]["delayed"], 5);

    // The total sums the games' counts, so two faulty games give 10 + 10 = 20 lost to the player.
    const nlohmann::json both = to_json(std::vector<game_summary>{faulty, faulty});
    EXPECT_EQ(both["total"]["network"]["to_player"]["lost"], 20);
    EXPECT_FALSE(to_json(std::vector<game_summary>{clean})["total"].contains("network"));
}

}  // namespace
}  // namespace arcade

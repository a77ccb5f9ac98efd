#include "golden/decision_record.hpp"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "game/simulation.hpp"

namespace quorvane::golden {

namespace {

constexpr std::string_view file_magic = "quorvane decision golden 3\n";

// Takes each field as a 32-bit value, in a fixed order.
class field_writer {
public:
    explicit field_writer(std::vector<std::int32_t>& values) : values_(values) {}

    template <typename T>
    void operator()(const T& value) {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
        values_.push_back(static_cast<std::int32_t>(value));
    }

private:
    std::vector<std::int32_t>& values_;
};

// Gives the fields back in the same order.
class field_reader {
public:
    explicit field_reader(const std::int32_t* values) : values_(values) {}

    template <typename T>
    void operator()(T& value) {
        value = static_cast<T>(*values_++);
    }

private:
    const std::int32_t* values_;
};

// One visit per field, for the writer (const records) and the reader alike.
template <typename Io, typename Rock>
void visit_rock(Io& io, Rock& r) {
    io(r.x), io(r.y), io(r.vx), io(r.vy), io(r.life);
    io(r.x_grain), io(r.y_grain), io(r.kind_index), io(r.size_class), io(r.locked);
}

template <typename Io, typename Shot>
void visit_shot(Io& io, Shot& s) {
    io(s.x), io(s.y), io(s.vx), io(s.vy), io(s.start_x), io(s.start_y);
    io(s.life), io(s.seen), io(s.hit);
}

template <typename Io, typename State>
void visit_state(Io& io, State& s) {
    for (auto& rock : s.rocks) visit_rock(io, rock);
    for (auto& shot : s.shots) visit_shot(io, shot);
    io(s.ship_present), io(s.ship_heading), io(s.ship_x), io(s.ship_y), io(s.ship_vx), io(s.ship_vy);
    io(s.intruder_x), io(s.intruder_y), io(s.intruder_dx), io(s.intruder_dy);
    io(s.intruder_size_class), io(s.intruder_visible);
    io(s.shots_in_flight), io(s.last_shot), io(s.random_pos), io(s.fire_held), io(s.frame_phase);
}

template <typename Io, typename Context>
void visit_context(Io& io, Context& c) {
    io(c.rock_weight), io(c.wave_weight), io(c.frames_since_rise);
    io(c.random_locked), io(c.has_target);
    visit_state(io, c.observed);
    visit_state(io, c.predicted);
    io(c.target), io(c.target_urgency), io(c.target_score);
}

template <typename Io, typename World>
void visit_world(Io& io, World& w) {
    for (auto& rock : w.tracks) visit_rock(io, rock);  // first: see record_layout
    io(w.frame_taken), io(w.frames_advanced);
    io(w.ship.x), io(w.ship.y), io(w.ship.vx), io(w.ship.vy);
    io(w.ship.heading_min), io(w.ship.heading_max), io(w.ship.tracked);
    for (auto& shot : w.shots) io(shot.x), io(shot.y), io(shot.present);
    io(w.intruder.x), io(w.intruder.y), io(w.intruder.dx), io(w.intruder.dy);
    io(w.intruder.size_class), io(w.intruder.visible);
    for (auto& key : w.snapshot.key_history) io(key);
    io(w.snapshot.ping_echo), io(w.snapshot.next_ping), io(w.snapshot.buffer_select);
}

template <typename Io, typename Record>
void visit_record(Io& io, Record& r) {
    visit_world(io, r.world);
    visit_context(io, r.before);
    io(r.score), io(r.command);
    visit_context(io, r.after);
}

// How many fields a visit of an empty `Part` takes.
template <typename Part, typename Visit>
std::size_t field_count(Visit visit) {
    std::vector<std::int32_t> values;
    field_writer writer(values);
    const Part empty{};
    visit(writer, empty);
    return values.size();
}

// A record's fields as one row: the world (its tracks first), the context before, score and
// command, the context after; each context holds its observed and predicted states after
// five fields.
struct record_layout {
    std::size_t rock = field_count<rock_slot>([](auto& io, auto& r) { visit_rock(io, r); });
    std::size_t state = field_count<game_state>([](auto& io, auto& s) { visit_state(io, s); });
    std::size_t world = field_count<world_fields>([](auto& io, auto& w) { visit_world(io, w); });
    std::size_t context =
        field_count<context_fields>([](auto& io, auto& c) { visit_context(io, c); });
    std::size_t row = world + 2 * context + 2;
    std::size_t before = world;
    std::size_t after = world + context + 2;
    std::size_t context_head = 5;  // the fields before `observed`
    std::size_t rocks = rock * rock_slots;

    // Most fields nearly repeat another one: a record of the decision right after the one
    // before it starts from the world and the context that one left; otherwise the context's
    // rocks follow the tracks and its prediction follows its observed state. The context
    // after the call follows the one before it and the tracks in the same way. Such a field
    // is stored as its difference from that one. Decoding goes down the list, so each
    // reference is decoded before it is needed; other fields are stored as they are.
    struct delta {
        std::size_t field;
        std::size_t reference;
        std::size_t length;
        bool previous_record;  // the reference is a field of the record before
    };
    std::vector<delta> deltas(bool follows_previous) const {
        const std::size_t after_observed = after + context_head;
        const std::size_t before_observed = before + context_head;
        const std::size_t tail = context - context_head - 2 * state;
        std::vector<delta> list;
        if (follows_previous) {
            list.push_back({0, 0, world, true});
            list.push_back({before, after, context, true});
        } else {
            list.push_back({before_observed, 0, rocks, false});
            list.push_back({before_observed + state, before_observed, state, false});
        }
        list.push_back({after_observed, 0, rocks, false});
        list.push_back({after_observed + rocks, before_observed + rocks, state - rocks, false});
        list.push_back({after_observed + state, after_observed, state, false});
        list.push_back({after, before, context_head, false});
        list.push_back({after_observed + 2 * state, before_observed + 2 * state, tail, false});
        return list;
    }
};

// Where each record's bytes stand in a column: the records that follow the one before
// first, then the others, each group in record order.
std::vector<std::size_t> column_places(std::span<const std::uint8_t> follows) {
    const std::size_t rows = follows.size();
    std::vector<std::size_t> place(rows);
    std::size_t next = 0;
    for (std::size_t r = 0; r < rows; ++r)
        if (follows[r] != 0) place[r] = next++;
    for (std::size_t r = 0; r < rows; ++r)
        if (follows[r] == 0) place[r] = next++;
    return place;
}

std::uint32_t zigzag(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return (bits << 1) ^ (value < 0 ? 0xFFFFFFFFu : 0u);
}

std::int32_t unzigzag(std::uint32_t bits) {
    return static_cast<std::int32_t>((bits >> 1) ^ (0u - (bits & 1)));
}

}  // namespace

context_fields capture_context(const decision_context& context) {
    context_fields fields;
    static_cast<decision_state&>(fields) = context;
    fields.observed = context.observed;
    fields.predicted = context.predicted;
    return fields;
}

void restore_context(const context_fields& fields, decision_context& context) {
    static_cast<decision_state&>(context) = fields;
    context.observed = fields.observed;
    context.predicted = fields.predicted;
}

world_fields capture_world(const world_model& world) {
    world_fields fields;
    fields.frame_taken = world.frame != nullptr ? 1 : 0;
    fields.frames_advanced = world.frames_advanced;
    fields.ship = world.ship;
    for (std::size_t i = 0; i < track_count; ++i) {
        const track& t = world.tracks[i];
        fields.tracks[i] = {t.x, t.y, t.vx, t.vy, t.life, t.x_grain, t.y_grain,
                            t.kind_index, t.size_class, t.locked};
    }
    fields.shots = world.shots;
    fields.intruder = world.intruder;
    // Of the key history, the entries the decision replays: the command under which the
    // frames since the last update ran, and those sent since the echoed ping. The rest is
    // left 0, so that the fixture holds no bytes no decision reads.
    const frame_snapshot& snapshot = world.snapshot;
    fields.snapshot.ping_echo = snapshot.ping_echo;
    fields.snapshot.next_ping = snapshot.next_ping;
    fields.snapshot.buffer_select = snapshot.buffer_select;
    const auto keep = [&](std::uint8_t ping) {
        fields.snapshot.key_history[ping] = snapshot.key_history[ping];
    };
    keep(static_cast<std::uint8_t>(snapshot.ping_echo - 1));
    for (auto ping = snapshot.ping_echo; ping != snapshot.next_ping; ++ping) keep(ping);
    return fields;
}

void restore_world(const world_fields& fields, const decoded_frame& frame, world_model& world) {
    world = world_model{};
    world.frame = fields.frame_taken != 0 ? &frame : nullptr;
    world.frames_advanced = fields.frames_advanced;
    world.ship = fields.ship;
    for (std::size_t i = 0; i < track_count; ++i) put_rock_on_track(fields.tracks[i], world.tracks[i]);
    world.shots = fields.shots;
    world.intruder = fields.intruder;
    world.snapshot = fields.snapshot;
}

std::string encode_records(const std::vector<decision_record>& records) {
    const record_layout layout;
    const std::size_t rows = records.size();
    std::vector<std::int32_t> values;
    values.reserve(layout.row * rows);
    field_writer writer(values);
    for (const decision_record& record : records) visit_record(writer, record);

    // Differences in unsigned arithmetic, which wraps; then byte b of field f of every
    // record together, so that the high bytes of small numbers make long runs of zeros.
    // One byte per record first: whether it follows the record before. Then the columns,
    // each with the records that follow the one before ahead of the others, as the two kinds
    // hold numbers of different sizes.
    std::vector<std::uint8_t> columns(rows + 4 * layout.row * rows);
    for (std::size_t r = 1; r < rows; ++r) columns[r] = records[r].before == records[r - 1].after ? 1 : 0;
    const std::vector<std::size_t> place = column_places(std::span(columns).first(rows));
    std::vector<std::int32_t> encoded = values;
    for (std::size_t r = 0; r < rows; ++r) {
        std::int32_t* row = encoded.data() + r * layout.row;
        for (const auto& d : layout.deltas(columns[r] != 0)) {
            const std::int32_t* reference = values.data() + (d.previous_record ? r - 1 : r) * layout.row;
            for (std::size_t k = 0; k < d.length; ++k)
                row[d.field + k] = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(row[d.field + k]) -
                    static_cast<std::uint32_t>(reference[d.reference + k]));
        }
        for (std::size_t f = 0; f < layout.row; ++f) {
            const std::uint32_t bits = zigzag(row[f]);
            for (std::size_t b = 0; b < 4; ++b)
                columns[rows + ((f * 4) + b) * rows + place[r]] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
    }

    uLongf packed_size = compressBound(static_cast<uLong>(columns.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, columns.data(),
                  static_cast<uLong>(columns.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("cannot compress the decision records");
    packed.resize(packed_size);

    std::ostringstream out;
    out << file_magic << rows << ' ' << layout.row << '\n' << packed;
    return out.str();
}

std::vector<decision_record> decode_records(const std::string& bytes) {
    if (!bytes.starts_with(file_magic)) throw std::runtime_error("not a decision golden file");
    const record_layout layout;
    std::istringstream in(bytes.substr(file_magic.size()));
    std::size_t rows = 0;
    std::size_t row_size = 0;
    in >> rows >> row_size;
    if (!in || in.get() != '\n' || row_size != layout.row || rows > (1u << 20))
        throw std::runtime_error("decision golden file: the record layout differs from this build's");
    const std::string packed(std::istreambuf_iterator<char>(in), {});

    std::vector<std::uint8_t> columns(rows + 4 * layout.row * rows);
    uLongf unpacked = static_cast<uLongf>(columns.size());
    if (uncompress(columns.data(), &unpacked, reinterpret_cast<const Bytef*>(packed.data()),
                   static_cast<uLong>(packed.size())) != Z_OK ||
        unpacked != columns.size())
        throw std::runtime_error("decision golden file: damaged");

    std::vector<decision_record> records(rows);
    if (rows > 0 && columns[0] != 0) throw std::runtime_error("decision golden file: damaged");
    const std::vector<std::size_t> place = column_places(std::span(columns).first(rows));
    std::vector<std::int32_t> values(layout.row * rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const bool follows = columns[r] != 0;
        std::int32_t* row = values.data() + r * layout.row;
        for (std::size_t f = 0; f < layout.row; ++f) {
            std::uint32_t bits = 0;
            for (std::size_t b = 0; b < 4; ++b)
                bits |= static_cast<std::uint32_t>(columns[rows + ((f * 4) + b) * rows + place[r]]) << (8 * b);
            row[f] = unzigzag(bits);
        }
        for (const auto& d : layout.deltas(follows)) {
            const std::int32_t* reference = values.data() + (d.previous_record ? r - 1 : r) * layout.row;
            for (std::size_t k = 0; k < d.length; ++k)
                row[d.field + k] = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(row[d.field + k]) +
                    static_cast<std::uint32_t>(reference[d.reference + k]));
        }
        field_reader reader(row);
        visit_record(reader, records[r]);
    }
    return records;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    file.flush();
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace quorvane::golden

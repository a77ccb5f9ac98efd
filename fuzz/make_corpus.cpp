// make_corpus DIR [SEED FRAMES]: seed corpora for the fuzz targets from one recorded game of
// the player against the arcade (the match runner, so the same seed gives the same files).
// Writes DIR/display_list (vector RAMs), DIR/frame_pipeline (runs of frame datagrams),
// DIR/arcade_intake (the player's key and name datagrams between the server's ticks) and
// DIR/watch_request (requests to the live page).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>
#include <string>
#include <vector>

#include "arcade/match/match_game.hpp"
#include "arcade/server/recording.hpp"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

fs::path numbered(const fs::path& dir, std::size_t n) {
    return dir / ("seed-" + std::to_string(n));
}

// Ticks and datagrams in the intake target's record format, sender 0.
class intake_records {
public:
    void ticks(std::int64_t count) {
        for (; count > 0; count -= 64) bytes_.push_back(static_cast<std::uint8_t>(0xC0 + std::min<std::int64_t>(count, 64) - 1));
    }
    void datagram(const std::vector<std::uint8_t>& datagram) {
        bytes_.push_back(0);
        bytes_.push_back(static_cast<std::uint8_t>(datagram.size()));
        bytes_.insert(bytes_.end(), datagram.begin(), datagram.end());
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> key_bytes(const arcade::key_datagram& key) {
    return {'r', 'o', 'r', 'u', 'd', 'e', key.command, key.ping};
}

std::vector<std::uint8_t> name_bytes(const arcade::player_name& name) {
    std::vector<std::uint8_t> bytes{'c', 't', 'n', 'a', 'm', 'e'};
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2 && argc != 4) {
        std::cerr << "Usage: make_corpus DIR [SEED FRAMES]" << std::endl;
        return 1;
    }
    const fs::path dir = argv[1];
    const auto seed = static_cast<std::uint32_t>(argc == 4 ? std::strtoul(argv[2], nullptr, 10) : 1);
    const std::int64_t frames = argc == 4 ? std::strtoll(argv[3], nullptr, 10) : 1200;
    try {
        std::stringstream recording(std::ios::in | std::ios::out | std::ios::binary);
        {
            arcade::recording_writer writer(recording);
            arcade::match_game_options options;
            options.report = false;
            arcade::play_match_game(1, seed, frames, &writer, options);
        }
        const std::vector<arcade::recorded_game> games = arcade::read_recording(recording);
        const arcade::recorded_game& game = games.at(0);

        std::size_t files = 0;
        for (const char* target : {"display_list", "frame_pipeline", "arcade_intake", "watch_request"})
            fs::create_directories(dir / target);

        // Requests to the live page as a browser sends them, and a few it should refuse; each
        // after the byte that cuts it into pieces.
        files = 0;
        for (const std::string_view request : {
                 std::string_view("\x07GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: a browser\r\n"
                                  "Accept: text/html\r\n\r\n"),
                 std::string_view("\x3fGET /feed HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUpgrade: websocket\r\n"
                                  "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                  "Sec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:8080\r\n\r\n"),
                 std::string_view("\x01POST /feed HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody"),
                 std::string_view("\x10GET /favicon.ico HTTP/1.1\r\n\r\n"),
             })
            write_file(numbered(dir / "watch_request", files++), {request.begin(), request.end()});

        // Every 20th frame's display list; runs of four frames from every 60th.
        files = 0;
        for (std::size_t f = 0; f < game.frames.size(); f += 20) {
            const auto ram = game.frames[f].vector_ram();
            write_file(numbered(dir / "display_list", files++), {ram.begin(), ram.end()});
        }
        files = 0;
        for (std::size_t f = 0; f + 4 <= game.frames.size(); f += 60) {
            std::vector<std::uint8_t> run;
            for (std::size_t k = f; k < f + 4; ++k)
                run.insert(run.end(), game.frames[k].datagram.begin(), game.frames[k].datagram.end());
            write_file(numbered(dir / "frame_pipeline", files++), run);
        }

        // The game's first 200 frames from the server's side, and the same from frame 600 on
        // by a player that starts there.
        files = 0;
        for (const std::int64_t first : {std::int64_t{0}, std::int64_t{600}}) {
            intake_records records;
            std::int64_t tick = first;
            std::size_t name = 0;
            for (const arcade::recorded_key& key : game.keys) {
                if (key.arrival_frame < first) continue;
                if (key.arrival_frame >= first + 200) break;
                while (name < game.names.size() && game.names[name].arrival_frame <= key.arrival_frame)
                    records.datagram(name_bytes(game.names[name++].name));
                records.ticks(key.arrival_frame - tick);
                tick = key.arrival_frame;
                records.datagram(key_bytes(key.key));
            }
            write_file(numbered(dir / "arcade_intake", files++), records.bytes());
        }
    } catch (const std::exception& error) {
        std::cerr << "make_corpus: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

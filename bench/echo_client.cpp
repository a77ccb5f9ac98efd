// echo-client HOST PORT: the promptest player there can be. It answers every frame datagram
// at once with a key datagram of the neutral command (0) and the next ping number, the same
// bytes the player sends, from a thread raised to the priority the player's network thread
// takes, and does nothing else. Its late frames on a server are the machine's own: a stall
// that delays it delays any player. After a game-over text it asks for the next game, every
// 100 ms until frames come, so that it keeps a server busy for as long as it runs; it ends
// when the server's port is closed, or when it is stopped.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "platform/thread_priority.hpp"

namespace {

constexpr std::size_t frame_datagram_size = 1026;

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::cerr << "usage: echo-client HOST PORT\n";
        return 1;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || inet_pton(AF_INET, argv[1], &server.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        std::cerr << "echo-client: cannot reach " << argv[1] << ":" << argv[2] << "\n";
        return 1;
    }
    try {
        quorvane::raise_thread_priority();
    } catch (const std::exception& error) {
        std::cerr << "echo-client: cannot raise the priority: " << error.what() << "\n";
        return 1;
    }
    const timeval wait_for_frames{0, 100'000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait_for_frames, sizeof wait_for_frames);

    std::array<std::uint8_t, 8> key{'r', 'o', 'r', 'u', 'd', 'e', 0, 0};
    std::array<std::uint8_t, frame_datagram_size> datagram{};
    bool playing = false;
    const auto send_key = [&] {
        send(fd, key.data(), key.size(), 0);
        key[7] = static_cast<std::uint8_t>(key[7] + 1);  // the next ping number
    };
    send_key();
    for (;;) {
        const ssize_t length = recv(fd, datagram.data(), datagram.size(), 0);
        if (length < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!playing) send_key();  // no frames (yet): ask for a game again
                continue;
            }
            if (errno == EINTR) continue;
            if (errno == ECONNREFUSED) return 0;  // the server has gone
            std::cerr << "echo-client: " << std::strerror(errno) << "\n";
            return 1;
        }
        if (static_cast<std::size_t>(length) == frame_datagram_size) {
            playing = true;
            send_key();
        } else if (length > 2) {
            playing = false;  // the game-over text
        }
    }
}

/*
 * Checks how the program ends. run_with_handlers turns each kind of thrown value into one error
 * line and an exit code, and application and client are run against a fake_server on loopback.
 * Where a server is needed, the program runs on a thread of its own while the test plays the
 * server's side: it waits for the first keep-alive, then sends frame and text datagrams. Output is
 * captured in string streams or a line_recorder, which also shows whether each error line was
 * flushed by itself.
 */
#include "app/application.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/exceptions.hpp>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/cmdline_error.hpp"
#include "net/client.hpp"
#include "net/fake_server.hpp"
#include "player/scripted_steps.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::fake_server;
using testing::line_recorder;

// One thrown value and what it must produce; an empty error_output means nothing may be written to
// the error stream.
struct handler_case {
    const char* name;
    std::function<void()> body;
    int exit_code;
    std::string error_output;
};

TEST(RunWithHandlers, TurnsEachFailureIntoItsReportAndExitCode) {
    // A boost::thread_interrupted gives exit code 1 with no line at all, while every other thrown
    // value here is reported after "Error: ".
    const handler_case cases[] = {
        {"returns", [] {}, 0, ""},
        {"bad command line", [] { throw cmdline_error("missing arguments"); }, 1,
         "Error: missing arguments\nUsage: quorvane.exe <server>\n"},
        {"player closed down", [] { throw boost::thread_interrupted(); }, 1, ""},
        {"standard exception", [] { throw std::runtime_error("out of luck"); }, 1,
         "Error: out of luck\n"},
        {"system error with a code alone",
         [] { throw boost::system::system_error(boost::asio::error::connection_refused); }, 1,
         "Error: " + boost::system::error_code(boost::asio::error::connection_refused).message() +
             "\n"},
        {"anything else", [] { throw 42; }, 1, "Error: Unknown exception\n"},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each case, so one case's text cannot leak into the next.
        line_recorder recorder;
        std::ostream err(&recorder);
        EXPECT_EQ(run_with_handlers(err, c.body), c.exit_code) << c.name;
        EXPECT_EQ(recorder.text(), c.error_output) << c.name;
        EXPECT_TRUE(recorder.lines_flushed_one_by_one()) << c.name;
    }
}

// Entry counts of 0, 1, 3 and 4 all give exit code 1 with the usage text and nothing on the normal
// output.
TEST(Application, RefusesAnythingButExactlyOneArgument) {
    const std::vector<std::vector<const char*>> command_lines = {
        {},
        {"quorvane.exe"},
        {"quorvane.exe", "127.0.0.1", "extra"},
        {"quorvane.exe", "a", "b", "c"},
    };
    for (const auto& command_line : command_lines) {
        std::ostringstream out;
        std::ostringstream err;
        application application(out, err);
        EXPECT_EQ(application.run(static_cast<int>(command_line.size()), command_line.data()), 1)
            << command_line.size() << " entries";
        EXPECT_EQ(err.str(), "Error: missing arguments\nUsage: quorvane.exe <server>\n");
        EXPECT_EQ(out.str(), "");
    }
}

TEST(Application, EndsWithExitCodeZeroWhenTheServerSendsItsText) {
    fake_server server;
    std::ostringstream out;
    line_recorder error_recorder;
    std::ostream err(&error_recorder);
    // The extra arguments send the application to the fake server's port.
    application application(out, err, std::to_string(server.port()), 50ms);
    int exit_code = -1;
    // run blocks until the server ends the game, so it runs on its own thread and this one acts as
    // the server.
    std::thread program([&] {
        const char* command_line[] = {"quorvane.exe", "127.0.0.1"};
        exit_code = application.run(2, command_line);
    });

    ASSERT_TRUE(server.receive());  // the first keep-alive
    server.send(testing::frame_datagram(0, 0));
    server.send(testing::text_datagram("Game over"));
    program.join();

    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(error_recorder.text(), "");
    // The server's text comes out with a full stop added, and the exit code is 0 with an empty
    // error stream.
    EXPECT_EQ(out.str(), "Connected to server.\nSending name.\nServer: Game over.\n");
}

// The player thread breaks on the first frame and closes the player; the next frame's
// hand-over finds it closed. The player thread's line is the only error output.
TEST(Application, AFailingPlayerThreadEndsWithItsOwnLineAndExitCodeOne) {
    fake_server server;
    testing::scripted_steps steps;
    steps.failing_update = 0;
    std::ostringstream out;
    line_recorder error_recorder;
    std::ostream err(&error_recorder);
    // The client is built with scripted_steps as its player, and run_with_handlers wraps
    // client.run, so the exit code and error line are those of the handlers tested above.
    client client(steps, err, [] {}, out, std::to_string(server.port()), 50ms);
    int exit_code = -1;
    std::thread program(
        [&] { exit_code = run_with_handlers(err, [&] { client.run("127.0.0.1"); }); });

    ASSERT_TRUE(server.receive());  // the first keep-alive
    server.send(testing::frame_datagram(0, 0));
    server.send(testing::frame_datagram(1, 0));
    program.join();

    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(error_recorder.text(), "Error: step broke\n");
    EXPECT_EQ(out.str(), "Connected to server.\nSending name.\nSending name.\n");
}

TEST(Application, NoServerListeningEndsWithTheErrorAndExitCodeOne) {
    std::ostringstream out;
    line_recorder error_recorder;
    std::ostream err(&error_recorder);
    // closed_port gives a port with nothing listening, so the connection is refused and the system
    // error's message alone follows "Error: ".
    application application(out, err, std::to_string(testing::closed_port()), 50ms);
    const char* command_line[] = {"quorvane.exe", "127.0.0.1"};
    EXPECT_EQ(application.run(2, command_line), 1);
    EXPECT_EQ(error_recorder.text(),
              "Error: " +
                  boost::system::error_code(boost::asio::error::connection_refused).message() +
                  "\n");
    EXPECT_TRUE(error_recorder.lines_flushed_one_by_one());
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace quorvane

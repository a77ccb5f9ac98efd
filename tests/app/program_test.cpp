// Runs the real program, with port 1979 to itself (the tests here hold a lock on it).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/fake_server.hpp"

extern char** environ;

namespace quorvane {
namespace {

using testing::fake_server;

// The program, started with the given arguments, its two output streams going to files
// without names that are read once it has ended.
class program {
public:
    explicit program(std::vector<std::string> arguments)
        : out_(std::tmpfile()), err_(std::tmpfile()) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fileno(out_), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fileno(err_), STDERR_FILENO);
        arguments.insert(arguments.begin(), QUORVANE_PROGRAM);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, QUORVANE_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~program() {
        if (pid_ != 0) {  // a test that failed half-way leaves it waiting
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::fclose(out_);
        std::fclose(err_);
    }

    bool started() const { return pid_ != 0; }

    // The exit code, or -1 when the program did not exit by itself.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string out() const { return read(out_); }
    std::string err() const { return read(err_); }

private:
    static std::string read(std::FILE* file) {
        std::string text;
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
        return text;
    }

    std::FILE* out_;
    std::FILE* err_;
    pid_t pid_ = 0;
};

TEST(Program, ABadCommandLineIsReportedAndNothingIsSent) {
    fake_server server(1979);
    const std::vector<std::vector<std::string>> command_lines = {{}, {"127.0.0.1", "extra"}};
    for (const auto& arguments : command_lines) {
        program run(arguments);
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait(), 1);
        EXPECT_EQ(run.err(), "Error: missing arguments\nUsage: quorvane.exe <server>\n");
        EXPECT_EQ(run.out(), "");
    }
    // Anything sent on loopback before the program ended would be queued here by now.
    EXPECT_EQ(server.receive(std::chrono::milliseconds(0)), std::nullopt);
}

TEST(Program, AHostThatDoesNotResolveIsAnError) {
    program run({"nowhere.invalid"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.wait(), 1);
    const std::string err = run.err();
    EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
    EXPECT_GT(err.size(), std::string("Error: \n").size()) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(run.out(), "");
}

TEST(Program, PlaysUntilTheServersTextAndExitsWithZero) {
    fake_server server(1979);
    program run({"127.0.0.1"});
    ASSERT_TRUE(run.started());

    const auto keep_alive = server.receive();
    ASSERT_TRUE(keep_alive);
    EXPECT_EQ(*keep_alive, (testing::bytes{'r', 'o', 'r', 'u', 'd', 'e', 0, 0}));
    server.send(testing::frame_datagram(0, 0));
    server.send(testing::text_datagram("Game over"));

    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(run.out(), "Connected to server.\nSending name.\nServer: Game over.\n");
    EXPECT_EQ(run.err(), "");
}

}  // namespace
}  // namespace quorvane

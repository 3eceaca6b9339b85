// The program at a terminal: what a pipe cannot show is that the prompt is on
// the screen while the program waits for the user to type.
#include "program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace digit_splitter_test {
namespace {

constexpr int timeout_ms = 20'000;

class Terminal : public testing::Test {
  protected:
    void SetUp() override {
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        ASSERT_GE(pid_, 0) << "forkpty failed";
        if (pid_ == 0) {
            exec_command();
        }
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }

    // Reads what the terminal shows until `done` holds for it, the program
    // closes the terminal, or the wait times out.
    template <typename Done> std::string read_screen(std::string screen, Done done) {
        while (!done(screen)) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) {
                ADD_FAILURE() << "timed out; the screen shows \"" << screen << '"';
                break;
            }
            char buffer[256];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) { // EIO once the program has closed the terminal
                break;
            }
            screen.append(buffer, static_cast<size_t>(n));
        }
        return screen;
    }

    void type(const std::string &keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    int wait_for_exit() {
        int status = 0;
        EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool still_running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }

    pid_t pid_ = -1;
    int master_ = -1;
};

TEST_F(Terminal, PromptIsShownBeforeInputAndResultFollowsTypedLine) {
    std::string screen = read_screen("", [](const std::string &s) { return s.size() >= 3; });
    EXPECT_EQ(screen, "nr=");
    EXPECT_TRUE(still_running()) << "the program did not wait for input";

    // Blank lines do not end the wait.
    type("\n");
    screen = read_screen(screen, [](const std::string &s) { return s.size() >= 5; });
    EXPECT_TRUE(still_running()) << "an empty line ended the wait";

    type("1234\n");
    screen = read_screen(screen, [](const std::string &) { return false; });
    // The terminal echoes the typed lines, so the result starts a new line.
    EXPECT_EQ(screen, "nr=\r\n1234\r\n1 2 3 4");
    EXPECT_EQ(wait_for_exit(), 0);
}

} // namespace
} // namespace digit_splitter_test

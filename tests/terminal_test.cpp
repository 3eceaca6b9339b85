// The program at a terminal: what a pipe cannot show is that the prompt is on
// the screen while the program waits for the user to type.
#include "program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <unistd.h>

namespace digit_splitter_test {
namespace {

// wine stands a console of its own between a terminal and a Windows program,
// and that console draws and echoes on the terminal by itself.
constexpr const char *wine_console = "under wine, the terminal is wine's console's";

// The program with a pseudo-terminal as its standard input and output.
class Terminal : public testing::Test {
  protected:
    void SetUp() override {
        if (windows_program()) {
            GTEST_SKIP() << wine_console;
        }
        int screen = -1;
        ASSERT_EQ(openpty(&keyboard_, &screen, nullptr, nullptr, nullptr), 0)
            << "openpty: " << std::strerror(errno);
        fcntl(keyboard_, F_SETFD, FD_CLOEXEC);
        fcntl(screen, F_SETFD, FD_CLOEXEC);
        program_ =
            std::make_unique<Process>(Stream::descriptor(screen), Stream::descriptor(screen));
        // Only the program holds the terminal now, so reading it ends when the
        // program closes it.
        close(screen);
    }

    void TearDown() override {
        program_.reset();
        if (keyboard_ >= 0) {
            close(keyboard_);
        }
    }

    // Reads what the terminal shows until `done` holds for it or the program
    // closes the terminal; gives up at the program's deadline, naming what it
    // waited for, `what`.
    template <typename Done>
    std::string read_screen(std::string screen, const char *what, Done done) {
        while (!done(screen)) {
            pollfd p{keyboard_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                program_->deadline() - Clock::now());
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
                ADD_FAILURE() << "gave up waiting for " << what << " after " << patience.count()
                              << " s; the screen shows \"" << screen << '"';
                break;
            }
            char buffer[256];
            ssize_t n = read(keyboard_, buffer, sizeof buffer);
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
        ASSERT_EQ(write(keyboard_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    bool still_running() { return !program_->exited_within(std::chrono::milliseconds(0)); }

    std::unique_ptr<Process> program_;
    int keyboard_ = -1; // the terminal's master side
};

TEST_F(Terminal, PromptIsShownBeforeInputAndResultFollowsTypedLine) {
    std::string screen =
        read_screen("", "the prompt", [](const std::string &s) { return s.size() >= 3; });
    EXPECT_EQ(screen, "nr=");
    EXPECT_TRUE(still_running()) << "the program did not wait for input";

    // Blank lines do not end the wait.
    type("\n");
    screen = read_screen(screen, "the empty line's echo",
                         [](const std::string &s) { return s.size() >= 5; });
    EXPECT_TRUE(still_running()) << "an empty line ended the wait";

    type("1234\n");
    screen = read_screen(screen, "the program to close the terminal",
                         [](const std::string &) { return false; });
    // The terminal echoes the typed lines, so the result starts a new line.
    EXPECT_EQ(screen, "nr=\r\n1234\r\n1 2 3 4");
    Result r = program_->finish();
    EXPECT_EQ(r.err, Writes{});
    EXPECT_EQ(r.status, 0);
}

// The terminal goes away while the program waits for a number: its read
// fails, and the program says so rather than take it for the end of input.
TEST(TerminalHangUp, IsAFailedRead) {
    if (windows_program()) {
        GTEST_SKIP() << wine_console;
    }
    int keyboard = -1, screen = -1;
    ASSERT_EQ(openpty(&keyboard, &screen, nullptr, nullptr, nullptr), 0)
        << "openpty: " << std::strerror(errno);
    fcntl(keyboard, F_SETFD, FD_CLOEXEC);
    fcntl(screen, F_SETFD, FD_CLOEXEC);
    Process program(Stream::descriptor(screen), Stream::pipe());
    close(screen);
    // Closed before the read, the terminal would read as ended instead.
    program.wait_until_reading_input();
    close(keyboard);
    Result r = program.finish();
    EXPECT_EQ(r.out, "nr=");
    EXPECT_EQ(r.err,
              Writes{std::string("digit-splitter: read error: ") + std::strerror(EIO) + "\n"});
    EXPECT_EQ(r.status, 1);
}

} // namespace
} // namespace digit_splitter_test

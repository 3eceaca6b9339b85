#include "program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace digit_splitter_test {
namespace {

std::vector<std::string> &command_line() {
    static std::vector<std::string> argv;
    return argv;
}

// The argument vector of `through` followed by the command line, pointing
// into both.
std::vector<char *> argv_of_command(std::vector<std::string> &through) {
    std::vector<char *> argv;
    for (auto *words : {&through, &command_line()}) {
        for (auto &arg : *words) {
            argv.push_back(arg.data());
        }
    }
    argv.push_back(nullptr);
    return argv;
}

[[noreturn]] void throw_system_error(const char *what, int error = errno) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

void close_fd(int &fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Makes a pipe whose ends are closed on exec, so that only the descriptors
// the child is given explicitly reach the program.
void make_pipe(int &read_end, int &write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw_system_error("pipe2");
    }
    read_end = fds[0];
    write_end = fds[1];
}

// Makes a connected pair of sequenced-packet sockets, closed on exec like the
// pipes: whatever is written to one end arrives at the other as one message.
void make_message_pair(int &test_end, int &child_end) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        throw_system_error("socketpair");
    }
    test_end = fds[0];
    child_end = fds[1];
}

// The exit status as Result gives it, from what waitpid stored.
int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Connects the child's descriptor `target` as `stream` says; `pipe_end` is
// the child's end of the pipe made for Kind::pipe.
void connect(posix_spawn_file_actions_t &actions, const Stream &stream, int pipe_end, int target) {
    switch (stream.kind) {
    case Stream::Kind::pipe:
        posix_spawn_file_actions_adddup2(&actions, pipe_end, target);
        break;
    case Stream::Kind::descriptor:
        posix_spawn_file_actions_adddup2(&actions, stream.fd, target);
        break;
    case Stream::Kind::closed:
        posix_spawn_file_actions_addclose(&actions, target);
        break;
    }
}

[[noreturn]] void give_up(const std::string &waiting_for) {
    throw std::runtime_error(std::string("gave up waiting for ") + waiting_for + " after " +
                             std::to_string(patience.count()) + " s");
}

// Milliseconds left until `deadline`, for poll; gives up once none are left.
int ms_left(Clock::time_point deadline, const std::string &waiting_for) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        give_up(waiting_for);
    }
    return static_cast<int>(left);
}

bool windows = false;

} // namespace

const std::vector<std::string> &command() { return command_line(); }

void set_command(std::vector<std::string> argv) { command_line() = std::move(argv); }

bool windows_program() { return windows; }

void set_windows_program(bool is_windows) { windows = is_windows; }

Process::Process(Stream in, Stream out, Stream err, std::vector<std::string> through,
                 Sigpipe sigpipe)
    : deadline_(Clock::now() + patience) {
    int child_in = -1, child_out = -1, child_err = -1;
    if (in.kind == Stream::Kind::pipe) {
        make_pipe(child_in, in_);
        fcntl(in_, F_SETFL, O_NONBLOCK); // so that no write can block past the deadline
    }
    if (out.kind == Stream::Kind::pipe) {
        make_pipe(out_, child_out);
    }
    if (err.kind == Stream::Kind::pipe) {
        make_message_pair(err_, child_err);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    connect(actions, in, child_in, STDIN_FILENO);
    connect(actions, out, child_out, STDOUT_FILENO);
    connect(actions, err, child_err, STDERR_FILENO);

    // The tests ignore SIGPIPE, and block no signal; the program gets the
    // default back unless it is to ignore it too, and blocks it if asked to.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    short flags = 0;
    if (sigpipe != Sigpipe::ignored) {
        posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    if (sigpipe == Sigpipe::blocked) {
        posix_spawnattr_setsigmask(&attributes, &pipe_signal);
        flags |= POSIX_SPAWN_SETSIGMASK;
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char *> argv = argv_of_command(through);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close_fd(child_in);
    close_fd(child_out);
    close_fd(child_err);
    if (error != 0) {
        throw_system_error("posix_spawnp", error);
    }
    pid_ = pid;
}

Process::~Process() {
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void Process::write_input(std::string_view bytes) {
    while (!bytes.empty()) {
        pollfd p{in_, POLLOUT, 0};
        if (poll(&p, 1, ms_left(deadline_, "the program to read its input")) <= 0) {
            continue; // interrupted, or out of time, which ms_left then throws for
        }
        ssize_t n = write(in_, bytes.data(), bytes.size());
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            throw_system_error("write to the program's input");
        }
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }
}

std::string Process::read_output(size_t bytes) {
    std::string output;
    while (output.size() < bytes) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, ms_left(deadline_, "the program's output")) <= 0) {
            continue; // interrupted, or out of time, which ms_left then throws for
        }
        char buffer[4096];
        ssize_t n = read(out_, buffer, std::min(sizeof buffer, bytes - output.size()));
        if (n == 0) {
            break;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            throw_system_error("read of the program's output");
        }
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
        }
    }
    return output;
}

void Process::close_output() { close_fd(out_); }

bool Process::reaped_by(Clock::time_point until) {
    while (pid_ > 0) {
        int status = 0;
        pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            pid_ = -1;
            status_ = exit_status(status);
        } else if (ended < 0 && errno != EINTR) {
            throw_system_error("waitpid");
        } else if (Clock::now() > until) {
            return false;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

bool Process::exited_within(std::chrono::milliseconds limit) {
    return reaped_by(std::min(Clock::now() + limit, deadline_));
}

void Process::limit_file_size(rlim_t bytes) {
    const rlimit limit{bytes, bytes};
    if (prlimit(pid_, RLIMIT_FSIZE, &limit, nullptr) != 0) {
        throw_system_error("prlimit");
    }
}

void Process::wait_until_input_taken() {
    int pending = 0;
    while (ioctl(in_, FIONREAD, &pending) == 0 && pending > 0) {
        ms_left(deadline_, "the program to take its input");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Process::wait_until_reading_input() {
    // While a process is blocked in a system call, the kernel shows its
    // number and arguments; a checker or an emulator running the program
    // makes the same call on its behalf.
    const std::string reading = std::to_string(SYS_read) + " 0x0 ";
    const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
    for (;;) {
        std::ifstream file(path);
        std::string call;
        std::getline(file, call);
        if (call.compare(0, reading.size(), reading) == 0) {
            return;
        }
        ms_left(deadline_, "the program to read its input (the call it was in, from " + path +
                               ": \"" + call + "\")");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

long Process::peak_rss_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string field;
    while (status >> field) {
        if (field == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    throw std::runtime_error("no VmHWM in /proc/" + std::to_string(pid_) + "/status");
}

Result Process::finish(std::string_view input) {
    // Feed the input and drain both outputs at once, so that neither side can
    // block the other; the program may exit without reading all its input.
    Result result;
    for (;;) {
        if (in_ >= 0 && input.empty()) {
            close_fd(in_);
        }
        std::vector<pollfd> fds;
        for (int fd : {in_, out_, err_}) {
            if (fd >= 0) {
                fds.push_back({fd, static_cast<short>(fd == in_ ? POLLOUT : POLLIN), 0});
            }
        }
        if (fds.empty()) {
            break;
        }
        if (poll(fds.data(), fds.size(), ms_left(deadline_, "the program to finish")) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_system_error("poll");
        }
        for (const pollfd &p : fds) {
            if (p.revents == 0) {
                continue;
            }
            if (p.fd == in_) {
                ssize_t n = write(in_, input.data(), input.size());
                if (n >= 0) {
                    input.remove_prefix(static_cast<size_t>(n));
                } else if (errno != EAGAIN && errno != EINTR) {
                    input = {}; // the program closed its input: it is done reading
                }
                continue;
            }
            // One read of the error socket takes one message: one write.
            char buffer[65536];
            ssize_t n = read(p.fd, buffer, sizeof buffer);
            int &fd = p.fd == out_ ? out_ : err_;
            if (n > 0 && fd == out_) {
                result.out.append(buffer, static_cast<size_t>(n));
            } else if (n > 0) {
                result.err.emplace_back(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close_fd(fd);
            }
        }
    }

    if (!reaped_by(deadline_)) {
        give_up("the program to exit");
    }
    result.status = status_;
    return result;
}

Result run(std::string_view input) { return run(Stream::pipe(), Stream::pipe(), input); }

Result run(Stream in, Stream out, std::string_view input) { return Process(in, out).finish(input); }

} // namespace digit_splitter_test

// Usage: digit_splitter_tests [gtest flags] [--windows] [COMMAND...]
// COMMAND starts the program under test; without it the built program runs.
// --windows says that it is a Windows program.
int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    std::vector<std::string> command(argv + 1, argv + argc);
    if (!command.empty() && command.front() == "--windows") {
        digit_splitter_test::set_windows_program(true);
        command.erase(command.begin());
    }
    if (command.empty()) {
        command.push_back(DIGIT_SPLITTER_PROGRAM);
    }
    digit_splitter_test::set_command(std::move(command));
    std::signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}

// Runs the program under test as a separate process and collects what it did.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

namespace digit_splitter_test {

using Clock = std::chrono::steady_clock;

// How long a test waits for one run of the program, in all. A program that
// hangs fails its test when this runs out; it is far beyond what the slowest
// run takes under valgrind on a busy machine.
constexpr std::chrono::seconds patience{45};

// The command line that starts the program under test: the program itself, or
// a checker such as valgrind followed by the program.
const std::vector<std::string> &command();
void set_command(std::vector<std::string> argv);

// Whether the program under test is built for Windows, and so run under wine:
// it ends the lines it writes with CRLF, as Windows writes text, and words
// the reasons for errors as Windows' C runtime does.
bool windows_program();
void set_windows_program(bool windows);

// What one of the child's standard streams is connected to.
struct Stream {
    enum class Kind { pipe, descriptor, closed };
    Kind kind = Kind::pipe;
    int fd = -1; // the caller's descriptor, for Kind::descriptor

    static Stream pipe() { return {}; }
    static Stream descriptor(int fd) { return {Kind::descriptor, fd}; }
    static Stream closed() { return {Kind::closed, -1}; }
};

// How the program starts with SIGPIPE: at its default action, which ends it
// when it writes to a pipe without a reader, or ignored or blocked, when the
// write fails with EPIPE instead.
enum class Sigpipe { default_action, ignored, blocked };

// What the program wrote to standard error, one element per write call.
using Writes = std::vector<std::string>;

struct Result {
    std::string out; // standard output, when it was a pipe
    Writes err;      // standard error
    int status = -1; // exit status, or 128 + the signal that ended it
};

// One run of the program, for tests that act while it runs.
class Process {
  public:
    // Starts the program with its standard input and output connected as
    // given. Standard error is a sequenced-packet socket, which keeps each
    // write apart as one message, unless `err` connects it otherwise
    // (Stream::pipe(), the default, stands for the socket); Result::err then
    // stays empty. `through`, when given, is a command that starts the
    // program's command line in its turn, such as strace with its options.
    Process(Stream in, Stream out, Stream err = Stream::pipe(),
            std::vector<std::string> through = {}, Sigpipe sigpipe = Sigpipe::default_action);
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process(); // kills the program if it is still running

    // Every wait below gives up at this time, `patience` after the start,
    // and then throws; the destructor kills the program.
    Clock::time_point deadline() const { return deadline_; }

    // Writes `bytes` to standard input, a pipe, waiting while it is full.
    void write_input(std::string_view bytes);

    // Reads `bytes` bytes from standard output, a pipe, waiting for them.
    std::string read_output(size_t bytes);

    // Closes the test's end of the output pipe: the program's next write
    // to it has no reader.
    void close_output();

    // Waits until the program has taken all that was written to its input.
    void wait_until_input_taken();

    // Waits until the program is blocked reading its standard input.
    void wait_until_reading_input();

    // Waits up to `limit` for the program to end by itself, leaving its
    // input as it is; true when it ended.
    bool exited_within(std::chrono::milliseconds limit);

    // Limits the size of the files the program writes to `bytes`. Past the
    // limit a write fails with EFBIG when the program ignores SIGXFSZ.
    void limit_file_size(rlim_t bytes);

    // The program's peak resident memory so far, in KiB, as the kernel
    // counts it for the running program alone.
    long peak_rss_kib() const;

    // Writes `input` to standard input and closes it, collects standard
    // output (when a pipe) and standard error, and waits for the exit.
    Result finish(std::string_view input = {});

  private:
    // Waits until `until` for the program to end; true when it has.
    bool reaped_by(Clock::time_point until);

    Clock::time_point deadline_;
    int pid_ = -1;    // while the program has not been waited for
    int status_ = -1; // once it has, as in Result
    int in_ = -1;     // the write end of the input pipe
    int out_ = -1;    // the read end of the output pipe
    int err_ = -1;    // the test's end of the error socket
};

// Runs the program with `input` written to its standard input through a pipe.
Result run(std::string_view input);

// Runs the program with its standard input and output connected as given;
// `input` is written to standard input when that is a pipe.
Result run(Stream in, Stream out, std::string_view input = {});

} // namespace digit_splitter_test

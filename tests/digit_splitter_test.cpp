#include "program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <langinfo.h>
#include <linux/loop.h>
#include <locale.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace digit_splitter_test {
namespace {

struct Case {
    const char *name;
    std::string input;
    const char *printed; // what follows the prompt
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const Case cases[] = {
    // Splitting: the thousands part takes all that stands left of the hundreds.
    {"FourDigits", "1234\n", "1 2 3 4"},
    {"RoundThousand", "1000\n", "1 0 0 0"},
    {"OneDigit", "7\n", "0 0 0 7"},
    {"Zero", "0\n", "0 0 0 0"},
    {"FiveDigits", "12345\n", "12 3 4 5"},
    {"SixDigitsRound", "100000\n", "100 0 0 0"},
    // Negative numbers: every nonzero part negative, zero parts plain 0.
    {"Negative", "-1234\n", "-1 -2 -3 -4"},
    {"NegativeOneDigit", "-5\n", "0 0 0 -5"},
    {"NegativeTen", "-10\n", "0 0 -1 0"},
    {"NegativeZero", "-0\n", "0 0 0 0"},
    {"PlusSign", "+12\n", "0 0 1 2"},
    // Leading zeros are decimal, and white space of every kind comes before.
    {"LeadingZeros", "007\n", "0 0 0 7"},
    {"BlankLinesFirst", "\n\n42\n", "0 0 4 2"},
    {"WhiteSpaceFirst", " \t\v\f\r42\n", "0 0 4 2"},
    {"NoLineBreak", "42", "0 0 4 2"},
    // The first character that cannot continue the number ends it.
    {"LettersAfter", "12abc\n", "0 0 1 2"},
    {"DecimalPoint", "12.9\n", "0 0 1 2"},
    {"ThousandsComma", "1,234\n", "0 0 0 1"},
    {"SpaceInside", "1 234\n", "0 0 0 1"},
    {"HexPrefix", "0x1F\n", "0 0 0 0"},
    // No digit where the number starts gives 0.
    {"Letters", "abc\n", "0 0 0 0"},
    {"PointFirst", ".5\n", "0 0 0 0"},
    {"LoneSign", "-\n", "0 0 0 0"},
    {"SignAtEnd", "-", "0 0 0 0"},
    {"SignThenBlank", "- 5\n", "0 0 0 0"},
    {"TwoSigns", "+-5\n", "0 0 0 0"},
    // Values beyond 32 bits stop at the nearest limit.
    {"Largest", "2147483647\n", "2147483 6 4 7"},
    {"AboveLargest", "2147483648\n", "2147483 6 4 7"},
    {"FarAboveLargest", "99999999999\n", "2147483 6 4 7"},
    {"BeyondSixtyFourBits", "123456789012345678901234567890\n", "2147483 6 4 7"},
    {"Smallest", "-2147483648\n", "-2147483 -6 -4 -8"},
    {"BelowSmallest", "-2147483649\n", "-2147483 -6 -4 -8"},
    {"FarBelowSmallest", "-123456789012345678901234567890\n", "-2147483 -6 -4 -8"},
    // The input ends before any number.
    {"EmptyInput", "", "0 0 0 0"},
    {"OnlyWhiteSpace", "  \n\n", "0 0 0 0"},
};

class Rules : public testing::TestWithParam<Case> {};

TEST_P(Rules, PrintsPromptAndFourParts) {
    const Case &c = GetParam();
    Result r = run(c.input);
    EXPECT_EQ(r.out, std::string("nr=") + c.printed);
    EXPECT_EQ(r.err, Writes{});
    EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Input, Rules, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &test) { return test.param.name; });

// The folder for the tests' files: TMPDIR, as for every program, or /tmp.
std::string temp_folder() {
    const char *folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// A regular file of the test's own, removed from the file system as soon as
// it is made, so that nothing is left of it however the test ends.
class TempFile {
  public:
    explicit TempFile(std::string_view contents) {
        std::string path = temp_folder() + "/digit-splitter-test-XXXXXX";
        fd_ = mkostemp(path.data(), O_CLOEXEC);
        if (fd_ < 0) {
            ADD_FAILURE() << "mkostemp in " << temp_folder() << ": " << std::strerror(errno);
            return;
        }
        unlink(path.c_str());
        EXPECT_EQ(write(fd_, contents.data(), contents.size()),
                  static_cast<ssize_t>(contents.size()));
        lseek(fd_, 0, SEEK_SET);
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() { close(fd_); }
    int fd() const { return fd_; }
    // A path by which another process of this user opens this very file
    // while the test runs.
    std::string path() const {
        return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
    }
    off_t offset() const { return lseek(fd_, 0, SEEK_CUR); }
    std::string contents() const {
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = pread(fd_, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }

  private:
    int fd_ = -1;
};

// With a file as input, the next reader starts right after the number, also
// in a file of CRLF lines, whose CRs reading as text on Windows would drop.
TEST(FileInput, LeavesEverythingAfterTheNumberUnread) {
    struct {
        const char *input;
        const char *printed;
        off_t offset;
    } const rows[] = {
        {"1234\nmore lines\n", "1 2 3 4", 4},
        {"  \n -56 rest", "0 0 -5 -6", 7},
        {"99999999999x", "2147483 6 4 7", 11},
        {"7", "0 0 0 7", 1},
        // Lines ended as Windows ends them.
        {"1234\r\nsecond line\r\n", "1 2 3 4", 4},
        {"\r\n\r\n  42\r\n", "0 0 4 2", 8},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.input);
        TempFile file(row.input);
        Result r = run(Stream::descriptor(file.fd()), Stream::pipe());
        EXPECT_EQ(r.out, std::string("nr=") + row.printed);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(file.offset(), row.offset);
    }
}

// The program reads ahead in blocks and gives back what it read past the
// number: wherever the number ends against the blocks, after blank space, a
// long run of CRLF lines or a long run of digits, the next reader starts right
// after it. One test for each place the number ends, so that they run side by
// side.
class NumberEndingAt : public testing::TestWithParam<size_t> {};

TEST_P(NumberEndingAt, GivesBackWhatItReadAhead) {
    const size_t end = GetParam();
    std::string crlf(end - 4, '\n');
    for (size_t i = 0; i < crlf.size(); i += 2) {
        crlf[i] = '\r';
    }
    const struct {
        const char *name;
        std::string contents;
        const char *printed;
    } rows[] = {
        {"blank space first", std::string(end - 4, ' ') + "1234\nrest", "1 2 3 4"},
        {"CRLF lines first", crlf + "1234\r\nrest", "1 2 3 4"},
        {"all digits", std::string(end, '9') + "\nrest", "2147483 6 4 7"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TempFile file(row.contents);
        Result r = run(Stream::descriptor(file.fd()), Stream::pipe());
        EXPECT_EQ(r.out, std::string("nr=") + row.printed);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(file.offset(), static_cast<off_t>(end));
    }
}

// The stream's buffer is 8 KiB; stdio's and a pipe's blocks are 4 KiB.
INSTANTIATE_TEST_SUITE_P(FileInput, NumberEndingAt,
                         testing::Values(size_t{4095}, size_t{4096}, size_t{4097}, size_t{8191},
                                         size_t{8192}, size_t{8193}, size_t{16383}, size_t{16384},
                                         size_t{16385}),
                         [](const testing::TestParamInfo<size_t> &test) {
                             return "Byte" + std::to_string(test.param);
                         });

// The kernel's log is a character device that cannot seek back (EINVAL)
// and gives one record a read: the first record's first field, its
// priority, is the number, read as from a pipe.
TEST(DeviceInput, KernelLogIsReadAsItArrives) {
    if (windows_program()) {
        GTEST_SKIP() << "to a Windows program, only a file on disk is set back";
    }
    int log = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (log < 0) {
        GTEST_SKIP() << "/dev/kmsg cannot be read here: " << std::strerror(errno);
    }
    ASSERT_EQ(lseek(log, 0, SEEK_CUR), -1);
    ASSERT_EQ(errno, EINVAL) << "/dev/kmsg no longer refuses a seek as this test expects";
    // Each reader starts at the oldest record; this one's gives the number.
    char record[8192];
    ssize_t n = read(log, record, sizeof record);
    close(log);
    if (n <= 0) {
        GTEST_SKIP() << "the kernel's log holds no record to read: " << std::strerror(errno);
    }
    const int priority = std::atoi(record);
    log = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(log, 0) << "/dev/kmsg: " << std::strerror(errno);
    Result r = run(Stream::descriptor(log), Stream::pipe());
    close(log);
    EXPECT_EQ(r.out, "nr=" + std::to_string(priority / 1000) + " " +
                         std::to_string(priority / 100 % 10) + " " +
                         std::to_string(priority / 10 % 10) + " " + std::to_string(priority % 10));
    EXPECT_EQ(r.err, Writes{});
    EXPECT_EQ(r.status, 0);
}

#ifdef DIGIT_SPLITTER_LOCALES
// A block device is set back as a file is: a loop device of the test's own,
// over a file, which it gives up once closed. Making one takes root.
TEST(DeviceInput, BlockDeviceIsSetBack) {
    if (windows_program()) {
        GTEST_SKIP() << "to a Windows program, only a file on disk is set back";
    }
    TempFile file("1234\nrest\n" + std::string(4096, '\0'));
    int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        GTEST_SKIP() << "no loop device can be made here: /dev/loop-control: "
                     << std::strerror(errno);
    }
    loop_config config{};
    config.fd = static_cast<__u32>(file.fd());
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR | LO_FLAGS_READ_ONLY;
    int device = -1;
    std::string failure;
    // Another may take the free device first; then the next is tried.
    for (int attempt = 0; attempt < 10 && device < 0; attempt++) {
        const int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            failure = std::string("LOOP_CTL_GET_FREE: ") + std::strerror(errno);
            break;
        }
        const std::string path = "/dev/loop" + std::to_string(number);
        device = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (device < 0) {
            failure = path + ": " + std::strerror(errno);
            break;
        }
        if (ioctl(device, LOOP_CONFIGURE, &config) != 0) {
            failure = path + ": LOOP_CONFIGURE: " + std::strerror(errno);
            close(device);
            device = -1;
            if (errno != EBUSY) {
                break;
            }
        }
    }
    close(control);
    if (device < 0) {
        GTEST_SKIP() << "no loop device can be made here: " << failure;
    }
    Result r = run(Stream::descriptor(device), Stream::pipe());
    EXPECT_EQ(r.out, "nr=1 2 3 4");
    EXPECT_EQ(r.err, Writes{});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lseek(device, 0, SEEK_CUR), 4);
    close(device);
}

// German as Debian's locales define it, made by localedef into the build
// folder as the tests are built: its numbers group their digits by threes with "." and use
// "," for the fraction, so a program that read or wrote numbers by the
// caller's locale would take "1.234" as 1234, or print 12345678 as
// "12.345 6 7 8".
class GroupingLocale : public testing::Test {
  protected:
    void SetUp() override {
        // The locale must take, or the test could not fail.
        setenv("LOCPATH", DIGIT_SPLITTER_LOCALES, 1);
#ifdef __SANITIZE_ADDRESS__
        // The C library keeps the copy of LOCPATH it splits, and never frees it.
        __lsan::ScopedDisabler keeps_locpath;
#endif
        locale_t made = newlocale(LC_ALL_MASK, name, nullptr);
        ASSERT_NE(made, nullptr) << "the locale made in " DIGIT_SPLITTER_LOCALES " does not load";
        EXPECT_STREQ(nl_langinfo_l(THOUSEP, made), ".");
        freelocale(made);
    }

    void TearDown() override {
        unsetenv("LC_ALL");
        unsetenv("LOCPATH");
    }

    static constexpr const char *name = "de_DE.UTF-8";
};

TEST_F(GroupingLocale, ReadsAndWritesAsUnderC) {
    const struct {
        const char *input;
        const char *printed;
    } rows[] = {
        {"1.234\n", "0 0 0 1"},
        {"1,234\n", "0 0 0 1"},
        {"12,9\n", "0 0 1 2"},
        {"12345678\n", "12345 6 7 8"},
        {"-2147483648\n", "-2147483 -6 -4 -8"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.input);
        for (const char *locale : {name, "C"}) {
            SCOPED_TRACE(locale);
            setenv("LC_ALL", locale, 1);
            Result r = run(row.input);
            EXPECT_EQ(r.out, std::string("nr=") + row.printed);
            EXPECT_EQ(r.err, Writes{});
            EXPECT_EQ(r.status, 0);
        }
    }
}
#endif

// Peak memory of the program once it has taken `digits` and waits for more.
long peak_rss_after(const std::string &digits) {
    Process p(Stream::pipe(), Stream::pipe());
    p.write_input(digits);
    p.wait_until_input_taken();
    long peak = p.peak_rss_kib();
    Result r = p.finish("\n");
    EXPECT_EQ(r.status, 0);
    return peak;
}

// A number of a million digits is read in one pass, without keeping it.
TEST(LongInput, MillionDigitsSaturate) {
    const std::string digits(1'000'000, '9');
    EXPECT_EQ(run(digits + "\n").out, "nr=2147483 6 4 7");
    EXPECT_EQ(run("-" + digits + "\n").out, "nr=-2147483 -6 -4 -8");
}

TEST(LongInput, MemoryDoesNotGrowWithTheDigits) {
    if (command().size() > 1) {
        GTEST_SKIP() << "under " << command().front() << " the memory measured would be its own";
    }
    long few = peak_rss_after("1234");
    long many = peak_rss_after(std::string(1'000'000, '1'));
    // Holding the digits would take a megabyte more; allow a little noise.
    EXPECT_LT(many - few, 256) << "peak " << few << " KiB for 4 digits, " << many
                               << " KiB for a million";
}

// The line the program writes for a failed read or write: with the reason
// for `error` as the C library words it or, from a Windows program, with the
// reason Windows' C runtime gives, `windows_reason`.
std::string error_line(const char *what, int error, const char *windows_reason = nullptr) {
    if (windows_program()) {
        return std::string("digit-splitter: ") + what + " error: " + windows_reason + "\r\n";
    }
    return std::string("digit-splitter: ") + what + " error: " + std::strerror(error) + "\n";
}

// wine opens files of its own as it starts a program, and the first of them
// takes the number of a standard stream that was closed.
constexpr const char *wine_reuses_closed_streams =
    "under wine, a closed standard stream is one that wine opened for itself";

int open_or_fail(const char *path, int flags) {
    int fd = open(path, flags | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    return fd;
}

// A prompt that cannot be written ends the run at once: nobody will answer a
// prompt nobody saw, so the program must not wait for its input, which here
// stays open and silent.
TEST(IoErrors, FailedPromptEndsTheRunWithoutReading) {
    struct {
        const char *name;
        Stream output;
        int error;
        const char *windows_reason; // none where wine cannot show it
    } const rows[] = {
        {"full device", Stream::descriptor(open_or_fail("/dev/full", O_WRONLY)), ENOSPC,
         "No space left on device"},
        {"closed output", Stream::closed(), EBADF, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (windows_program() && row.windows_reason == nullptr) {
            std::cout << "[ LEFT OUT ] " << row.name << ": " << wine_reuses_closed_streams << '\n';
            continue;
        }
        Process p(Stream::pipe(), row.output);
        if (row.output.kind == Stream::Kind::descriptor) {
            close(row.output.fd);
        }
        EXPECT_TRUE(p.exited_within(std::chrono::seconds(30))) << "still waiting for input";
        Result r = p.finish();
        EXPECT_EQ(r.err, Writes{error_line("write", row.error, row.windows_reason)});
        EXPECT_EQ(r.status, 1);
    }
}

// Ignores a signal in the test process, and so in the programs it starts,
// for as long as it lives.
class IgnoredSignal {
  public:
    explicit IgnoredSignal(int signal) : signal_(signal), previous_(std::signal(signal, SIG_IGN)) {}
    IgnoredSignal(const IgnoredSignal &) = delete;
    IgnoredSignal &operator=(const IgnoredSignal &) = delete;
    ~IgnoredSignal() { std::signal(signal_, previous_); }

  private:
    int signal_;
    void (*previous_)(int);
};

// Output to a pipe whose reader has gone, the prompt's or, with the reader
// gone after the prompt, the result's: the program is ended by SIGPIPE, as it
// ends other programs, with no line on standard error; where SIGPIPE is
// ignored or blocked, the write fails instead, and that is reported. Windows
// has no SIGPIPE: there the write fails, and wine words the reason as for an
// invalid argument.
TEST(IoErrors, OutputPipeWithoutReader) {
    const std::string broken_pipe = error_line("write", EPIPE, "Invalid argument");
    const struct {
        const char *name;
        Sigpipe sigpipe;
        bool after_prompt;
        Writes err;
        int status;
    } rows[] = {
        {"prompt, SIGPIPE at its default", Sigpipe::default_action, false, {}, 128 + SIGPIPE},
        {"result, SIGPIPE at its default", Sigpipe::default_action, true, {}, 128 + SIGPIPE},
        {"prompt, SIGPIPE ignored", Sigpipe::ignored, false, {broken_pipe}, 1},
        {"result, SIGPIPE ignored", Sigpipe::ignored, true, {broken_pipe}, 1},
        {"prompt, SIGPIPE blocked", Sigpipe::blocked, false, {broken_pipe}, 1},
        {"result, SIGPIPE blocked", Sigpipe::blocked, true, {broken_pipe}, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (windows_program() && row.sigpipe != Sigpipe::default_action) {
            continue; // the program sees no signal, whatever wine was given
        }
        // The reader is gone before the start, or once the prompt has come.
        int fds[2] = {-1, -1};
        if (!row.after_prompt) {
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
            close(fds[0]);
        }
        Process p(Stream::pipe(), row.after_prompt ? Stream::pipe() : Stream::descriptor(fds[1]),
                  Stream::pipe(), {}, row.sigpipe);
        if (row.after_prompt) {
            EXPECT_EQ(p.read_output(3), "nr=");
            p.close_output();
        } else {
            close(fds[1]);
        }
        Result r = p.finish("1234\n");
        if (windows_program()) {
            EXPECT_EQ(r.err, Writes{broken_pipe});
            EXPECT_EQ(r.status, 1);
        } else {
            EXPECT_EQ(r.err, row.err);
            EXPECT_EQ(r.status, row.status);
        }
    }
}

// The prompt goes out and only the result fails: a file-size limit of three
// bytes takes "nr=" and refuses what follows.
TEST(IoErrors, FailedResult) {
    if (windows_program()) {
        GTEST_SKIP() << "under wine, the limit binds wine's own server too, which fails with it";
    }
    IgnoredSignal no_file_size_signal(SIGXFSZ);
    TempFile output("");
    Process p(Stream::pipe(), Stream::descriptor(output.fd()));
    p.limit_file_size(3);
    Result r = p.finish("1234\n");
    EXPECT_EQ(output.contents(), "nr=");
    EXPECT_EQ(r.err, Writes{error_line("write", EFBIG)});
    EXPECT_EQ(r.status, 1);
}

TEST(IoErrors, DirectoryAsInput) {
    int directory = open_or_fail("/", O_RDONLY | O_DIRECTORY);
    Result r = run(Stream::descriptor(directory), Stream::pipe());
    close(directory);
    EXPECT_EQ(r.out, "nr=");
    EXPECT_EQ(r.err, Writes{error_line("read", EISDIR, "Invalid argument")});
    EXPECT_EQ(r.status, 1);
}

// Input that has nothing yet and may not be waited for: a read fails at
// once rather than waiting, with EAGAIN.
TEST(IoErrors, NonBlockingInput) {
    if (windows_program()) {
        GTEST_SKIP() << "under wine, a read of a non-blocking pipe waits";
    }
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    Result r = run(Stream::descriptor(fds[0]), Stream::pipe());
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(r.out, "nr=");
    EXPECT_EQ(r.err, Writes{error_line("read", EAGAIN)});
    EXPECT_EQ(r.status, 1);
}

TEST(IoErrors, ClosedInput) {
    if (windows_program()) {
        GTEST_SKIP() << wine_reuses_closed_streams;
    }
    Result r = run(Stream::closed(), Stream::pipe());
    EXPECT_EQ(r.out, "nr=");
    EXPECT_EQ(r.err, Writes{error_line("read", EBADF)});
    EXPECT_EQ(r.status, 1);
}

#ifdef DIGIT_SPLITTER_STRACE
// strace's fault injection makes the program's own system calls fail as the
// kernel would; the program is linked statically, so no library put in front
// of the C library's could reach them.

// strace with `options`, logging to `log` every byte in hex.
std::vector<std::string> strace(const TempFile &log, std::vector<std::string> options) {
    std::vector<std::string> command = {
        DIGIT_SPLITTER_STRACE, "-qq", "-xx", "-s", "4096", "-o", log.path()};
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

// Under a checker or an emulator, strace would count its calls too.
class FailingCalls : public testing::Test {
  protected:
    void SetUp() override {
        if (command().size() > 1) {
            GTEST_SKIP() << "strace would count the calls of " << command().front() << " too";
        }
    }
};

// The bytes each write to standard error offered, from strace's log of them.
Writes offered_to_standard_error(const std::string &log) {
    const std::string start = "write(2, \"";
    Writes writes;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, start.size(), start) != 0) {
            continue;
        }
        std::string bytes;
        for (size_t at = start.size(); line.compare(at, 2, "\\x") == 0; at += 4) {
            bytes += static_cast<char>(std::stoi(line.substr(at + 2, 2), nullptr, 16));
        }
        writes.push_back(bytes);
    }
    return writes;
}

// With standard output and standard error both failing, the error line is
// tried once, not again at exit; after a partial write only the rest of it
// is tried, never its start again. The second write is the error line's
// first, after the prompt's.
TEST_F(FailingCalls, ErrorLineIsTriedOnce) {
    const std::string line = error_line("write", ENOSPC);
    const struct {
        const char *name;
        std::vector<std::string> options;
        Writes offered;
    } rows[] = {
        {"both full", {"-e", "trace=write"}, {line}},
        {"a partial write, then full",
         {"-e", "trace=write", "-e", "inject=write:retval=10:when=2"},
         {line, line.substr(10)}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TempFile log("");
        int out = open_or_fail("/dev/full", O_WRONLY);
        int err = open_or_fail("/dev/full", O_WRONLY);
        Process p(Stream::pipe(), Stream::descriptor(out), Stream::descriptor(err),
                  strace(log, row.options));
        close(out);
        close(err);
        Result r = p.finish("1234\n");
        EXPECT_EQ(offered_to_standard_error(log.contents()), row.offered);
        EXPECT_EQ(r.status, 1);
    }
}

// The program asks where its input is (the first lseek) and sets it back to
// just after the number (the second). Only a regular file loses the rest of
// its input when a seek fails, whatever the reason, so only there is it a
// failed read; anything else, a pipe here, whose seek fails with ESPIPE or
// as a device's may with EINVAL, is read as it arrives.
TEST_F(FailingCalls, SeekBackOnTheInput) {
    const struct {
        const char *inject;
        bool from_file;
        const char *out;
        Writes err;
        int status;
    } rows[] = {
        {"inject=lseek:error=EIO:when=1", true, "nr=", {error_line("read", EIO)}, 1},
        {"inject=lseek:error=EIO:when=2", true, "nr=", {error_line("read", EIO)}, 1},
        {"inject=lseek:error=EOVERFLOW:when=2", true, "nr=", {error_line("read", EOVERFLOW)}, 1},
        {"inject=lseek:error=ESPIPE:when=1", true, "nr=", {error_line("read", ESPIPE)}, 1},
        {"inject=lseek:error=EINVAL:when=1", true, "nr=", {error_line("read", EINVAL)}, 1},
        {"inject=lseek:error=ESPIPE:when=1", false, "nr=1 2 3 4", {}, 0},
        {"inject=lseek:error=EINVAL:when=1", false, "nr=1 2 3 4", {}, 0},
        {"inject=lseek:error=EIO:when=1", false, "nr=1 2 3 4", {}, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.inject) + (row.from_file ? ", from a file" : ", from a pipe"));
        TempFile log("");
        const std::string input = "1234 rest\n";
        TempFile file(input);
        Process p(row.from_file ? Stream::descriptor(file.fd()) : Stream::pipe(), Stream::pipe(),
                  Stream::pipe(), strace(log, {"-e", "trace=lseek", "-e", row.inject}));
        Result r = p.finish(row.from_file ? "" : input);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.status, row.status);
    }
}
#endif

} // namespace
} // namespace digit_splitter_test

// digit-splitter: asks for a whole number and prints the number divided by
// 1000, then its hundreds, tens and units digits ("1234" gives "1 2 3 4").
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace std;

int main() {
    int a, b, c, d, nr = 0; // nr stays 0 when the input ends before a number

    // Reports a failed console read or write with the system's reason and
    // gives the exit status for it. The reason is taken as the failing call
    // left it, so call this right after the failed operation. The line is
    // composed first and written whole, as one write, so that it cannot mix
    // with the reports of other programs sharing the same standard error.
    // It goes through C's standard error, which keeps no buffer: a write that
    // fails leaves nothing behind to be written again at exit, and after a
    // partial write only the rest is tried.
    const auto fail = [](const char *what) {
        const int reason = errno;
        fputs((string("digit-splitter: ") + what + " error: " + strerror(reason) + '\n').c_str(),
              stderr);
        return 1;
    };

    // The standard streams read and write through buffers of their own
    // rather than a character at a time through C stdio, which makes a long
    // number many times faster to read.
    ios_base::sync_with_stdio(false);
#ifdef _WIN32
    // Windows' C runtime opens standard input in text mode, which drops the
    // CR of every CRLF from what is read while a seek still counts it, so the
    // input would be set back to the wrong byte of a file. The number is read
    // from the bytes as they are; CR is blank space to it either way.
    _setmode(_fileno(stdin), _O_BINARY);
#endif

    // Flushing here, rather than through the tie to cin, is what lets a
    // failed prompt be reported with the reason of the failed write.
    cout << "nr=" << flush;
    if (!cout) {
        return fail("write");
    }

    // A number that does not parse leaves 0 and one out of range leaves the
    // nearest limit; neither is an error. A read that fails makes cin's
    // buffer throw, which the extraction catches and turns into badbit,
    // leaving errno as the failed read set it.
    cin >> nr;
    if (cin.bad()) {
        return fail("read");
    }
    // The buffer has read ahead of the number. It is set back to just after
    // the number, so that the next reader starts there. Only a regular file
    // loses the rest of the input when it cannot be set back, so only there
    // is a failed seek a failed read; a pipe or a terminal cannot take back
    // what was read (ESPIPE), nor can a device such as the kernel's log
    // (EINVAL), and their input is read as it arrives, as the number was.
    // Whether the input is a regular file is asked before the seek, whose
    // reason the report gives.
#ifdef _WIN32
    // Windows' C runtime never answers ESPIPE: a pipe's or a console's seek
    // fails with EINVAL, which a file's can give too, or, as its manual has
    // it, gives an undefined result. So there only a file on disk is set back.
    struct _stat64 status;
    const bool regular_file =
        _fstat64(_fileno(stdin), &status) != 0 || (status.st_mode & _S_IFMT) == _S_IFREG;
    const bool set_back = regular_file;
#else
    struct stat status;
    const bool regular_file = fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode);
    const bool set_back = true;
#endif
    if (set_back) {
        streambuf &input = *cin.rdbuf();
        streampos after_number = input.pubseekoff(0, ios_base::cur, ios_base::in);
        if (after_number != streampos(-1)) {
            after_number = input.pubseekpos(after_number, ios_base::in);
        }
        if (after_number == streampos(-1) && regular_file) {
            return fail("read");
        }
    }

    // Division truncates toward zero and remainders take the sign of nr, so
    // for a negative number every nonzero part is negative.
    a = nr / 1000;
    b = nr / 100 - (nr / 1000) * 10;
    c = (nr % 100) / 10;
    d = nr % 10;

    cout << a << " " << b << " " << c << " " << d << flush;
    if (!cout) {
        return fail("write");
    }
    return 0;
}

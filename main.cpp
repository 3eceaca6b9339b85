// digit-splitter: asks for a whole number and prints the number divided by
// 1000, then its hundreds, tens and units digits ("1234" gives "1 2 3 4").
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

using namespace std;

int main() {
    int a, b, c, d, nr = 0; // nr stays 0 when the input ends before a number

    // Reports a failed console read or write with the system's reason and
    // gives the exit status for it. The reason is taken as the failing call
    // left it, so call this right after the failed operation. The line is
    // composed first and written whole, as one write, so that it cannot mix
    // with the reports of other programs sharing the same standard error.
    const auto fail = [](const char *what) {
        const int reason = errno;
        cerr << string("digit-splitter: ") + what + " error: " + strerror(reason) + '\n';
        return 1;
    };

    // Flushing here, rather than through the tie to cin, is what lets a
    // failed prompt be reported with the reason of the failed write.
    cout << "nr=" << flush;
    if (!cout) {
        return fail("write");
    }

    // A number that does not parse leaves 0 and one out of range leaves the
    // nearest limit; neither is an error. The C++ stream state cannot tell a
    // failed read from the end of input, but stdin's error indicator can: cin
    // stays synchronised with C stdio (the default, never turned off here),
    // so every character it takes is read through stdin, and a read that
    // fails sets stdin's indicator. Unsynchronised, cin would read through
    // buffers of its own and leave stdin's untouched.
    cin >> nr;
    if (ferror(stdin)) {
        return fail("read");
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

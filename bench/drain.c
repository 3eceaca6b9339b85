/* The floor of reading long input: reads standard input to its end in
 * 64 KiB blocks and does nothing with it. */
#include <unistd.h>

int main(void) {
    static char block[65536];
    ssize_t n;
    while ((n = read(STDIN_FILENO, block, sizeof block)) > 0) {
    }
    return n < 0;
}

/* The floor: what any program doing this job must at least cost. It writes
 * the prompt, reads the input and writes a fixed result with the raw system
 * calls, statically linked. */
#include <unistd.h>

int main(void) {
    char input[64];
    static const char prompt[] = "nr=";
    static const char result[] = "1 2 3 4";
    if (write(STDOUT_FILENO, prompt, sizeof prompt - 1) < 0 ||
        read(STDIN_FILENO, input, sizeof input) < 0 ||
        write(STDOUT_FILENO, result, sizeof result - 1) < 0) {
        return 1;
    }
    return 0;
}

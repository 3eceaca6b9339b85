/* The reference peer: the same job done the usual way in C, with stdio,
 * dynamically linked. */
#include <stdio.h>

int main(void) {
    int nr = 0;
    printf("nr=");
    fflush(stdout);
    if (scanf("%d", &nr) != 1) {
        nr = 0;
    }
    printf("%d %d %d %d", nr / 1000, nr / 100 % 10, nr / 10 % 10, nr % 10);
    return 0;
}

// A program for the tests of the hardening checks, checks/check-hardening and
// checks/check-pe-hardening, built hardened and then wrong in one way at a
// time: main and the function it calls both have
// arrays on the stack, which the stack protector guards, but main is left
// unguarded when UNGUARDED_MAIN is defined. With DELAY_LOADED defined it also
// calls a function of a DLL that Windows does not have, loaded on the first
// call; the program is never run.
#include <cstdio>
#include <cstring>

namespace {

__attribute__((noinline)) void show(const char *text) {
    char copy[64];
    std::strncpy(copy, text, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    std::puts(copy);
}

} // namespace

#ifdef DELAY_LOADED
extern "C" int delayed_function();
#endif

#ifdef UNGUARDED_MAIN
__attribute__((no_stack_protector))
#endif
int main(int argc, char **argv) {
    char line[64];
    std::snprintf(line, sizeof line, "%d %s", argc, argv[0]);
    show(line);
#ifdef DELAY_LOADED
    return delayed_function();
#else
    return 0;
#endif
}

/* Usage: peak RUNS INPUT PROGRAM...
 *
 * The exact peak memory of each PROGRAM: its own high-water mark of resident
 * memory (VmHWM), read when it exits, with INPUT as standard input and
 * standard output thrown away; and the page faults it took, minor and major.
 * The program is stopped at its exit with ptrace, so the figures are the
 * program's alone, not those of the process before it started the program,
 * which GNU time's %M and %R count too. Runs each program RUNS times, taking
 * turns, and prints one line per program: the median peak in KiB and the
 * median number of page faults. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

_Noreturn static void fail(const char *what, const char *program) {
    fprintf(stderr, "peak: %s: %s\n", program, what);
    exit(1);
}

/* VmHWM of the stopped process `pid`, in KiB. */
static long high_water_mark(pid_t pid, const char *program) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *status = fopen(path, "r");
    if (status == NULL) {
        fail("cannot read its status", program);
    }
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, status) != NULL) {
        if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) {
            break;
        }
    }
    fclose(status);
    if (kib < 0) {
        fail("no VmHWM in its status", program);
    }
    return kib;
}

/* The page faults, minor and major, that the stopped process `pid` took. */
static long page_faults(pid_t pid, const char *program) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE *stat = fopen(path, "r");
    char line[1024];
    if (stat == NULL || fgets(line, sizeof line, stat) == NULL) {
        fail("cannot read its stat", program);
    }
    fclose(stat);
    /* The fields after the name, which is in parentheses and may hold any
     * byte: the state, then 6 numbers, then minflt, cminflt and majflt. */
    const char *after_name = strrchr(line, ')');
    long minor, major;
    if (after_name == NULL ||
        sscanf(after_name, ") %*c %*d %*d %*d %*d %*d %*u %ld %*u %ld", &minor, &major) != 2) {
        fail("no page faults in its stat", program);
    }
    return minor + major;
}

/* One run of `program`; returns its peak memory in KiB and its page faults
 * in `faults`. */
static long run_once(const char *program, const char *input, long *faults) {
    pid_t pid = fork();
    if (pid < 0) {
        fail("cannot fork", program);
    }
    if (pid == 0) {
        int in = open(input, O_RDONLY);
        int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) {
            _exit(126);
        }
        execl(program, program, (char *)NULL);
        _exit(127);
    }
    int status;
    /* Stopped at the exec; from there on, stopped again at the exit. */
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)PTRACE_O_TRACEEXIT) != 0 ||
        ptrace(PTRACE_CONT, pid, NULL, NULL) != 0) {
        fail("did not start", program);
    }
    long kib = -1;
    for (;;) {
        if (waitpid(pid, &status, 0) != pid) {
            fail("cannot be waited for", program);
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            break;
        }
        int signal = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            kib = high_water_mark(pid, program);
            *faults = page_faults(pid, program);
        } else if (WIFSTOPPED(status)) {
            signal = WSTOPSIG(status); /* passed on, as if nobody had stopped it */
        }
        ptrace(PTRACE_CONT, pid, NULL, (void *)(long)signal);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || kib < 0) {
        fail("did not run cleanly", program);
    }
    return kib;
}

static int by_value(const void *a, const void *b) {
    long x = *(const long *)a, y = *(const long *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc < 4 || atoi(argv[1]) <= 0) {
        fprintf(stderr, "usage: peak RUNS INPUT PROGRAM...\n");
        return 2;
    }
    size_t runs = (size_t)atoi(argv[1]);
    size_t programs = (size_t)argc - 3;
    long *figures = malloc(sizeof *figures * runs * programs);
    long *faults = malloc(sizeof *faults * runs * programs);
    if (figures == NULL || faults == NULL) {
        fail("out of memory", argv[0]);
    }
    for (size_t run = 0; run < runs; run++) {
        for (size_t p = 0; p < programs; p++) {
            figures[p * runs + run] = run_once(argv[3 + p], argv[2], &faults[p * runs + run]);
        }
    }
    for (size_t p = 0; p < programs; p++) {
        qsort(figures + p * runs, runs, sizeof *figures, by_value);
        qsort(faults + p * runs, runs, sizeof *faults, by_value);
        printf("%ld %ld\n", figures[p * runs + runs / 2], faults[p * runs + runs / 2]);
    }
    free(figures);
    free(faults);
    return 0;
}

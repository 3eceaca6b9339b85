/* Usage: interleave [--evict] RUNS INPUT PROGRAM...
 *
 * Runs every PROGRAM RUNS times, taking turns so that all of them see the
 * same machine, each with INPUT as standard input and standard output thrown
 * away, after a few warm-up rounds. With --evict, each program's file is
 * dropped from the page cache before each run, so that every run reads it
 * anew. Prints one line per program: its median wall time from start to
 * exit, in microseconds. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { warm_up_rounds = 10 };

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

/* Drops the pages of `program`'s file from the page cache. */
static void evict(const char *program) {
    int fd = open(program, O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? -1 : posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (error != 0) {
        fprintf(stderr, "interleave: cannot evict %s\n", program);
        exit(1);
    }
    close(fd);
}

/* One run of `program`; returns its wall time in microseconds. */
static double run_once(const char *program, const char *input) {
    int in = open(input, O_RDONLY | O_CLOEXEC);
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0) {
        perror("open");
        exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    char *argv[] = {(char *)program, NULL};

    double start = now_us();
    pid_t pid;
    int status;
    if (posix_spawn(&pid, program, &actions, NULL, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "interleave: %s did not run cleanly\n", program);
        exit(1);
    }
    double elapsed = now_us() - start;

    posix_spawn_file_actions_destroy(&actions);
    close(in);
    close(out);
    return elapsed;
}

static int by_value(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    int evicting = argc > 1 && strcmp(argv[1], "--evict") == 0;
    argc -= evicting;
    argv += evicting;
    if (argc < 4 || atoi(argv[1]) < 1) {
        fprintf(stderr, "usage: interleave [--evict] RUNS INPUT PROGRAM...\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    const char *input = argv[2];
    int programs = argc - 3;
    double *times = malloc(sizeof *times * (size_t)runs * (size_t)programs);
    if (!times) {
        perror("malloc");
        return 1;
    }
    for (int round = -warm_up_rounds; round < runs; ++round) {
        for (int p = 0; p < programs; ++p) {
            if (evicting) {
                evict(argv[3 + p]);
            }
            double t = run_once(argv[3 + p], input);
            if (round >= 0) {
                times[p * runs + round] = t;
            }
        }
    }
    for (int p = 0; p < programs; ++p) {
        double *mine = times + p * runs;
        qsort(mine, (size_t)runs, sizeof *mine, by_value);
        double median = runs % 2 ? mine[runs / 2] : (mine[runs / 2 - 1] + mine[runs / 2]) / 2;
        printf("%.1f\n", median);
    }
    free(times);
    return 0;
}

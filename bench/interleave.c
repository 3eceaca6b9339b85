/* Usage: interleave [--evict | --pipe] RUNS INPUT PROGRAM...
 *
 * Runs every PROGRAM RUNS times, taking turns so that all of them see the
 * same machine, each with INPUT as standard input and standard output thrown
 * away, after a few warm-up rounds. With --evict, each program's file is
 * dropped from the page cache before each run, so that every run reads it
 * anew. With --pipe, INPUT comes through a pipe, written in 64 KiB blocks by
 * a process of its own. Prints one line per program: its median wall time
 * from start to exit, in microseconds. */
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

/* Starts a process that writes the file `input` into a pipe and ends;
 * returns the pipe's read end, and the process in `feeder`. */
static int feed(const char *input, pid_t *feeder) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0 || (*feeder = fork()) < 0) {
        perror("interleave: pipe");
        exit(1);
    }
    if (*feeder == 0) {
        static char block[65536];
        close(fds[0]);
        int file = open(input, O_RDONLY);
        ssize_t n;
        while (file >= 0 && (n = read(file, block, sizeof block)) > 0) {
            for (ssize_t done = 0; done < n;) {
                ssize_t written = write(fds[1], block + done, (size_t)(n - done));
                if (written < 0) {
                    _exit(0); /* the program stopped reading */
                }
                done += written;
            }
        }
        _exit(file < 0);
    }
    close(fds[1]);
    return fds[0];
}

/* One run of `program`; returns its wall time in microseconds. */
static double run_once(const char *program, const char *input, int piping) {
    double start = now_us();
    pid_t feeder = -1;
    int in = piping ? feed(input, &feeder) : open(input, O_RDONLY | O_CLOEXEC);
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
    if (feeder > 0 && (waitpid(feeder, &status, 0) != feeder || status != 0)) {
        fprintf(stderr, "interleave: the input could not be fed to %s\n", program);
        exit(1);
    }
    return elapsed;
}

static int by_value(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    int evicting = argc > 1 && strcmp(argv[1], "--evict") == 0;
    int piping = argc > 1 && strcmp(argv[1], "--pipe") == 0;
    argc -= evicting + piping;
    argv += evicting + piping;
    if (argc < 4 || atoi(argv[1]) < 1) {
        fprintf(stderr, "usage: interleave [--evict | --pipe] RUNS INPUT PROGRAM...\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    /* Long runs need fewer rounds to warm up. */
    int warm_up = runs < warm_up_rounds ? 1 : warm_up_rounds;
    const char *input = argv[2];
    int programs = argc - 3;
    double *times = malloc(sizeof *times * (size_t)runs * (size_t)programs);
    if (!times) {
        perror("malloc");
        return 1;
    }
    for (int round = -warm_up; round < runs; ++round) {
        for (int p = 0; p < programs; ++p) {
            if (evicting) {
                evict(argv[3 + p]);
            }
            double t = run_once(argv[3 + p], input, piping);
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

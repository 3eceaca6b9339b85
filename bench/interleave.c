/* Usage: interleave [--evict | --pipe] [--samples FILE] RUNS INPUT PROGRAM [+ FILE]...
 *
 * Runs every PROGRAM RUNS times, taking turns so that all of them see the
 * same machine, each with INPUT as standard input and standard output thrown
 * away, after a few warm-up rounds. Prints one line per program: its median
 * wall time from start to exit, in microseconds.
 *
 * --evict   drops each program's files from the page cache before each of
 *           its runs, so that every run reads them anew: the program's own
 *           and each FILE given after it with "+" (a dynamic program's
 *           shared libraries, say).
 * --pipe    feeds INPUT through a pipe, written in 64 KiB blocks by a
 *           process of its own.
 * --samples writes every timed run to FILE, one line each: the program's
 *           place among the PROGRAMs, from 0, and its wall time. */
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

/* One program to time, and the files to evict with it. */
struct program {
    const char *path;
    const char **files; /* path first */
    int file_count;
};

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

/* Drops the pages of the file `path` from the page cache. */
static void evict(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? -1 : posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (error != 0) {
        fprintf(stderr, "interleave: cannot evict %s\n", path);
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

static void usage(void) {
    fprintf(stderr, "usage: interleave [--evict | --pipe] [--samples FILE] RUNS INPUT "
                    "PROGRAM [+ FILE]...\n");
    exit(2);
}

int main(int argc, char **argv) {
    int evicting = 0, piping = 0, at = 1;
    const char *samples_path = NULL;
    for (; at < argc && strncmp(argv[at], "--", 2) == 0; ++at) {
        if (strcmp(argv[at], "--evict") == 0) {
            evicting = 1;
        } else if (strcmp(argv[at], "--pipe") == 0) {
            piping = 1;
        } else if (strcmp(argv[at], "--samples") == 0 && at + 1 < argc) {
            samples_path = argv[++at];
        } else {
            usage();
        }
    }
    if (argc - at < 3 || atoi(argv[at]) < 1 || strcmp(argv[at + 2], "+") == 0) {
        usage();
    }
    int runs = atoi(argv[at]);
    const char *input = argv[at + 1];

    struct program *programs = calloc((size_t)argc, sizeof *programs);
    int count = 0;
    for (int i = at + 2; i < argc; ++i) {
        if (strcmp(argv[i], "+") == 0) {
            if (++i == argc) {
                usage();
            }
        } else {
            programs[count++] = (struct program){argv[i], (const char **)argv + i, 0};
        }
        programs[count - 1].file_count++;
    }

    double *times = malloc(sizeof *times * (size_t)runs * (size_t)count);
    FILE *samples = samples_path ? fopen(samples_path, "w") : NULL;
    if (!programs || !times || (samples_path && !samples)) {
        perror("interleave");
        return 1;
    }
    /* Long runs need fewer rounds to warm up. */
    int warm_up = runs < warm_up_rounds ? 1 : warm_up_rounds;
    for (int round = -warm_up; round < runs; ++round) {
        for (int p = 0; p < count; ++p) {
            if (evicting) {
                /* The program's own file, then each "+ FILE" after it. */
                for (int f = 0; f < programs[p].file_count; ++f) {
                    evict(programs[p].files[f == 0 ? 0 : 2 * f]);
                }
            }
            double t = run_once(programs[p].path, input, piping);
            if (round >= 0) {
                times[p * runs + round] = t;
                if (samples) {
                    fprintf(samples, "%d %.1f\n", p, t);
                }
            }
        }
    }
    if (samples && fclose(samples) != 0) {
        perror("interleave: samples");
        return 1;
    }
    for (int p = 0; p < count; ++p) {
        double *mine = times + p * runs;
        qsort(mine, (size_t)runs, sizeof *mine, by_value);
        double median = runs % 2 ? mine[runs / 2] : (mine[runs / 2 - 1] + mine[runs / 2]) / 2;
        printf("%.1f\n", median);
    }
    free(times);
    free(programs);
    return 0;
}

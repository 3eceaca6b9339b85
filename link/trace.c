/* Usage: trace ADDRESSES PROGRAM [ARGUMENT...]
 *
 * Runs PROGRAM natively, one instruction at a time (ptrace's single step),
 * from its first instruction after the exec to its exit, with this process's
 * standard input, output and error. Then writes to the file ADDRESSES every
 * address it executed, once each, sorted, in decimal, one a line, as the
 * program's symbols give them: less the
 * load bias, where the kernel placed a position-independent program
 * elsewhere. Addresses outside the program (the vDSO's, a shared library's)
 * are printed as well, with the same bias; they match none of its symbols.
 * Exits with the program's status, or 128 and the signal that ended it.
 *
 * x86-64 Linux only. Address-space randomisation is turned off for the
 * program, so that two runs take the same paths wherever addresses matter. */
#define _GNU_SOURCE
#include <elf.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(__x86_64__)
#error "trace reads x86-64 registers"
#endif

_Noreturn static void fail(const char *what) {
    fprintf(stderr, "trace: %s: %s\n", what, strerror(errno));
    exit(125);
}

/* The entry point the program's ELF header names. */
static uint64_t header_entry(const char *program) {
    FILE *file = fopen(program, "rb");
    Elf64_Ehdr header;
    if (file == NULL || fread(&header, sizeof header, 1, file) != 1 ||
        memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        errno = errno ? errno : ENOEXEC;
        fail(program);
    }
    fclose(file);
    return header.e_entry;
}

/* The entry point the kernel gave the stopped process `pid`. */
static uint64_t loaded_entry(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/auxv", (int)pid);
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        fail(path);
    }
    Elf64_auxv_t entry;
    while (fread(&entry, sizeof entry, 1, file) == 1 && entry.a_type != AT_NULL) {
        if (entry.a_type == AT_ENTRY) {
            fclose(file);
            return entry.a_un.a_val;
        }
    }
    errno = ENOENT;
    fail("no AT_ENTRY in the program's auxiliary vector");
}

static int by_value(const void *a, const void *b) {
    uint64_t x = *(const uint64_t *)a, y = *(const uint64_t *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: trace ADDRESSES PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        if (personality(ADDR_NO_RANDOMIZE) == -1 || ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) {
            _exit(126);
        }
        execv(argv[2], argv + 2);
        _exit(127);
    }

    int status;
    /* Stopped just after the exec, at the program's first instruction. */
    if (waitpid(pid, &status, 0) != pid) {
        fail("waitpid");
    }
    if (!WIFSTOPPED(status)) {
        fprintf(stderr, "trace: %s did not start\n", argv[2]);
        return 125;
    }
    if (ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)PTRACE_O_EXITKILL) != 0) {
        fail("PTRACE_SETOPTIONS");
    }
    uint64_t bias = loaded_entry(pid) - header_entry(argv[2]);

    size_t count = 0, capacity = 1 << 16;
    uint64_t *executed = malloc(capacity * sizeof *executed);
    if (executed == NULL) {
        fail("malloc");
    }
    int signal = 0;
    for (;;) {
        struct user_regs_struct registers;
        if (ptrace(PTRACE_GETREGS, pid, NULL, &registers) != 0) {
            fail("PTRACE_GETREGS");
        }
        if (count == capacity) {
            capacity *= 2;
            executed = realloc(executed, capacity * sizeof *executed);
            if (executed == NULL) {
                fail("realloc");
            }
        }
        executed[count++] = registers.rip - bias;
        /* A signal the program got is passed on, as if nobody traced it. */
        if (ptrace(PTRACE_SINGLESTEP, pid, NULL, (void *)(long)signal) != 0) {
            fail("PTRACE_SINGLESTEP");
        }
        if (waitpid(pid, &status, 0) != pid) {
            fail("waitpid");
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            break;
        }
        signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
    }

    qsort(executed, count, sizeof *executed, by_value);
    FILE *addresses = fopen(argv[1], "w");
    if (addresses == NULL) {
        fail(argv[1]);
    }
    for (size_t i = 0; i < count; ++i) {
        if (i == 0 || executed[i] != executed[i - 1]) {
            fprintf(addresses, "%llu\n", (unsigned long long)executed[i]);
        }
    }
    free(executed);
    if (fclose(addresses) != 0) {
        fail(argv[1]);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

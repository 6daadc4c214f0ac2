/* Starts a program with a signal mask of the caller's choosing, as a
 * launcher that blocks signals would:
 *   qx_masked_start SIGNAL... -- PROGRAM ARGUMENT...
 * blocks the signals named by number and unblocks every other one. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    sigset_t mask;
    sigemptyset(&mask);
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i)
        sigaddset(&mask, atoi(argv[i]));
    if (i + 1 >= argc) {
        fputs("usage: qx_masked_start SIGNAL... -- PROGRAM ARGUMENT...\n", stderr);
        return 2;
    }
    sigprocmask(SIG_SETMASK, &mask, NULL);
    execv(argv[i + 1], argv + i + 1);
    perror(argv[i + 1]);
    return 127;
}

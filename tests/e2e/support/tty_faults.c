/* Preloaded into the program under test: a tty that misbehaves around
 * tcsetattr, as TTY_FAULT says.
 *   partial        takes every mode but one (echo stays on) and reports
 *                  success, as POSIX allows when any change was made;
 *   raw:N          sends the program signal N just after its modes are set
 *                  (echo off), as a signal typed or sent at that moment;
 *   given-back:N   sends it signal N just after its modes are given back
 *                  (echo on again), as a Ctrl-C typed then. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static int sent = 0;

int tcsetattr(int fd, int actions, const struct termios* modes) {
    int (*real)(int, int, const struct termios*) =
        (int (*)(int, int, const struct termios*))dlsym(RTLD_NEXT, "tcsetattr");
    const char* fault = getenv("TTY_FAULT");
    if (!fault)
        return real(fd, actions, modes);
    if (strcmp(fault, "partial") == 0) {
        struct termios some = *modes;
        some.c_lflag |= ECHO;
        return real(fd, actions, &some) == 0 ? 0 : -1;
    }
    int result = real(fd, actions, modes);
    const int echo = (modes->c_lflag & ECHO) != 0;
    if (!sent && strncmp(fault, "raw:", 4) == 0 && !echo) {
        sent = 1;
        kill(getpid(), atoi(fault + 4));
    }
    if (!sent && strncmp(fault, "given-back:", 11) == 0 && echo) {
        sent = 1;
        kill(getpid(), atoi(fault + 11));
    }
    return result;
}

/* Preloaded into the program under test: a tty that refuses every change of
 * its modes, as one of a hung-up or orphaned session does (EIO). */
#include <errno.h>
#include <termios.h>

int tcsetattr(int fd, int actions, const struct termios* modes) {
    (void)fd;
    (void)actions;
    (void)modes;
    errno = EIO;
    return -1;
}

/* Preloaded into the program under test: the terminal cannot be opened
 * again by any name (/dev/tty or /dev/pts/N), as for a user whose terminal
 * belongs to another and who has no controlling terminal. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/types.h>

static int refused(const char* path) {
    return strcmp(path, "/dev/tty") == 0 || strncmp(path, "/dev/pts/", 9) == 0;
}

static int opened(const char* name, const char* path, int flags, va_list more) {
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(more, mode_t) : 0;
    if (refused(path)) {
        errno = EACCES;
        return -1;
    }
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, name);
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list more;
    va_start(more, flags);
    int fd = opened("open", path, flags, more);
    va_end(more);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list more;
    va_start(more, flags);
    int fd = opened("open64", path, flags, more);
    va_end(more);
    return fd;
}

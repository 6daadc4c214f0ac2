/* Preloaded into the program under test: a file system that keeps no record
 * locks. Every fcntl that sets a lock fails with the errno named by
 * QX_REFUSED_LOCK_ERRNO (a number: EOPNOTSUPP, EINVAL and ENOLCK are what
 * such file systems give); every other fcntl goes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>

typedef int (*FcntlCall)(int, int, ...);

static int refusedLock(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK ||
           command == F_OFD_SETLKW;
}

static int refusal(void) {
    const char* number = getenv("QX_REFUSED_LOCK_ERRNO");
    return number ? atoi(number) : EOPNOTSUPP;
}

/* A lock is refused; any other command goes to the C library's own call. */
static int call(const char* name, int fd, int command, void* argument) {
    if (refusedLock(command)) {
        errno = refusal();
        return -1;
    }
    FcntlCall real = (FcntlCall)dlsym(RTLD_NEXT, name);
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, command, argument);
}

/* The argument, where there is one, is an int or a pointer: passed on as it came. */
int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return call("fcntl", fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return call("fcntl64", fd, command, argument);
}

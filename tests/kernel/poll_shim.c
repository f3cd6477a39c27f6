// Preloaded beside umockdev's library for the kernel-like adaptor tests. umockdev carries the
// reads and writes of an emulated device node over a socket that only answers requests, so poll()
// on the node never reports input. This library notes which descriptors are hidraw nodes and hands
// poll() on them to a hook the test fixture installs, which knows when a report is due.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>

typedef int (*velmora_poll_hook)(const char* node, short events, int timeout, short* revents);
// Returns 0 to let the open go ahead, else the errno it fails with.
typedef int (*velmora_open_hook)(const char* node);

enum { kMaxFds = 4096, kMaxPath = 64 };

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char nodes[kMaxFds][kMaxPath];
static velmora_poll_hook hook;
static velmora_open_hook open_hook;

__attribute__((visibility("default"))) void velmora_poll_shim_set_hook(velmora_poll_hook h) {
    pthread_mutex_lock(&lock);
    hook = h;
    pthread_mutex_unlock(&lock);
}

__attribute__((visibility("default"))) void velmora_poll_shim_set_open_hook(velmora_open_hook h) {
    pthread_mutex_lock(&lock);
    open_hook = h;
    pthread_mutex_unlock(&lock);
}

static void note(int fd, const char* path) {
    if (fd < 0 || fd >= kMaxFds) return;
    pthread_mutex_lock(&lock);
    if (path && strstr(path, "/dev/hidraw") && strlen(path) < kMaxPath) {
        strcpy(nodes[fd], path);
    } else {
        nodes[fd][0] = '\0';
    }
    pthread_mutex_unlock(&lock);
}

static int open_with(const char* name, const char* path, int flags, va_list ap) {
    int (*next)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, name);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) mode = va_arg(ap, mode_t);
    if (path && strstr(path, "/dev/hidraw")) {
        pthread_mutex_lock(&lock);
        velmora_open_hook h = open_hook;
        pthread_mutex_unlock(&lock);
        int refused = h ? h(path) : 0;
        if (refused) {
            errno = refused;
            return -1;
        }
    }
    int fd = next(path, flags, mode);
    note(fd, path);
    return fd;
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int fd = open_with("open", path, flags, ap);
    va_end(ap);
    return fd;
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int fd = open_with("open64", path, flags, ap);
    va_end(ap);
    return fd;
}

__attribute__((visibility("default"))) int close(int fd) {
    static int (*next)(int);
    if (!next) next = (int (*)(int))dlsym(RTLD_NEXT, "close");
    note(fd, NULL);
    return next(fd);
}

__attribute__((visibility("default"))) int poll(struct pollfd* fds, nfds_t nfds, int timeout) {
    static int (*next)(struct pollfd*, nfds_t, int);
    if (!next) next = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    if (nfds == 1 && fds[0].fd >= 0 && fds[0].fd < kMaxFds) {
        char node[kMaxPath];
        pthread_mutex_lock(&lock);
        velmora_poll_hook h = hook;
        strcpy(node, nodes[fds[0].fd]);
        pthread_mutex_unlock(&lock);
        if (h && node[0]) {
            fds[0].revents = 0;
            return h(node, fds[0].events, timeout, &fds[0].revents);
        }
    }
    return next(fds, nfds, timeout);
}

/* The least a verdict run must do that stays beneath its root and follows no link: walk the
 * tree as floor.c does, and open each regular file with one openat2 from the root
 * (RESOLVE_BENEATH, no links, no magic links, no other mount), check with fstat that it is
 * a regular file, read its first 4 KiB and close it. On a nodev mount this opens no device;
 * elsewhere it is the same calls, a floor no safe program goes under.
 * With THREADS, that many threads share the files, each with a descriptor table of its own
 * as zorvak-scan's judges have: each walks the whole tree itself (zorvak-scan walks it once)
 * and reads every THREADS-th file, so the listing is paid once a thread.
 * Prints the number of files. Usage: safe_floor DIR [THREADS] */
#define _GNU_SOURCE
#include <linux/openat2.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>

#include "walk.h"

static const char* g_path;
static long g_threads = 1;

/* Each thread's own. */
static __thread int t_root;
static __thread long t_share, t_seen, t_files;

static void ReadHead(int directory, const char* name, const char* relative)
{
    (void)directory;
    (void)name;
    if (t_seen++ % g_threads != t_share)
        return;
    struct open_how how;
    memset(&how, 0, sizeof how);
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    const int fd = (int)syscall(SYS_openat2, t_root, relative, &how, sizeof how);
    if (fd < 0)
        return;
    char head[4096];
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && read(fd, head, sizeof(head)) >= 0)
        ++t_files;
    close(fd);
}

/* One share of the files; its count, or -1 when the tree can't be walked. */
static void* ReadShare(void* share)
{
    t_share = (long)share;
    if (g_threads > 1)
        (void)unshare(CLONE_FILES);
    t_root = open(g_path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (t_root < 0) {
        perror(g_path);
        return (void*)-1L;
    }
    if (WalkFrom(g_path, ReadHead) != 0)
        return (void*)-1L;
    close(t_root);
    return (void*)t_files;
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: %s DIR [THREADS]\n", argv[0]);
        return 2;
    }
    g_path = argv[1];
    if (argc == 3)
        g_threads = strtol(argv[2], NULL, 10);
    if (g_threads < 1 || g_threads > 64) {
        fprintf(stderr, "%s: THREADS is 1 to 64\n", argv[0]);
        return 2;
    }
    if (g_threads == 1) {
        const long files = (long)ReadShare(0);
        if (files < 0)
            return 2;
        printf("%ld\n", files);
        return 0;
    }
    pthread_t threads[64];
    for (long i = 0; i < g_threads; ++i) {
        if (pthread_create(&threads[i], NULL, ReadShare, (void*)i) != 0) {
            fprintf(stderr, "%s: can't start a thread\n", argv[0]);
            return 2;
        }
    }
    long files = 0;
    int failed = 0;
    for (long i = 0; i < g_threads; ++i) {
        void* share;
        pthread_join(threads[i], &share);
        failed = failed || (long)share < 0;
        files += (long)share;
    }
    if (failed)
        return 2;
    printf("%ld\n", files);
    return 0;
}

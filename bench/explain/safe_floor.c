/* The least a verdict run must do that stays beneath its root and follows no link: walk the
 * tree as floor.c does, and open each regular file with one openat2 from the root
 * (RESOLVE_BENEATH, no links, no magic links, no other mount), check with fstat that it is
 * a regular file, read its first 4 KiB and close it. On a nodev mount this opens no device;
 * elsewhere it is the same calls, a floor no safe program goes under.
 * Prints the number of files. Usage: safe_floor DIR */
#define _GNU_SOURCE
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>

#include "walk.h"

static long g_files;
static int g_root;

static void ReadHead(int directory, const char* name, const char* relative)
{
    (void)directory;
    (void)name;
    struct open_how how;
    memset(&how, 0, sizeof how);
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    const int fd = (int)syscall(SYS_openat2, g_root, relative, &how, sizeof how);
    if (fd < 0)
        return;
    char head[4096];
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && read(fd, head, sizeof(head)) >= 0)
        ++g_files;
    close(fd);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    g_root = open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (g_root < 0) {
        perror(argv[1]);
        return 2;
    }
    if (WalkFrom(argv[1], ReadHead) != 0)
        return 2;
    printf("%ld\n", g_files);
    return 0;
}

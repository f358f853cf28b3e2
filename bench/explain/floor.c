/* The floor of a verdict run: walk the tree as zorvak-scan --explain does (links to
 * directories not followed), and open, read the first 4 KiB of and close each regular file.
 * Prints the number of files. Usage: floor DIR */
#define _GNU_SOURCE
#include <stdio.h>

#include "walk.h"

static long g_files;

static void ReadHead(int directory, const char* name, const char* relative)
{
    (void)relative;
    char head[4096];
    const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    if (read(fd, head, sizeof(head)) >= 0)
        ++g_files;
    close(fd);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    if (WalkFrom(argv[1], ReadHead) != 0)
        return 2;
    printf("%ld\n", g_files);
    return 0;
}

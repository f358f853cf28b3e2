/* The least a verdict run must do that stays beneath its root and follows no link: walk the
 * tree as floor.c does, and open each regular file with one openat2 from the root
 * (RESOLVE_BENEATH, no links, no magic links, no other mount), check with fstat that it is
 * a regular file, read its first 4 KiB and close it. On a nodev mount this opens no device;
 * elsewhere it is the same calls, a floor no safe program goes under.
 * Prints the number of files. Usage: safe_floor DIR */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static long g_files;
static int g_root;

static void ReadHead(const char* relative)
{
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

/* relative: the directory's path from the root ("" for the root), with room to add names. */
static void Walk(int directory, char* relative, size_t length)
{
    DIR* dir = fdopendir(directory);
    if (dir == NULL) {
        close(directory);
        return;
    }
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        const size_t name = strlen(entry->d_name);
        if (length + name + 2 >= PATH_MAX)
            continue;
        struct stat info;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        size_t inner = length;
        if (length > 0)
            relative[inner++] = '/';
        memcpy(relative + inner, entry->d_name, name + 1);
        if (type == DT_REG) {
            ReadHead(relative);
        } else if (type == DT_DIR) {
            const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (fd >= 0)
                Walk(fd, relative, inner + name);
        }
        relative[length] = 0;
    }
    closedir(dir);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    g_root = open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int walked = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_root < 0 || walked < 0) {
        perror(argv[1]);
        return 2;
    }
    char relative[PATH_MAX] = "";
    Walk(walked, relative, 0);
    printf("%ld\n", g_files);
    return 0;
}

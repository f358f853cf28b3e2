/* The floor of a verdict run: walk the tree as zorvak-scan --explain does (links to
 * directories not followed), and open, read the first 4 KiB of and close each regular file.
 * Prints the number of files. Usage: floor DIR */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static long g_files;

static void ReadHead(int directory, const char* name)
{
    char head[4096];
    const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    if (read(fd, head, sizeof(head)) >= 0)
        ++g_files;
    close(fd);
}

static void Walk(int directory)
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
        struct stat info;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            if (fstatat(dirfd(dir), entry->d_name, &info, type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISREG(info.st_mode)                       ? DT_REG
                   : (S_ISDIR(info.st_mode) && type != DT_LNK) ? DT_DIR
                                                               : DT_UNKNOWN;
        }
        if (type == DT_REG) {
            ReadHead(dirfd(dir), entry->d_name);
        } else if (type == DT_DIR) {
            const int inner = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (inner >= 0)
                Walk(inner);
        }
    }
    closedir(dir);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        perror(argv[1]);
        return 2;
    }
    Walk(root);
    printf("%ld\n", g_files);
    return 0;
}

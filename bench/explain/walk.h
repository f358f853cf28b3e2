/* The walk of the two floors: every regular file under a directory, as zorvak-scan --explain
 * walks it (a link to a directory not followed), handed to visit with its directory and its path from where
 * the walk began. */
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef void (*Visit)(int directory, const char* name, const char* relative);

/* relative: the directory's path from the start ("" there), with room to add names. */
static void Walk(int directory, char* relative, size_t length, Visit visit)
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
            if (fstatat(dirfd(dir), entry->d_name, &info, type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISREG(info.st_mode)                       ? DT_REG
                   : (S_ISDIR(info.st_mode) && type != DT_LNK) ? DT_DIR
                                                               : DT_UNKNOWN;
        }
        size_t inner = length;
        if (length > 0)
            relative[inner++] = '/';
        memcpy(relative + inner, entry->d_name, name + 1);
        if (type == DT_REG) {
            visit(dirfd(dir), entry->d_name, relative);
        } else if (type == DT_DIR) {
            const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (fd >= 0)
                Walk(fd, relative, inner + name, visit);
        }
        relative[length] = 0;
    }
    closedir(dir);
}

/* Walks the directory at path; 2 (and why, on standard error) when it can't be opened. */
static int WalkFrom(const char* path, Visit visit)
{
    const int walked = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (walked < 0) {
        perror(path);
        return 2;
    }
    char relative[PATH_MAX] = "";
    Walk(walked, relative, 0, visit);
    return 0;
}

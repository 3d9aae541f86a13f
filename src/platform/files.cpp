#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int write_file_atomically(const char* name, const void* data, std::size_t size) {
    // A write-protected file stays as it is, as it would when written in
    // place: replacing it by a new file would pass over the protection.
    struct stat old {};
    bool exists = stat(name, &old) == 0;
    if (exists && (old.st_mode & 0222) == 0) return EACCES;
    if (exists && access(name, W_OK) != 0) return errno;
    std::string temp = std::string(name) + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    // Keep the permissions of the file being replaced.
    if (exists) fchmod(fd, old.st_mode & 07777);
    int err = write_whole_file(fd, data, size);
    if (err != 0) {
        unlink(temp.c_str());
        return err;
    }
    if (rename(temp.c_str(), name) != 0) {
        err = errno;
        unlink(temp.c_str());
        return err;
    }
    // Make the rename itself durable.
    std::string path(name);
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

int write_whole_file(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            close(fd);
            return err;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    int err = fsync(fd) != 0 ? errno : 0;
    if (close(fd) != 0 && err == 0) err = errno;
    return err;
}

std::string current_directory() {
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return {};
    return buffer;
}

bool change_directory(const std::string& dir) { return chdir(dir.c_str()) == 0; }

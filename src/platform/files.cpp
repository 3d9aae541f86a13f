#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/cp437.h"

LoadResult LoadResult::read_failed(int error) {
    return {error == ENOENT ? missing : unreadable, error, {}};
}

std::string file_error_text(int error) {
    switch (error) {
        case ENOENT: return "nicht vorhanden";
        case EACCES:
        case EPERM: return "keine Berechtigung";
        case EISDIR: return "ein Verzeichnis";
        case ENOTDIR: return "Pfad ohne Verzeichnis";
        case EIO: return "Ein-/Ausgabefehler";
        case ENOSPC: return "Datenträger voll"_cp;
        case EDQUOT: return "Kontingent erschöpft"_cp;
        case EFBIG: return "Datei zu groß"_cp;
        case EROFS: return "Datenträger schreibgeschützt"_cp;
        case ELOOP: return "zu viele symbolische Verweise";
        case ENAMETOOLONG: return "Name zu lang";
        case ENOMEM: return "nicht genügend Speicher"_cp;
        case EMFILE:
        case ENFILE: return "zu viele offene Dateien";
        case ENOLCK: return "keine Sperre möglich"_cp;
        case EBUSY:
        case ETXTBSY:
        case EAGAIN: return "belegt";
        case ENXIO: return "Socket oder Gerät ohne Gegenstelle"_cp;
        case ENODEV: return "kein solches Gerät"_cp;
        case EOPNOTSUPP: return "nicht unterstützt"_cp;
        case EXDEV: return "auf einem anderen Dateisystem";
        case EINVAL: return "ungültiger Aufruf"_cp;
        case ESTALE: return "veraltete Netzwerkdatei";
        case ETIMEDOUT: return "Zeitüberschreitung"_cp;
        case FILE_NOT_REGULAR: return "keine gewöhnliche Datei"_cp;
        case FILE_TOO_LARGE: return "zu groß"_cp;
        case FILE_DANGLING_LINK: return "Verweis ins Leere";
        case FILE_REPLACED: return "inzwischen durch eine andere Datei ersetzt";
        case FILE_OTHERS_MAY_WRITE: return "Verzeichnis für andere beschreibbar"_cp;
        case FILE_FOREIGN_OWNER: return "Verzeichnis eines anderen Benutzers";
        default: {
            // Rare errors by their name: the program speaks German only.
            const char* name = strerrorname_np(error);
            return "Systemfehler "_cp + (name ? std::string(name) : std::to_string(error));
        }
    }
}

namespace {

// Closes fd on every way out of a scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// The directory and the last part of a path.
struct Place {
    std::string dir, base;
};

Place place_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Follows name through symbolic links to the path of the file they lead to
// (which need not exist).
int final_target(const std::string& name, std::string& out) {
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            out = path;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            out = path;
            return 0;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(path.c_str(), link, sizeof link);
        if (n < 0) return errno;
        if (static_cast<std::size_t>(n) >= sizeof link) return ENAMETOOLONG;
        std::string to(link, static_cast<std::size_t>(n));
        path = to[0] == '/' ? to : place_of(path).dir + "/" + to;
    }
    return ELOOP;
}

constexpr const char* TEMP_MARK = ".new-";
constexpr std::size_t TEMP_DIGITS = 8;

uint32_t random_word() {
    uint32_t v = 0;
    if (getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v)) return v;
    static uint32_t counter = 0;
    return static_cast<uint32_t>(std::time(nullptr)) ^ (static_cast<uint32_t>(getpid()) << 12) ^
           ++counter * 0x9E3779B9u;
}

// A new temp file for base in dir, created exclusively (so never through a
// link, and never one that already exists).
int create_temp(int dir, const std::string& base, std::string& name, int& fd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        char digits[TEMP_DIGITS + 1];
        std::snprintf(digits, sizeof digits, "%08x", random_word());
        name = base + TEMP_MARK + digits;
        fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

mode_t default_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writes a complete temp file for target and hands back its name and the
// open directory; on failure nothing is left behind.
int write_temp(const std::string& target, const FileFiller& fill, const struct stat* old, int& dir, Place& place,
               std::string& temp) {
    place = place_of(target);
    dir = open(place.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    int fd = -1;
    if (int err = create_temp(dir, place.base, temp, fd)) return err;
    // Owner and permissions of the file being replaced; the owner only
    // where the system lets us, and before the mode, which a change of
    // owner may clear.
    if (old && (old->st_uid != geteuid() || old->st_gid != getegid()) && fchown(fd, old->st_uid, old->st_gid) != 0) {
        // Not ours to give away: the new file stays ours.
    }
    int err = fchmod(fd, old ? old->st_mode & 07777 : default_mode()) != 0 ? errno : 0;
    if (err == 0) err = fill(fd);
    if (err == 0 && fsync(fd) != 0) err = errno;
    // Linux has closed the descriptor even when close reports EINTR.
    if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) unlinkat(dir, temp.c_str(), 0);
    return err;
}

// Fills a file with data.
FileFiller bytes_of(const void* data, std::size_t size) {
    return [data, size](int fd) { return write_all(fd, data, size).error; };
}

}  // namespace

namespace {

// read_regular_file, and which file it read.
FileResult read_regular(const char* name, std::size_t limit, std::vector<uint8_t>& out, struct stat& st) {
    out.clear();
    // Without O_NONBLOCK a FIFO would wait for a writer here.
    int opened = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) {
        int err = errno;
        struct stat own {};
        if (err == ENOENT && lstat(name, &own) == 0 && S_ISLNK(own.st_mode)) return {FILE_DANGLING_LINK};
        // A socket, or a terminal no one holds, cannot even be opened: it is
        // refused for what it is.
        if (err != ENOENT && stat(name, &own) == 0 && !S_ISREG(own.st_mode) && !S_ISDIR(own.st_mode))
            return {FILE_NOT_REGULAR};
        return {err};
    }
    Descriptor fd(opened);
    if (fstat(fd.fd, &st) != 0) return {errno};
    if (S_ISDIR(st.st_mode)) return {EISDIR};
    if (!S_ISREG(st.st_mode)) return {FILE_NOT_REGULAR};
    if (static_cast<unsigned long long>(st.st_size) > limit) return {FILE_TOO_LARGE};
    // The size is only a hint: the file may change while it is read, and
    // the reading stops past the limit all the same.
    out.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            if (got > limit) break;
            out.resize(got * 2 + 4096);
        }
        ssize_t n = read(fd.fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            out.clear();
            return {err};
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) {
        out.clear();
        return {FILE_TOO_LARGE};
    }
    out.resize(got);
    return {};
}

}  // namespace

FileResult read_regular_file(const char* name, std::size_t limit, std::vector<uint8_t>& out) {
    struct stat st {};
    return read_regular(name, limit, out, st);
}

namespace {

// The absolute path of target's directory with its last part.
int absolute_place(const std::string& target, std::string& out) {
    const Place place = place_of(target);
    char real[PATH_MAX];
    if (!realpath(place.dir.c_str(), real)) return errno;
    out = std::string(real) + (real[1] == 0 ? "" : "/") + place.base;
    return 0;
}

// Replaces target, which is no link, by a new file holding data.
FileResult replace_file(const std::string& target, const FileFiller& fill) {
    struct stat old {};
    bool exists = lstat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return {errno};
    if (exists && S_ISDIR(old.st_mode)) return {EISDIR};
    if (exists && !S_ISREG(old.st_mode)) return {FILE_NOT_REGULAR};
    // A write-protected file stays as it is, as it would when written in
    // place: replacing it by a new file would pass over the protection.
    if (exists && (old.st_mode & 0222) == 0) return {EACCES};
    if (exists && access(target.c_str(), W_OK) != 0) return {errno};

    int opened = -1;
    Place place;
    std::string temp;
    int err = write_temp(target, fill, exists ? &old : nullptr, opened, place, temp);
    Descriptor dir(opened);
    if (err != 0) return {err};
    if (renameat(dir.fd, temp.c_str(), dir.fd, place.base.c_str()) != 0) {
        err = errno;
        unlinkat(dir.fd, temp.c_str(), 0);
        return {err};
    }
    // Only a flushed directory makes the rename itself durable.
    if (fsync(dir.fd) != 0) return {errno, true};
    return {};
}

}  // namespace

FileResult write_file_atomically(const char* name, const void* data, std::size_t size) {
    return write_file_atomically_with(name, bytes_of(data, size));
}

FileResult write_file_atomically_with(const char* name, const FileFiller& fill) {
    std::string target;
    if (int err = final_target(name, target)) return {err};
    return replace_file(target, fill);
}

FileResult read_regular_file(const char* name, std::size_t limit, std::vector<uint8_t>& out, FileOrigin& origin) {
    origin = FileOrigin{};
    struct stat opened {};
    FileResult read = read_regular(name, limit, out, opened);
    if (!read) return read;
    // The file read and the one its path names now must be the same, or a
    // link changed on the way.
    std::string target, path;
    if (int err = final_target(name, target)) return {err};
    if (int err = absolute_place(target, path)) return {err};
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {errno};
    if (!S_ISREG(st.st_mode) || st.st_dev != opened.st_dev || st.st_ino != opened.st_ino) return {FILE_REPLACED};
    origin.path = path;
    origin.device = st.st_dev;
    origin.inode = st.st_ino;
    origin.owner = st.st_uid;
    return {};
}

FileResult write_file_over(const FileOrigin& origin, const char* name, const void* data, std::size_t size) {
    if (origin.path.empty()) return write_file_atomically(name, data, size);
    struct stat st {};
    if (lstat(origin.path.c_str(), &st) != 0) {
        if (errno != ENOENT) return {errno};
    } else if (!S_ISREG(st.st_mode) || st.st_dev != origin.device || st.st_ino != origin.inode ||
               st.st_uid != origin.owner) {
        return {FILE_REPLACED};
    }
    return replace_file(origin.path, bytes_of(data, size));
}

namespace {

// Whether a directory lets only its owner (this user or root) change its
// names; 0 or why not.
int private_directory(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return errno;
    if (st.st_uid != geteuid() && st.st_uid != 0) return FILE_FOREIGN_OWNER;
    if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX)) return FILE_OTHERS_MAY_WRITE;
    return 0;
}

// The same for dir and every directory above it.
int private_directories(const std::string& dir, std::string& where) {
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real)) return errno;
    std::string path = real;
    for (;;) {
        if (int err = private_directory(path)) {
            where = path;
            return err;
        }
        if (path == "/") return 0;
        path = place_of(path).dir;
    }
}

}  // namespace

FileResult check_private_place(const char* name, std::string& where) {
    // The directory of the name and of every link on the way, and the one
    // the file itself is in. What cannot be looked up is for the reading
    // to report.
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        int err = private_directories(place_of(path).dir, where);
        if (err == FILE_OTHERS_MAY_WRITE || err == FILE_FOREIGN_OWNER) return {err};
        where.clear();
        struct stat st {};
        if (err != 0 || lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
        char link[PATH_MAX];
        ssize_t n = readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return {};
        std::string to(link, static_cast<std::size_t>(n));
        path = to[0] == '/' ? to : place_of(path).dir + "/" + to;
    }
    return {};
}

FileResult create_file_atomically(const char* name, const void* data, std::size_t size) {
    struct stat st {};
    if (lstat(name, &st) == 0) return {EEXIST};
    int opened = -1;
    Place place;
    std::string temp;
    int err = write_temp(name, bytes_of(data, size), nullptr, opened, place, temp);
    Descriptor dir(opened);
    if (err != 0) return {err};
    // Never replaces: the name is taken only if it is still free.
    if (renameat2(dir.fd, temp.c_str(), dir.fd, place.base.c_str(), RENAME_NOREPLACE) != 0) {
        err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // A file system without the flag: a second link does the same.
            err = linkat(dir.fd, temp.c_str(), dir.fd, place.base.c_str(), 0) != 0 ? errno : 0;
        }
        unlinkat(dir.fd, temp.c_str(), 0);
        if (err != 0) return {err};
    }
    if (fsync(dir.fd) != 0) return {errno, true};
    return {};
}

bool is_temp_file_name(const std::string& file_name, const std::string& base) {
    const std::string head = base + TEMP_MARK;
    if (file_name.size() != head.size() + TEMP_DIGITS || file_name.compare(0, head.size(), head) != 0) return false;
    for (std::size_t i = head.size(); i < file_name.size(); ++i) {
        char c = file_name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

namespace {

void remove_temp_files_of(const Place& place) {
    int opened = open(place.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return;
    DIR* listing = fdopendir(opened);
    if (!listing) {
        close(opened);
        return;
    }
    int dir = dirfd(listing);
    while (dirent* e = readdir(listing)) {
        if (!is_temp_file_name(e->d_name, place.base)) continue;
        // We only ever make regular files; anything else of that name is
        // someone else's.
        struct stat st {};
        if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) unlinkat(dir, e->d_name, 0);
    }
    closedir(listing);
}

}  // namespace

void remove_stale_temp_files(const char* name) {
    // Beside the name itself (from a time when it was no link) and beside
    // the file it leads to.
    const Place own = place_of(name);
    remove_temp_files_of(own);
    std::string target;
    if (final_target(name, target) != 0) return;
    const Place final_place = place_of(target);
    if (final_place.dir != own.dir || final_place.base != own.base) remove_temp_files_of(final_place);
}

FileResult write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {errno};
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

FileResult write_whole_file(int fd, const void* data, std::size_t size) {
    if (FileResult written = write_all(fd, data, size); !written) {
        close(fd);
        return written;
    }
    int err = fsync(fd) != 0 ? errno : 0;
    // Linux has closed the descriptor even when close reports EINTR.
    if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    return {err};
}

namespace {

// The locks live with these descriptors; the system drops them when the
// process ends in any way.
constexpr std::size_t LOCKED_FILES = sizeof LOCKED_DATA_FILES / sizeof LOCKED_DATA_FILES[0];
int lock_fd = -1;
int file_fds[LOCKED_FILES] = {-1, -1};

// Locks the open file fd for this process; 0 or why not.
int lock_descriptor(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

void let_go() {
    for (int& fd : file_fds)
        if (fd >= 0) close(std::exchange(fd, -1));
    if (lock_fd >= 0) close(std::exchange(lock_fd, -1));
}

}  // namespace

void unlock_data_directory() { let_go(); }

FileResult lock_data_directory(const char* dir) {
    // A new lock lets go of the last one.
    constexpr std::size_t FILES = LOCKED_FILES;
    let_go();
    lock_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_fd < 0) return {errno};
    if (int err = lock_descriptor(lock_fd)) {
        let_go();
        return {err};
    }
    // A lock on a file is a lock on the file, whatever path reached it. Only
    // regular files: the load refuses anything else by itself.
    for (std::size_t i = 0; i < FILES; ++i) {
        int fd = openat(lock_fd, LOCKED_DATA_FILES[i], O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            continue;
        }
        file_fds[i] = fd;
        if (int err = lock_descriptor(fd)) {
            let_go();
            return {err};
        }
    }
    return {};
}

std::string data_lock_holder(const char* dir) {
    // /proc/locks: "1: FLOCK  ADVISORY  WRITE 4711 08:02:131 0 EOF".
    std::vector<std::string> ids;
    const std::string base = dir;
    for (const std::string& path : {base, base + "/" + LOCKED_DATA_FILES[0], base + "/" + LOCKED_DATA_FILES[1]}) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) continue;
        char id[64];
        std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        ids.push_back(id);
    }
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        fields >> number >> kind >> mode >> access >> pid >> file;
        if (kind != "FLOCK" || std::find(ids.begin(), ids.end(), file) == ids.end()) continue;
        if (pid == std::to_string(getpid())) continue;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        if (std::getline(comm, name) && !name.empty()) return name;
    }
    return {};
}

std::string current_directory() {
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return {};
    return buffer;
}

FileResult change_directory(const std::string& dir) { return {chdir(dir.c_str()) == 0 ? 0 : errno}; }

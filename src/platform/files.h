// File services the program needs beyond the standard library. Every
// operation hands back what it came to; nothing is left in errno.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// 0 when the operation was done, else the errno of the step that failed or
// one of the codes below. True when done.
struct [[nodiscard]] FileResult {
    int error = 0;
    // Set with an error when the new file is in place under its name and
    // only the flush of its directory failed: written, but a crash may still
    // bring the old file back.
    bool in_place = false;
    explicit operator bool() const { return error == 0; }
};

// Codes of our own beside errno's (negative, so they never meet one).
inline constexpr int FILE_NOT_REGULAR = -1;   // a FIFO, device or socket
inline constexpr int FILE_TOO_LARGE = -2;     // longer than the reader takes
inline constexpr int FILE_DANGLING_LINK = -3; // a symbolic link to nothing
inline constexpr int FILE_REPLACED = -4;      // not the file that was read any more
inline constexpr int FILE_OTHERS_MAY_WRITE = -5; // a directory on its way others may write
inline constexpr int FILE_FOREIGN_OWNER = -6; // a directory on its way belongs to another user

// What loading a data file came to; the caller reports it.
struct [[nodiscard]] LoadResult {
    enum Kind { loaded, missing, unreadable, damaged, no_memory } kind = loaded;
    int error = 0;       // unreadable: as in FileResult
    std::string reason;  // damaged: why, in CP437
    explicit operator bool() const { return kind == loaded; }

    static LoadResult read_failed(int error);
    static LoadResult damage(std::string reason) { return {damaged, 0, std::move(reason)}; }
    static LoadResult out_of_memory() { return {no_memory, 0, {}}; }
};

// The error as the program says it: German, CP437.
std::string file_error_text(int error);

// Reads the whole of name into out, never blocking: only a regular file is
// read (a directory gives EISDIR, a FIFO or device FILE_NOT_REGULAR), and one
// longer than limit bytes gives FILE_TOO_LARGE. Symbolic links are followed;
// one that leads nowhere gives FILE_DANGLING_LINK, a name that does not
// exist ENOENT.
FileResult read_regular_file(const char* name, std::size_t limit, std::vector<uint8_t>& out);

// Where a file that was read lives: the path its links led to when it was
// read (absolute, no link in its last part) and which file stood there.
struct FileOrigin {
    std::string path;  // empty: nothing was read
    uint64_t device = 0, inode = 0;
    uint32_t owner = 0;
};
// read_regular_file, and where the file was found.
FileResult read_regular_file(const char* name, std::size_t limit, std::vector<uint8_t>& out, FileOrigin& origin);
// write_file_atomically over the file a read found, at origin.path, without
// following links anew: FILE_REPLACED when something else stands there now
// (another file, a link, another owner). A file that is gone is made anew
// there. An empty origin writes name as write_file_atomically does.
FileResult write_file_over(const FileOrigin& origin, const char* name, const void* data, std::size_t size);

// Why name cannot be written safely, or 0: every directory on the way to the
// file it finally leads to, and the ones above them, must belong to this
// user or to root and be writable by no one else unless sticky (as /tmp), or
// another user could put a link or a file of theirs in its place.
// FILE_OTHERS_MAY_WRITE or FILE_FOREIGN_OWNER, with that directory in where.
FileResult check_private_place(const char* name, std::string& where);

// Replaces name by a file holding data, so that name is always whole, with
// its old content or its new one. When name is a symbolic link, the file it
// finally leads to is replaced and the link stays. The new file is written
// to a temp file of a unique name beside it, created exclusively, flushed to
// disk and renamed over the old one, then the directory is flushed; a failed
// step removes the temp file. A write-protected file is not replaced
// (EACCES); the permissions of the old file carry over.
FileResult write_file_atomically(const char* name, const void* data, std::size_t size);

// Writes the content of a new file to the open descriptor it is given, in
// as many pieces as it likes; 0, or the errno that stopped it.
using FileFiller = std::function<int(int fd)>;
// As write_file_atomically, with the content written by fill, so that a
// large file never has to be held whole.
FileResult write_file_atomically_with(const char* name, const FileFiller& fill);

// Creates name holding data unless something of that name exists (EEXIST,
// and it is left alone). The file is written in full beside it first and
// only then given its name, so name is never a partial file.
FileResult create_file_atomically(const char* name, const void* data, std::size_t size);

// Removes temp files that a write to name left behind when it was cut off
// (beside the file name finally leads to). Only ours, by their name; only
// to be called while holding the lock on the data directory.
void remove_stale_temp_files(const char* name);

// Whether a file name is one of the temp files a write to base makes.
bool is_temp_file_name(const std::string& file_name, const std::string& base);

// Writes all of data to fd, through short writes and interruptions.
FileResult write_all(int fd, const void* data, std::size_t size);
// Writes all of data to fd, flushes it to disk and closes fd (closed
// either way).
FileResult write_whole_file(int fd, const void* data, std::size_t size);

// The data files a data directory's lock covers, wherever their links lead.
inline constexpr const char* LOCKED_DATA_FILES[] = {"velmora.bin", "velmora.dbf"};

// Takes the lock that keeps a second copy of the program (and velmora-admin's
// changes) off a data directory, for as long as the process lives; EWOULDBLOCK
// when another process has it. It covers the directory and the data files in
// it themselves, so a copy that reaches the same files by another path (a
// link, a hard link, a bind mount) is kept off as well. A directory that
// cannot be opened cannot be locked either.
FileResult lock_data_directory(const char* dir = ".");
// Gives the lock up (for a program of ours that needs it after the save).
void unlock_data_directory();
// The program name (as the system shows it) of a process holding dir's
// lock, or empty when none is found; it tells the user what to end.
std::string data_lock_holder(const char* dir = ".");

std::string current_directory();
FileResult change_directory(const std::string& dir);

// File services the program needs beyond the standard library.
#pragma once
#include <cstddef>
#include <string>

// Writes data to name so that the old file stays intact until the new one is
// complete on disk: a new file in the same directory, flushed, then renamed
// over the old one. name may carry a directory. Returns 0, or the errno of
// the step that failed.
int write_file_atomically(const char* name, const void* data, std::size_t size);

// Writes all of data to fd, flushes it to disk and closes fd. Returns 0, or
// the errno of the step that failed (fd is closed either way).
int write_whole_file(int fd, const void* data, std::size_t size);

std::string current_directory();
bool change_directory(const std::string& dir);

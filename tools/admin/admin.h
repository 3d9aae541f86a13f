// What the velmora-admin commands share.
#pragma once
#include <string>

#include "platform/files.h"

// Prints "velmora-admin: " and the message, a line on standard error.
void print_error(const std::string& message);

// A file error in this tool's words.
std::string error_text(int error);
// A write that put its file in place but could not flush the directory,
// in this tool's words: the file is written, yet not made durable.
std::string unsynced_directory(const std::string& path, const FileResult& r);
// What loading a data file came to, in this tool's words.
std::string load_problem(const LoadResult& r);
// Takes the data directory's lock as VelMora does, and clears the temp files
// of an interrupted save; false after saying why it cannot be taken.
bool take_lock(const std::string& dir);

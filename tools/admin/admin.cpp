#include "admin/admin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "entries/database.h"
#include "i18n.h"
#include "platform/cp437.h"
#include "settings/settings.h"

void print_error(const std::string& message) { std::fprintf(stderr, "velmora-admin: %s\n", message.c_str()); }

std::string error_text(int error) {
    switch (error) {
        case FILE_NOT_REGULAR: return tr("not a regular file");
        case FILE_TOO_LARGE: return tr("far too large");
        case FILE_DANGLING_LINK: return tr("a symbolic link to nothing");
        default: return std::strerror(error);
    }
}

std::string load_problem(const LoadResult& r) {
    if (r.kind == LoadResult::damaged) return fill(tr("damaged ({})"), {cp437_to_utf8(r.reason)});
    if (r.kind == LoadResult::no_memory) return tr("out of memory");
    return error_text(r.error);
}

// Takes the data directory's lock, as VelMora does: while VelMora runs on
// dir, it would write its own files over ours at its exit. Stale temp files
// of an interrupted save can then be cleared.
bool take_lock(const std::string& dir) {
    FileResult locked = lock_data_directory(dir.c_str());
    if (locked.error == EWOULDBLOCK) {
        print_error(fill(tr("VelMora is running on {}; end it first"), {dir}));
        return false;
    }
    if (!locked) {
        print_error(fill(tr("cannot lock {}: {}"), {dir, error_text(locked.error)}));
        return false;
    }
    remove_stale_temp_files((dir + "/" + SETTINGS_FILE).c_str());
    remove_stale_temp_files((dir + "/" + DATABASE_FILE).c_str());
    return true;
}


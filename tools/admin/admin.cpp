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
        case FILE_REPLACED: return tr("replaced by another file since it was read");
        case FILE_OTHERS_MAY_WRITE: return tr("a directory on its way that others may write");
        case FILE_FOREIGN_OWNER: return tr("a directory on its way that belongs to another user");
        default: return std::strerror(error);
    }
}

std::string unsynced_directory(const std::string& path, const FileResult& r) {
    return fill(tr("{} is written, but its directory could not be synced: {}"), {path, error_text(r.error)});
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
        if (data_lock_holder(dir.c_str()) == "velmora-sync")
            print_error(fill(tr("a sync (velmora-admin sync) is running on {}; let it end first"), {dir}));
        else
            print_error(fill(tr("VelMora is running on {}; end it first"), {dir}));
        return false;
    }
    if (!locked) {
        print_error(fill(tr("cannot lock {}: {}"), {dir, error_text(locked.error)}));
        return false;
    }
    // Where another user could change a directory on the way, our writes
    // could be led to any file: refused, as VelMora refuses it.
    for (const char* file : {SETTINGS_FILE, DATABASE_FILE}) {
        std::string where;
        const std::string path = dir + "/" + file;
        if (FileResult safe = check_private_place(path.c_str(), where); !safe) {
            print_error(fill(tr("will not write {}: {} ({})"), {path, error_text(safe.error), where}));
            return false;
        }
    }
    remove_stale_temp_files((dir + "/" + SETTINGS_FILE).c_str());
    remove_stale_temp_files((dir + "/" + DATABASE_FILE).c_str());
    return true;
}


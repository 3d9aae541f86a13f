// One diary of a data directory as a velmora-admin command holds it: its
// database file as loaded and the entries it holds. Values, so that a
// command can hold more than one at a time.
#pragma once
#include <memory>
#include <string>

#include "entries/database.h"
#include "entries/entry_table.h"
#include "platform/files.h"

struct LoadedDiary {
    std::string dir;
    DatabaseFile file;
    std::unique_ptr<EntryTable> entries = std::make_unique<EntryTable>();

    // dir/velmora.dbf
    std::string path() const;
};

// Reads dir's velmora.dbf into diary, which then holds dir, the file and its
// entries; on failure diary holds no entries and what the load came to is
// returned for the caller to report.
LoadResult load_diary_of(const std::string& dir, LoadedDiary& diary);

// Writes the diary's entries whose keep mark is set over the file it was
// loaded from, with today's date in its header, atomically.
FileResult save_diary(const LoadedDiary& diary, int today_day, int today_month, int today_year);

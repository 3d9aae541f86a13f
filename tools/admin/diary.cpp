#include "admin/diary.h"

#include <utility>

std::string LoadedDiary::path() const { return dir + "/" + DATABASE_FILE; }

LoadResult load_diary_of(const std::string& dir, LoadedDiary& diary) {
    diary.dir = dir;
    diary.file = DatabaseFile{};
    diary.entries = std::make_unique<EntryTable>();
    DatabaseLoad load = read_database_file(diary.path().c_str(), *diary.entries);
    if (!load) {
        diary.entries = std::make_unique<EntryTable>();
        return load.result;
    }
    diary.file = std::move(load.file);
    return load.result;
}

FileResult save_diary(const LoadedDiary& diary, int today_day, int today_month, int today_year) {
    return write_database(diary.path().c_str(), diary.file, *diary.entries, today_day, today_month, today_year);
}

// A server item and the diary, by the import's rules: the entries a
// calendar object stands for, and whether the diary has room for them.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "admin/ics_diary.h"
#include "entries/entry_table.h"

struct ImportedEntry {
    Entry entry{};
    std::string source;    // the event or task, for the report
    std::string refusal;   // set: it cannot be taken, for this reason
    bool holiday = false;  // the object says it is a holiday
};

// The entries one calendar object stands for (a holiday series merged into
// one) and the UID of its first event or task; false, with error, when it
// cannot be read. today dates tasks from elsewhere.
bool calendar_entries(const std::string& text, const Date& today, std::vector<ImportedEntry>& out,
                      std::string& uid, std::string& error);

class Diary;

// How full a diary's entry table is, as the import sees it, kept up to date
// as entries are added through it.
class DiaryRoom {
public:
    explicit DiaryRoom(EntryTable& table);
    ~DiaryRoom();
    // Why e cannot be added, or empty.
    std::string refusal(const Entry& e, bool holiday) const;
    // Adds e (a task at the end of the todo list); the added entry, or null
    // when memory ran out.
    Entry* add(const Entry& e);

private:
    EntryTable& table_;
    std::unique_ptr<Diary> diary_;
};

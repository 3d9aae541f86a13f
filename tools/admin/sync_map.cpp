#include "admin/sync_map.h"

#include <string_view>

#include "admin/ical_handle.h"
#include "admin/ics_map.h"
#include "admin/ics_merge.h"
#include "admin/ics_parse.h"

bool calendar_entries(const std::string& text, const Date& today, std::vector<ImportedEntry>& out,
                      std::string& uid, std::string& error) {
    quiet_libical_errors();
    std::string_view view(text);
    if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    IcsLayout layout;
    const IcsRefusal refused = scan_calendar(view, layout);
    if (!refused.why.empty()) {
        error = refused.why;
        return false;
    }
    const FileRequest request = map_calendar(layout, ImportOptions{}, today);
    if (!request.refusal.empty()) {
        error = request.refusal;
        return false;
    }
    for (const Wanted& w : request.wanted)
        if (!w.merged) out.push_back({w.entry, w.source, w.refusal, w.holiday});
    uid.clear();
    for (const IcsPart& part : layout.parts) {
        if (part.kind != "VEVENT" && part.kind != "VTODO") continue;
        if (IcalComponent c = parse_part(part.text)) {
            const char* found = icalcomponent_get_uid(c.get());
            if (found) uid = found;
        }
        break;
    }
    return true;
}

DiaryRoom::DiaryRoom(EntryTable& table) : table_(table), diary_(new Diary(table)) {}
DiaryRoom::~DiaryRoom() = default;

std::string DiaryRoom::refusal(const Entry& e, bool holiday) const { return diary_->refusal(e, holiday); }

Entry* DiaryRoom::add(const Entry& e) {
    if (!diary_->add(e)) return nullptr;
    return table_.entries[table_.entry_count - 1].get();
}

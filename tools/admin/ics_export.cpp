#include "admin/ics_export.h"

#include <string>

#include "admin/calendar_export.h"
#include "admin/ical_handle.h"

std::string entry_calendar_object(const Entry& e, const std::string& uid, const ExportOptions& window,
                                  std::string& why) {
    quiet_libical_errors();
    const std::string text = entry_calendar_text(e, window, why);
    if (text.empty()) return {};
    IcalComponent calendar(icalparser_parse_string(text.c_str()));
    if (!calendar) {
        why = "libical could not read it";
        return {};
    }
    for (icalcomponent* c = icalcomponent_get_first_component(calendar.get(), ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar.get(), ICAL_ANY_COMPONENT))
        icalcomponent_set_uid(c, uid.c_str());
    IcalString s(icalcomponent_as_ical_string_r(calendar.get()));
    return s ? std::string(s.get()) : std::string();
}

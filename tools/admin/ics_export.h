// A diary entry as a calendar object of its own, for a CalDAV server.
#pragma once
#include <string>

#include "admin/calendar_export.h"

// The VCALENDAR the export makes of e, its components given uid, a movable
// date over the years of window. Empty, with why, when the export leaves
// the entry out.
std::string entry_calendar_object(const Entry& e, const std::string& uid, const ExportOptions& window,
                                  std::string& why);

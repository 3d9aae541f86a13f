#include "app/calendar_state.h"

CalendarState cal{};

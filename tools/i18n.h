// The tools' messages in the user's language. A message is looked up whole
// and its "{}" are filled in order, so a translation can reorder words but
// never acts as a printf format.
#pragma once
#include <libintl.h>

#include <initializer_list>
#include <string>
#include <string_view>

// The message in the user's language, or msgid itself.
inline const char* tr(const char* msgid) { return dgettext("velmora", msgid); }

// Marks a message for the catalog where it stands in a table; tr() looks
// it up where it is shown.
inline constexpr const char* N_(const char* msgid) { return msgid; }

// pattern with each "{}" replaced by the next of args; a "{}" with no
// argument left stays as it is.
inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

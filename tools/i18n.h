// The tools' messages in the user's language. A message is looked up whole
// and its "{}" are filled in order, so a translation can reorder words but
// never acts as a printf format.
#pragma once
#include <libintl.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/process.h"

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

// Sets a tool up to speak the user's language (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG; English by default): the catalog of the build tree
// (locale/ beside the programs) or of the installation (share/locale above
// bin/ or libexec/velmora/), its messages in UTF-8 whatever the locale.
// Numbers stay as C writes them.
inline void init_locale() {
    if (!std::setlocale(LC_ALL, "")) {
        // The language's locale is not installed (de_DE.UTF-8 where only
        // C.UTF-8 is): gettext still finds the catalog through LANGUAGE.
        std::setlocale(LC_ALL, "C.UTF-8");
        const char* wanted = nullptr;
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            if (value && *value) {
                wanted = value;
                break;
            }
        }
        const char* language = std::getenv("LANGUAGE");
        if (wanted && std::strcmp(wanted, "C") != 0 && std::strcmp(wanted, "POSIX") != 0 && !(language && *language))
            setenv("LANGUAGE", wanted, 1);
    }
    std::setlocale(LC_NUMERIC, "C");
    const std::string exe = executable_directory();
    std::string dir = VELMORA_LOCALE_DIR;
    for (const char* below : {"/locale", "/../share/locale", "/../../share/locale"}) {
        struct stat st {};
        if (!exe.empty() && stat((exe + below + "/de/LC_MESSAGES/velmora.mo").c_str(), &st) == 0) {
            dir = exe + below;
            break;
        }
    }
    bindtextdomain("velmora", dir.c_str());
    bind_textdomain_codeset("velmora", "UTF-8");
}

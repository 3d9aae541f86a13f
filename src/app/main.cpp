// Wires the chosen display, a terminal or a window, to the program. Built
// twice: as velmora, which drives a terminal and loads no window library,
// and as velmora-window, which velmora runs in its place when the window is
// chosen (and which the desktop entry starts).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/velmora.h"
#include "platform/display_choice.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/terminal/signals.h"
#if VELMORA_WINDOW_PROGRAM
#include "platform/window/window_platform.h"
#else
#include <unistd.h>

#include "platform/terminal/terminal_platform.h"
#endif

namespace {

// Runs the program on an opened display, gives the display back, and ends by
// the termination signal that arrived, if one did.
template <class Display, class After>
int run_on(Display& display, const std::vector<std::string>& words, After after) {
    set_platform(&display);
    int status = velmora_main(words);
    int sig = display.finish();
    set_platform(nullptr);
    if (sig) die_by_signal(sig);
    after(status);
    return status;
}

#if VELMORA_WINDOW_PROGRAM
int run_in_window(const std::vector<std::string>& words) {
    WindowPlatform window(window_options_from_environment());
    std::string error;
    if (!window.open(error)) {
        std::fprintf(stderr, "VelMora kann kein Fenster öffnen: %s\n", error.c_str());
        return 1;
    }
    return run_on(window, words, [&](int status) { window.show_last_words(status); });
}
#else
// The window is a program of its own beside this one, so that a terminal
// run never maps SDL2 and the window system's libraries.
int run_in_window(char** argv) {
    const std::string dir = executable_directory();
    const std::string window = (dir.empty() ? std::string(".") : dir) + "/velmora-window";
    execv(window.c_str(), argv);
    if (errno == ENOENT)
        std::fprintf(stderr, "Dieses VelMora ist ohne Fenster gebaut: VELMORA_DISPLAY=terminal\n");
    else
        std::fprintf(stderr, "VelMora kann kein Fenster öffnen: %s: %s\n", window.c_str(), std::strerror(errno));
    return 1;
}
#endif

const char* const usage_text =
    "Aufruf: velmora [c]\n"
    "        velmora --help | --version\n";

const char* const help_text =
    "\n"
    "VelMora ist ein Kalender und Tagebuch mit einer Vollbildanzeige im Terminal\n"
    "(80×25, Tastatur und Maus): Feiertage, Geburtstage mit Alter, Notizen,\n"
    "Langzeiteinträge und eine Todo-Liste. F1 zeigt die Tasten, b beendet; dabei\n"
    "wird alles gespeichert. Mit VELMORA_DISPLAY=window zeigt es sich in einem\n"
    "eigenen Fenster.\n"
    "\n"
    "  c          ohne den eigenen Zeichensatz\n"
    "  --help     diese Hilfe\n"
    "  --version  die Version\n"
    "\n"
    "Die Daten (velmora.bin, velmora.dbf) liegen in $VELMORA_DIR, sonst im\n"
    "Verzeichnis des Programms, wenn dort velmora.bin liegt, sonst in\n"
    "$XDG_DATA_HOME/velmora (~/.local/share/velmora); der erste Start legt sie dort an.\n"
    "Die Einträge ohne Vollbild: velmora-admin agenda. Mehr: man velmora\n";

// Only the c word starts the program; anything else would be a mistake.
int refuse(const std::string& problem) {
    std::fputs(("velmora: " + problem + "\n").c_str(), stderr);
    std::fputs(usage_text, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
        std::fputs(usage_text, stdout);
        std::fputs(help_text, stdout);
        return 0;
    }
    if (words.size() == 1 && words[0] == "--version") {
        std::fputs("VelMora " VELMORA_VERSION "\n", stdout);
        return 0;
    }
    if (words.size() > 1) return refuse("höchstens ein Argument, nicht " + std::to_string(words.size()));
    if (words.size() == 1 && words[0].rfind('c', 0) != 0) return refuse("unbekanntes Argument: " + words[0]);
#if VELMORA_WINDOW_PROGRAM
    return run_in_window(words);
#else
    std::string error;
    std::optional<DisplayKind> display = display_from_environment(error);
    if (!display) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (*display == DisplayKind::window) return run_in_window(argv);

    TerminalPlatform terminal(terminal_options_from_environment());
    if (!terminal.open()) {
        std::fprintf(stderr, "VelMora braucht ein Terminal: /dev/tty lässt sich nicht öffnen (%s).\n",
                     std::strerror(errno));
        return 1;
    }
    return run_on(terminal, words, [](int) {});
#endif
}

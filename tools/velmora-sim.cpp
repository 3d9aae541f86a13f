// velmora-sim DIR [--now "YYYY-MM-DD HH:MM:SS"] [--no-mouse] [--arg WORD]...
//               [--frames FILE [--colours 16|256|24bit]] [SCRIPT]
// Runs the program headless on a scripted keyboard and mouse and a fake clock.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/velmora.h"
#include "i18n.h"
#include "platform/platform.h"
#include "platform/sim/script.h"
#include "platform/sim/sim_platform.h"

namespace {

const char* const usage_text = N_(
    "usage: velmora-sim DIR [--now \"YYYY-MM-DD HH:MM:SS\"] [--no-mouse] [--arg WORD]...\n"
    "                   [--frames FILE [--colours 16|256|24bit]] [SCRIPT]\n"
    "script commands, one a line (# starts a comment):\n"
    "  key NAME [COUNT]   byte N [SCAN]   type TEXT   typeahead TEXT\n"
    "  click COL ROW   down COL ROW   up COL ROW   move COL ROW\n"
    "  sleep SECONDS   text   attr   chars   video   png FILE\n"
    "--frames: the bytes a terminal of 80x25 would be sent, written to FILE\n");

int usage() {
    std::cerr << tr(usage_text);
    return 2;
}

void complain(const std::string& message) { std::cerr << "velmora-sim: " << message << "\n"; }

int help() {
    std::cout << tr("Runs VelMora headless on the data directory DIR: keys and clicks come from\n"
                    "SCRIPT (or standard input) on a fake clock starting at --now, and text, attr\n"
                    "and chars print the 80x25 screen. --arg passes a command-line word to the\n"
                    "program, --no-mouse starts it without a mouse. More: man velmora-sim\n")
              << "\n"
              << tr(usage_text);
    return 0;
}

bool parse_now(const std::string& s, int64_t& ms) {
    int y, mo, d, h, mi, sec;
    char tail;
    if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &sec, &tail) != 6) return false;
    // A day the calendar does not have (31 April) is refused, not carried over.
    std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(mo)},
                                    std::chrono::day{static_cast<unsigned>(d)}};
    if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || !ymd.ok()) return false;
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59) return false;
    ms = sim_time_ms(y, mo, d, h, mi, sec);
    return true;
}

int64_t local_now_ms() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return sim_time_ms(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

int main(int argc, char** argv) {
    // As in the terminal: over a file size limit a save fails and is
    // reported instead of ending the program half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    init_locale();
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) return help();
    if (argc < 2) return usage();
    std::string dir = argv[1];
    int64_t start = local_now_ms();
    bool mouse = true;
    std::vector<std::string> words;
    std::string script_path, frames_path;
    ColourMode colours = colour_mode_from_environment();
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--now" && i + 1 < argc) {
            if (!parse_now(argv[++i], start)) {
                complain(tr("--now wants \"YYYY-MM-DD HH:MM:SS\""));
                return 2;
            }
        } else if (a == "--no-mouse") {
            mouse = false;
        } else if (a == "--frames" && i + 1 < argc) {
            frames_path = argv[++i];
        } else if (a == "--colours" && i + 1 < argc) {
            std::string m = argv[++i];
            if (m != "16" && m != "256" && m != "24bit") return usage();
            colours = colour_mode_from(m.c_str(), nullptr, nullptr);
        } else if (a == "--arg" && i + 1 < argc) {
            words.push_back(argv[++i]);
        } else if (script_path.empty() && a.rfind("--", 0) != 0) {
            script_path = a;
        } else {
            return usage();
        }
    }

    std::vector<ScriptItem> items;
    ScriptError error{};
    bool ok;
    if (script_path.empty()) {
        ok = parse_script(std::cin, items, error);
    } else {
        std::ifstream in(script_path);
        if (!in) {
            complain(fill(tr("cannot read {}"), {script_path}));
            return 2;
        }
        ok = parse_script(in, items, error);
        // A directory opens but cannot be read: not an empty script.
        if (in.bad()) {
            complain(fill(tr("cannot read {}"), {script_path}));
            return 2;
        }
    }
    if (!ok) {
        complain(fill(tr("line {}: {}"), {std::to_string(error.line), error.message}));
        return 2;
    }

    SimPlatform sim(dir, start, mouse, std::move(items), std::cout);
    std::ofstream frames;
    if (!frames_path.empty()) {
        frames.open(frames_path, std::ios::binary | std::ios::trunc);
        if (!frames) {
            complain(fill(tr("cannot write {}: {}"), {frames_path, std::strerror(errno)}));
            return 2;
        }
        sim.send_frames(frames, colours);
    }
    set_platform(&sim);
    int status = 0;
    try {
        status = velmora_main(words);
    } catch (const SimPowerOff&) {
        status = 0;
    } catch (const SimFailure& failure) {
        std::cout.flush();
        complain(failure.message);
        return 2;
    }
    std::cout.flush();
    return status;
}

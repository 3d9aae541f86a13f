// Test fixtures: a scratch program directory, settings files written
// independently of the program's own writer, and the scripted driver.
#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings.h"

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool file_exists(const std::string& path);
// The names in a directory (without . and ..), sorted.
std::vector<std::string> files_in(const std::string& dir);
// The lines given, sorted: for comparisons where the order does not count.
std::vector<std::string> sorted(std::vector<std::string> lines);

// Writes block as a settings file with key byte k, by the file's rule:
// byte i = block[i] ^ mask[i] ^ k, byte 71 = k.
void write_settings_file(const std::string& dir, const SettingsBlock& block, uint8_t k = 0x5A);
// Reads a settings file back by the same rule.
SettingsBlock read_settings_file(const std::string& dir);

// The console's text window, absolute and inclusive, to compare whole:
// EXPECT_EQ(text_window(), (TextWindow{48, 5, 80, 10})).
struct TextWindow {
    int left, top, right, bottom;
    bool operator==(const TextWindow&) const = default;
};
std::ostream& operator<<(std::ostream& o, const TextWindow& w);
TextWindow text_window();

// A word for the shell: s in single quotes, its own quotes escaped.
std::string shell_quote(const std::string& s);

// Runs a shell command and returns what it printed on standard output; its
// exit status goes to *status (-1 when it did not exit normally).
std::string run_command(const std::string& cmd, int* status = nullptr);

// One screen as velmora-sim showed it.
struct SimScreen {
    uint8_t ch[25][80];
    uint8_t attr[25][80];
    // 1-based column and row, as on screen.
    uint8_t char_at(int col, int row) const { return ch[row - 1][col - 1]; }
    uint8_t attr_at(int col, int row) const { return attr[row - 1][col - 1]; }
    // CP437 bytes of columns col .. col+len-1 of a row.
    std::string cp437(int col, int row, int len) const;
    // The whole row (or a part) converted to UTF-8, for readable assertions.
    std::string text(int row, int col = 1, int len = 80) const;
    // Every character and attribute the same.
    bool operator==(const SimScreen&) const = default;
};

// The cells, as (column, row), at which two screens differ in character or
// attribute, within columns left..right of rows top..bottom.
using Cells = std::vector<std::pair<int, int>>;
Cells differing_cells(const SimScreen& a, const SimScreen& b, int left = 1, int top = 1, int right = 80, int bottom = 25);

struct SimOptions {
    std::string now = "1996-04-07 12:00:00";
    bool no_mouse = false;
    std::vector<std::string> args;
    // Shell words put before the command: "timeout 20 " for a run that must
    // not hang, "ulimit -f 1; exec " for a file size limit.
    std::string shell_prefix;
    // When set: the file that receives what a terminal would be sent, in
    // the colour mode given (16, 256, 24bit).
    std::string frames;
    std::string colours = "16";
};

struct SimRun {
    int status = -1;
    // Every line "screen" of the script, in order.
    std::vector<SimScreen> screens;
    // Everything else velmora-sim printed (the program's own output).
    std::string output;
};

// Runs build's velmora-sim on dir with the script. A script line "screen"
// captures the screen at that point (characters and attributes).
SimRun run_sim(const std::string& dir, const std::string& script, const SimOptions& options = {});
// Whether a line of velmora-sim's output is a row of a "chars" or "attr"
// dump: 80 cells as two hex digits each.
bool sim_dump_line(const std::string& line);
// How many screens a script captures: its lines "screen".
std::size_t screen_lines(const std::string& script);

// What a program directory needs to start: a settings file, and an empty
// database unless one is there already.
void make_program_dir(const std::string& dir, const SettingsBlock& block = first_settings_block());

// Empties the program's entry table, which keeps what an earlier run in
// the same test process loaded.
void clear_entries();

// Makes a program directory in dir whose data file `name` is what make()
// puts in its place, then starts velmora-sim on it and checks what a
// refused start must be: status 1, nothing drawn, the file (when it is a
// regular one) as it was, and no hang. The run comes back for its message;
// what names the case in failures.
SimRun start_refused(const std::string& dir, const std::string& name,
                     const std::function<void(const std::string& path)>& make, const std::string& what);

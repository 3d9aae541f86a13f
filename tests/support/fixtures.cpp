#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "entries/entry_table.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "support/dbf_writer.h"

TempDir::TempDir() {
    char name[] = "/tmp/velmora-test-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = name;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void write_settings_file(const std::string& dir, const SettingsBlock& block, uint8_t k) {
    std::vector<uint8_t> file(SETTINGS_SIZE);
    for (int i = 0; i < SETTINGS_SIZE; ++i) file[i] = block.bytes()[i] ^ SCRAMBLE_MASK[i] ^ k;
    file[71] = k;
    write_file(dir + "/velmora.bin", file);
}

SettingsBlock read_settings_file(const std::string& dir) {
    std::vector<uint8_t> file = read_file(dir + "/velmora.bin");
    file.resize(SETTINGS_SIZE);
    SettingsBlock block{};
    for (int i = 0; i < SETTINGS_SIZE; ++i) block.bytes()[i] = file[i] ^ SCRAMBLE_MASK[i] ^ file[71];
    return block;
}

void make_program_dir(const std::string& dir, const SettingsBlock& block) {
    write_settings_file(dir, block);
    if (!file_exists(dir + "/velmora.dbf")) write_dbf(dir + "/velmora.dbf", {});
}

SimRun start_refused(const std::string& dir, const std::string& name,
                     const std::function<void(const std::string& path)>& make, const std::string& what) {
    make_program_dir(dir);
    const std::string path = dir + "/" + name;
    std::remove(path.c_str());
    make(path);
    // Read only what can be read without waiting.
    const bool regular = std::filesystem::is_regular_file(path);
    std::vector<uint8_t> before;
    if (regular) before = read_file(path);
    SimRun run = run_sim(dir, "screen\nkey b\n", {.shell_prefix = "timeout 20 "});
    EXPECT_EQ(run.status, 1) << what;
    EXPECT_TRUE(run.screens.empty()) << what;
    if (regular) {
        EXPECT_EQ(read_file(path), before) << what;
    }
    return run;
}

std::ostream& operator<<(std::ostream& o, const TextWindow& w) {
    return o << "window " << w.left << "," << w.top << " .. " << w.right << "," << w.bottom;
}

TextWindow text_window() {
    const TextInfo t = get_text_info();
    return {t.left, t.top, t.right, t.bottom};
}

std::string SimScreen::cp437(int col, int row, int len) const {
    std::string s;
    for (int c = col; c < col + len; ++c) s += static_cast<char>(char_at(c, row));
    return s;
}

std::string SimScreen::text(int row, int col, int len) const { return cp437_to_utf8(cp437(col, row, len)); }

Cells differing_cells(const SimScreen& a, const SimScreen& b, int left, int top, int right, int bottom) {
    Cells cells;
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col)
            if (a.char_at(col, row) != b.char_at(col, row) || a.attr_at(col, row) != b.attr_at(col, row))
                cells.emplace_back(col, row);
    return cells;
}

namespace {

void parse_hex_row(const std::string& line, uint8_t* out) {
    for (int i = 0; i < 80; ++i) out[i] = static_cast<uint8_t>(std::stoi(line.substr(i * 2, 2), nullptr, 16));
}

}  // namespace

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string run_command(const std::string& cmd, int* status) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot start: " + cmd);
    std::string out;
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int raw = pclose(p);
    if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

bool sim_dump_line(const std::string& line) {
    if (line.size() != 160) return false;
    for (char c : line)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::size_t screen_lines(const std::string& script) {
    std::istringstream in(script);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line == "screen";
    return n;
}

SimRun run_sim(const std::string& dir, const std::string& script, const SimOptions& options) {
    std::istringstream in(script);
    std::string line, rewritten;
    int screens = 0;
    while (std::getline(in, line)) {
        if (line == "screen") {
            rewritten += "chars\nattr\n";
            ++screens;
        } else {
            rewritten += line + "\n";
        }
    }
    std::string script_path = dir + "/.script";
    std::ofstream(script_path) << rewritten;

    std::string cmd = options.shell_prefix + std::string(VELMORA_SIM) + " " + shell_quote(dir) + " --now " + shell_quote(options.now);
    if (options.no_mouse) cmd += " --no-mouse";
    for (const std::string& a : options.args) cmd += " --arg " + shell_quote(a);
    if (!options.frames.empty()) cmd += " --frames " + shell_quote(options.frames) + " --colours " + options.colours;
    cmd += " " + shell_quote(script_path);
    int status = -1;
    std::string out = run_command(cmd, &status);
    std::remove(script_path.c_str());

    SimRun run;
    run.status = status;
    std::vector<std::string> lines;
    std::istringstream os(out);
    while (std::getline(os, line)) lines.push_back(line);
    for (std::size_t i = 0; i < lines.size();) {
        bool block = i + 50 <= lines.size();
        for (std::size_t k = 0; block && k < 50; ++k) block = sim_dump_line(lines[i + k]);
        if (block && static_cast<int>(run.screens.size()) < screens) {
            SimScreen s{};
            for (int r = 0; r < 25; ++r) parse_hex_row(lines[i + r], s.ch[r]);
            for (int r = 0; r < 25; ++r) parse_hex_row(lines[i + 25 + r], s.attr[r]);
            run.screens.push_back(s);
            i += 50;
        } else {
            run.output += lines[i] + "\n";
            ++i;
        }
    }
    return run;
}

void clear_entries() { table = EntryTable{}; }

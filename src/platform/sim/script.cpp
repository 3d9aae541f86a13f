#include "platform/sim/script.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/cp437.h"
#include "platform/scan_codes.h"

namespace {

struct KeyName {
    const char* name;
    uint8_t first, scan;  // first 0: extended key with that scan code
};

const KeyName key_names[] = {
    {"esc", 27, 0},
    {"enter", 13, 0},
    {"space", 32, 0},
    {"backspace", 8, 0},
    {"tab", 9, 0},
    {"f1", 0, SCAN_F1},
    {"up", 0, SCAN_UP},
    {"down", 0, SCAN_DOWN},
    {"left", 0, SCAN_LEFT},
    {"right", 0, SCAN_RIGHT},
    {"pgup", 0, SCAN_PGUP},
    {"pgdn", 0, SCAN_PGDN},
    {"home", 0, SCAN_HOME},
    {"end", 0, SCAN_END},
    {"ins", 0, SCAN_INS},
    {"del", 0, SCAN_DEL},
    {"ctrl-left", 0, SCAN_CTRL_LEFT},
    {"ctrl-right", 0, SCAN_CTRL_RIGHT},
    {"ctrl-up", 0, SCAN_CTRL_UP},
    {"ctrl-down", 0, SCAN_CTRL_DOWN},
    {"alt-left", 0, SCAN_ALT_LEFT},
    {"alt-right", 0, SCAN_ALT_RIGHT},
    {"alt-z", 0, SCAN_ALT_Z},
};

// Decimal, or hexadecimal after 0x; a leading zero is not octal.
bool parse_int(const std::string& s, int& out) {
    bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    std::size_t digits = hex ? 2 : (s.size() > 1 && s[0] == '-' ? 1 : 0);
    if (s.size() <= digits) return false;
    for (std::size_t i = digits; i < s.size(); ++i)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(s[i])) : std::isdigit(static_cast<unsigned char>(s[i]))))
            return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    if (*end != 0 || v < -100000 || v > 100000) return false;
    out = static_cast<int>(v);
    return true;
}

bool key_bytes(const std::string& name, std::vector<uint8_t>& bytes) {
    if (name.size() == 1 && name[0] > ' ' && name[0] < 127) {
        bytes = {static_cast<uint8_t>(name[0])};
        return true;
    }
    for (const KeyName& k : key_names)
        if (name == k.name) {
            bytes = k.first ? std::vector<uint8_t>{k.first} : std::vector<uint8_t>{0, k.scan};
            return true;
        }
    return false;
}

// What std::istream's >> skips between words.
const char* const blanks = " \t\n\v\f\r";

bool is_blank(char c) { return c != 0 && std::strchr(blanks, c) != nullptr; }

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream ws(line);
    std::vector<std::string> words;
    std::string w;
    while (ws >> w) {
        // "key #" names the key; anywhere else # starts a comment.
        if (w[0] == '#' && !(w == "#" && words.size() == 1 && words[0] == "key")) break;
        words.push_back(w);
    }
    return words;
}

}  // namespace

bool parse_script(std::istream& in, std::vector<ScriptItem>& items, ScriptError& error) {
    std::string line;
    int number = 0;
    int buttons = 0;  // the left button as the script left it
    auto fail = [&](const std::string& message) {
        error = {number, message};
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The same blanks as the word splitting below, so that a line the
        // words find empty (a form feed alone) is skipped here.
        std::size_t start = line.find_first_not_of(blanks);
        if (start == std::string::npos || line[start] == '#') continue;
        std::string rest = line.substr(start);
        // typeahead: the whole text arrives at once, before the program
        // looks again, as from someone typing without watching the screen.
        for (const std::string cmd : {"type", "typeahead"}) {
            if (!(rest.rfind(cmd, 0) == 0 && (rest.size() == cmd.size() || is_blank(rest[cmd.size()])))) continue;
            // The rest of the line is text, # included.
            std::string text = rest.size() > cmd.size() + 1 ? rest.substr(cmd.size() + 1) : "";
            std::string bytes = utf8_to_cp437(text, 0);
            if (bytes.empty() && !text.empty()) return fail(cmd + ": character outside code page 437");
            if (cmd == "type")
                for (char b : bytes) items.push_back({ScriptItem::keys, {static_cast<uint8_t>(b)}});
            else if (!bytes.empty())
                items.push_back({ScriptItem::keys, std::vector<uint8_t>(bytes.begin(), bytes.end())});
            rest.clear();
            break;
        }
        if (rest.empty()) continue;
        std::vector<std::string> w = words_of(rest);
        if (w.empty()) continue;
        const std::string& cmd = w[0];
        if (cmd == "key") {
            int count = 1;
            std::vector<uint8_t> bytes;
            if (w.size() < 2 || w.size() > 3 || !key_bytes(w[1], bytes)) return fail("key: unknown key name");
            if (w.size() == 3 && (!parse_int(w[2], count) || count < 1)) return fail("key: bad count");
            for (int i = 0; i < count; ++i) items.push_back({ScriptItem::keys, bytes});
        } else if (cmd == "byte") {
            int b = 0, scan = 0;
            if (w.size() < 2 || w.size() > 3 || !parse_int(w[1], b) || b < 0 || b > 255)
                return fail("byte: expected a byte 0..255");
            std::vector<uint8_t> bytes{static_cast<uint8_t>(b)};
            if (w.size() == 3) {
                // A plain key is one byte; only an extended one brings its scan code.
                if (b != 0) return fail("byte: a scan code follows only byte 0");
                if (!parse_int(w[2], scan) || scan < 0 || scan > 255) return fail("byte: bad scan code");
                bytes.push_back(static_cast<uint8_t>(scan));
            } else if (b == 0) {
                return fail("byte 0 needs a scan code");
            }
            items.push_back({ScriptItem::keys, bytes});
        } else if (cmd == "click" || cmd == "down" || cmd == "up" || cmd == "move") {
            int col = 0, row = 0;
            if (w.size() != 3 || !parse_int(w[1], col) || !parse_int(w[2], row) || col < 1 || col > 80 || row < 1 ||
                row > 25)
                return fail(cmd + ": expected COL 1..80 and ROW 1..25");
            auto report = [&](int mask, int b) {
                ScriptItem item{ScriptItem::mouse, {}};
                item.mask = mask;
                item.buttons = b;
                item.col = col;
                item.row = row;
                items.push_back(item);
            };
            if (cmd == "click") {
                report(1, buttons);
                report(2, 1);
                report(4, 0);
                buttons = 0;
            } else if (cmd == "down") {
                report(2, 1);
                buttons = 1;
            } else if (cmd == "up") {
                report(4, 0);
                buttons = 0;
            } else {
                report(1, buttons);
            }
        } else if (cmd == "sleep") {
            int seconds = 0;
            if (w.size() != 2 || !parse_int(w[1], seconds) || seconds < 0) return fail("sleep: expected SECONDS");
            if (seconds > 0) {
                ScriptItem item{ScriptItem::sleep, {}};
                item.seconds = seconds;
                items.push_back(item);
            }
        } else if (cmd == "png") {
            if (w.size() != 2) return fail("png: expected FILE");
            ScriptItem item{ScriptItem::dump, {}};
            item.dump_kind = 'p';
            item.path = w[1];
            items.push_back(item);
        } else if ((cmd == "text" || cmd == "attr" || cmd == "chars" || cmd == "video") && w.size() == 1) {
            ScriptItem item{ScriptItem::dump, {}};
            item.dump_kind = cmd[0];
            items.push_back(item);
        } else {
            return fail("unknown command: " + cmd);
        }
    }
    return true;
}

// An in-process stand-in platform for modal loops: it hands out a list of
// keystrokes and clicks one by one, as a user would, and records what the
// user saw when each was given.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/platform.h"
#include "support/quiet_platform.h"
#include "screen/input.h"

struct Fed {
    enum Kind { keys, click } kind;
    std::vector<uint8_t> bytes;  // keys: one keystroke
    int col = 0, row = 0;        // click: absolute screen cell
};

inline Fed key(uint8_t b) { return {Fed::keys, {b}}; }
inline Fed ext(uint8_t scan) { return {Fed::keys, {0, scan}}; }
inline Fed click(int col, int row) { return {Fed::click, {}, col, row}; }
// Each byte of a text as one keystroke.
inline std::vector<Fed> typed(const std::string& cp437) {
    std::vector<Fed> out;
    for (char c : cp437) out.push_back(key(static_cast<uint8_t>(c)));
    return out;
}

struct SeenAt {
    CursorShape shape;
    int cur_x, cur_y;  // window-relative cursor
    std::array<std::array<Cell, SCREEN_COLS>, SCREEN_ROWS> cells;
    // Characters of columns col .. col+len-1 of a row, as CP437 bytes.
    std::string bytes(int col, int row, int len) const {
        std::string s;
        for (int i = 0; i < len; ++i) s += static_cast<char>(cells[row - 1][col - 1 + i].ch);
        return s;
    }
    uint8_t attr(int col, int row) const { return cells[row - 1][col - 1].attr; }
};

struct Flash {
    int ms;
    Cell end_cell;  // the cell the caller asked to watch, during the wait
    CursorShape shape;
};

// Thrown when the loop asks for more input than the test gave.
struct OutOfInput : std::runtime_error {
    OutOfInput() : std::runtime_error("the loop wanted more input") {}
};

class FedPlatform : public QuietPlatform {
public:
    std::deque<Fed> events;
    std::vector<SeenAt> seen;  // before each event was handed out
    std::vector<Flash> waits;
    int watch_col = 1, watch_row = 1;  // absolute cell recorded by wait_ms

    void feed(const std::vector<Fed>& list) { events.insert(events.end(), list.begin(), list.end()); }

    bool key_available(bool) override {
        if (!pending_keys_.empty()) return true;
        if (release_pending_) {
            // The button goes up again after every click.
            release_pending_ = false;
            mouse_event_handler(4, 0, (last_col_ - 1) * 8, (last_row_ - 1) * 8);
            return false;
        }
        if (events.empty()) throw OutOfInput();
        const Console& c = console();
        SeenAt now{c.cursor_shape, c.cur_x, c.cur_y, {}};
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (int col = 0; col < SCREEN_COLS; ++col) now.cells[r][col] = c.cells[r][col];
        seen.push_back(now);
        Fed e = events.front();
        events.pop_front();
        if (e.kind == Fed::keys) {
            pending_keys_.insert(pending_keys_.end(), e.bytes.begin(), e.bytes.end());
            return true;
        }
        last_col_ = e.col;
        last_row_ = e.row;
        release_pending_ = true;
        mouse_event_handler(2, 1, (e.col - 1) * 8, (e.row - 1) * 8);
        return false;
    }
    uint8_t read_key_byte() override {
        if (pending_keys_.empty()) throw OutOfInput();
        uint8_t b = pending_keys_.front();
        pending_keys_.pop_front();
        return b;
    }
    void wait_ms(int ms) override {
        const Console& c = console();
        waits.push_back({ms, c.cells[watch_row - 1][watch_col - 1], c.cursor_shape});
    }

private:
    std::deque<uint8_t> pending_keys_;
    bool release_pending_ = false;
    int last_col_ = 0, last_row_ = 0;
};

// The cell at a 1-based screen column and row.
inline const Cell& cell_at(int col, int row) { return console().cells[row - 1][col - 1]; }
// Characters of columns col .. col+len-1 of a row, as CP437 bytes.
inline std::string screen_bytes(int col, int row, int len) {
    std::string s;
    for (int i = 0; i < len; ++i) s += static_cast<char>(cell_at(col + i, row).ch);
    return s;
}

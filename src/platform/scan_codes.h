// PC keyboard scan codes: the byte that followed a 0 for a key without a
// byte of its own. Every backend turns the keys of its display into these.
#pragma once
#include <cstdint>

// The codes the program names.
enum ScanCode : int {
    SCAN_ALT_Z = 44,
    SCAN_F1 = 59,
    SCAN_HOME = 71,
    SCAN_UP = 72,
    SCAN_PGUP = 73,
    SCAN_LEFT = 75,
    SCAN_RIGHT = 77,
    SCAN_END = 79,
    SCAN_DOWN = 80,
    SCAN_PGDN = 81,
    SCAN_INS = 82,
    SCAN_DEL = 83,
    SCAN_CTRL_LEFT = 115,
    SCAN_CTRL_RIGHT = 116,
    SCAN_CTRL_UP = 141,
    SCAN_CTRL_DOWN = 145,
    SCAN_ALT_LEFT = 155,
    SCAN_ALT_RIGHT = 157,
};

// Further codes of single keys.
inline constexpr int SCAN_CTRL_AT = 3, SCAN_ALT_BACKSPACE = 14, SCAN_SHIFT_TAB = 15;

// Modifiers held with a key. Terminals number them the same way: their
// modifier parameter is 1 + these bits.
enum : int { KEY_SHIFT = 1, KEY_ALT = 2, KEY_CTRL = 4 };

// The keys that give a scan code with and without modifiers; F1 .. F12 in a row.
enum class PcKey { up, down, left, right, home, end, pgup, pgdn, ins, del, f1 };

// Function key n, 1..12.
constexpr PcKey function_key(int n) { return static_cast<PcKey>(static_cast<int>(PcKey::f1) + n - 1); }
constexpr bool is_function_key(PcKey k) { return k >= PcKey::f1; }

// The code of key as the PC keyboard gives it alone, with Shift, Ctrl or Alt
// (Ctrl wins over Alt, Alt over Shift); 0 for no such key.
constexpr int pc_scan_code(PcKey key, int modifiers) {
    struct Row {
        int plain, shift, ctrl, alt;
    };
    constexpr Row rows[] = {
        {72, 72, 141, 152},  // up
        {80, 80, 145, 160},  // down
        {75, 75, 115, 155},  // left
        {77, 77, 116, 157},  // right
        {71, 71, 119, 151},  // home
        {79, 79, 117, 159},  // end
        {73, 73, 132, 153},  // pgup
        {81, 81, 118, 161},  // pgdn
        {82, 82, 146, 162},  // ins
        {83, 83, 147, 163},  // del
    };
    Row r{};
    const int k = static_cast<int>(key);
    const int f = k - static_cast<int>(PcKey::f1);  // 0 for F1
    if (k >= 0 && k < static_cast<int>(PcKey::f1))
        r = rows[k];
    else if (f >= 0 && f < 10)
        r = {59 + f, 84 + f, 94 + f, 104 + f};
    else if (f >= 10 && f < 12)
        r = {133 + (f - 10), 135 + (f - 10), 137 + (f - 10), 139 + (f - 10)};
    if (modifiers & KEY_CTRL) return r.ctrl;
    if (modifiers & KEY_ALT) return r.alt;
    if (modifiers & KEY_SHIFT) return r.shift;
    return r.plain;
}

// Alt with a letter: the code of the letter's key on a US keyboard. Y sits
// where Z is on a German keyboard, so both give 44.
constexpr int alt_letter_scan(uint8_t c) {
    constexpr uint8_t letter_scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    c = static_cast<uint8_t>(c | 0x20);
    if (c < 'a' || c > 'z') return 0;
    if (c == 'y') return SCAN_ALT_Z;
    return letter_scan[c - 'a'];
}

// Alt with a digit: 120 .. 128 for 1 .. 9, 129 for 0; 0 for no digit.
constexpr int alt_digit_scan(uint8_t c) {
    if (c == '0') return 129;
    if (c >= '1' && c <= '9') return 120 + (c - '1');
    return 0;
}

static_assert(pc_scan_code(PcKey::up, 0) == SCAN_UP && pc_scan_code(PcKey::down, 0) == SCAN_DOWN);
static_assert(pc_scan_code(PcKey::left, 0) == SCAN_LEFT && pc_scan_code(PcKey::right, 0) == SCAN_RIGHT);
static_assert(pc_scan_code(PcKey::home, 0) == SCAN_HOME && pc_scan_code(PcKey::end, 0) == SCAN_END);
static_assert(pc_scan_code(PcKey::pgup, 0) == SCAN_PGUP && pc_scan_code(PcKey::pgdn, 0) == SCAN_PGDN);
static_assert(pc_scan_code(PcKey::ins, 0) == SCAN_INS && pc_scan_code(PcKey::del, 0) == SCAN_DEL);
static_assert(pc_scan_code(function_key(1), 0) == SCAN_F1);
static_assert(pc_scan_code(PcKey::left, KEY_CTRL) == SCAN_CTRL_LEFT);
static_assert(pc_scan_code(PcKey::right, KEY_CTRL) == SCAN_CTRL_RIGHT);
static_assert(pc_scan_code(PcKey::up, KEY_CTRL) == SCAN_CTRL_UP);
static_assert(pc_scan_code(PcKey::down, KEY_CTRL) == SCAN_CTRL_DOWN);
static_assert(pc_scan_code(PcKey::left, KEY_ALT) == SCAN_ALT_LEFT);
static_assert(pc_scan_code(PcKey::right, KEY_ALT) == SCAN_ALT_RIGHT);
static_assert(alt_letter_scan('z') == SCAN_ALT_Z);

/*
 * Splits a terminal's byte stream into PC keyboard and mouse events. Bytes collect in buffer_
 * through feed, and next runs step until an event is queued or the rest is an unfinished sequence.
 * step handles plain characters itself and hands escape sequences to after_escape, which picks
 * csi, ss3 or an Alt key. What they recognise goes through key, extended or mouse into ready_. A
 * lone Esc looks like the start of a sequence, so the caller has to wait a little and then call
 * expire to settle it.
 */
#include "platform/terminal/input_decoder.h"

#include <string_view>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/scan_codes.h"

namespace {

constexpr uint8_t ESC = 0x1B;
// Longer than any sequence a terminal sends for a key or a mouse report.
constexpr std::size_t MAX_SEQUENCE = 40;

// The key a CSI or SS3 sequence names by its final letter (F1..F4 by P..S).
std::optional<PcKey> key_of_final(uint8_t final) {
    switch (final) {
        case 'A': return PcKey::up;
        case 'B': return PcKey::down;
        case 'C': return PcKey::right;
        case 'D': return PcKey::left;
        case 'H': return PcKey::home;
        case 'F': return PcKey::end;
        case 'P': case 'Q': case 'R': case 'S': return function_key(final - 'P' + 1);
        default: return std::nullopt;
    }
}

bool is_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Parameters of a control sequence: numbers separated by ';' (sub-parameters
// after ':' are skipped), an empty one counting as absent.
std::vector<int> parameters(const std::string& s) {
    // The result has at least one element, which lets callers use par[0] and par.back() unchecked:
    // "" gives {-1}, "1;5" gives {1, 5} and "4:3;2" gives {4, 2}.
    std::vector<int> out;
    int value = -1;
    bool sub = false;
    for (char c : s) {
        if (c == ';') {
            out.push_back(value);
            value = -1;
            sub = false;
        } else if (c == ':') {
            sub = true;
        } else if (c >= '0' && c <= '9' && !sub) {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            // The cap keeps a long run of digits from overflowing the int in the next
            // multiplication.
            if (value > 100000) value = 100000;
        }
    }
    out.push_back(value);
    return out;
}

// Terminals send one plus a bit mask, so 5 gives 4 and 2 gives 1; an absent parameter (-1) gives
// 0. Callers combine the result with KEY_ALT and KEY_CTRL, so those must use the same bits.
int modifiers_of(int m) { return m >= 1 ? (m - 1) & 7 : 0; }

}  // namespace

void InputDecoder::feed(const void* data, std::size_t n) { buffer_.append(static_cast<const char*>(data), n); }

TermEvent InputDecoder::next() {
    // A step may consume bytes without making an event, so this goes on until one is queued or
    // more input is needed.
    while (ready_.empty() && !buffer_.empty())
        if (step() == Step::need_more) break;
    if (ready_.empty()) return {};
    TermEvent e = ready_.front();
    ready_.pop_front();
    return e;
}

void InputDecoder::expire() {
    // Settling the front of the buffer can free bytes behind it that decode normally, hence the
    // outer loop.
    for (;;) {
        while (!buffer_.empty() && step() == Step::done) {
        }
        if (buffer_.empty()) return;
        // What is left is the start of a sequence that never finished.
        if (buffer_[0] == static_cast<char>(ESC) && buffer_.size() <= 2) {
            if (buffer_.size() == 1) {
                key(ESC);
                consume(1);
            } else if (buffer_[1] == 'O') {
                // Alt+O sends the same two bytes that open an SS3 sequence, so only the timeout
                // can tell them apart.
                extended(alt_letter_scan('o'));
                consume(2);
            } else if (buffer_[1] == '[') {
                key(ESC);
                key('[');
                consume(2);
            } else {
                key(ESC);
                consume(1);
            }
        } else {
            // A sequence cut short, or half a UTF-8 character.
            buffer_.clear();
        }
    }
}

void InputDecoder::key(uint8_t b) {
    TermEvent e;
    e.kind = TermEvent::key_event;
    e.bytes[0] = b;
    e.length = 1;
    ready_.push_back(e);
}

void InputDecoder::extended(int scan) {
    // Drops what does not fit the scan code byte, so callers can pass the result of a lookup
    // without checking it.
    if (scan <= 0 || scan > 255) return;
    TermEvent e;
    e.kind = TermEvent::key_event;
    e.bytes[0] = 0;
    e.bytes[1] = static_cast<uint8_t>(scan);
    e.length = 2;
    ready_.push_back(e);
}

void InputDecoder::mouse(int code, int col, int row, bool release) {
    if (code & 64 || code & 128) return;  // wheel and extra buttons
    // The low two bits are the button: 0 is left, 3 is none.
    int button = code & 3;
    bool motion = code & 32;
    bool on_screen = col >= 1 && col <= SCREEN_COLS && row >= 1 && row <= SCREEN_ROWS;
    MouseReport r{};
    if (motion) {
        r.mask = 1;
    } else if (release) {
        // X10 releases do not name the button; SGR ones do.
        if (button != 0 && button != 3) return;
        // A nameless release counts as the left button's only while that button is down; otherwise
        // letting go of another button would report a left release.
        if (button == 3 && !left_down_) return;
        left_down_ = false;
        r.mask = 4;
    } else {
        // Only a press must lie on the screen. A release is taken anywhere, so a drag that ends
        // outside still ends.
        if (button != 0 || !on_screen) return;
        left_down_ = true;
        r.mask = 2;
    }
    // Motion takes the button state from presses seen, so that a drag begun
    // outside the screen never counts as a press.
    r.buttons = left_down_ ? 1 : 0;
    // Terminal cells count from 1 and pixels from 0: column 3 becomes 16. Positions outside are
    // pulled to the nearest edge cell.
    r.x = (std::clamp(col, 1, SCREEN_COLS) - 1) * 8;
    r.y = (std::clamp(row, 1, SCREEN_ROWS) - 1) * 8;
    TermEvent e;
    e.kind = TermEvent::mouse_event;
    e.mouse = r;
    ready_.push_back(e);
}

// Needs a non-empty buffer. Each return of done has consumed at least one byte, or the loops in
// next and expire would never end.
InputDecoder::Step InputDecoder::step() {
    uint8_t b0 = static_cast<uint8_t>(buffer_[0]);
    if (b0 == ESC) return after_escape();
    if (b0 < 0x80) {
        switch (b0) {
            case 0x00: extended(SCAN_CTRL_AT); break;  // as the PC keyboard gives it
            case 0x0A: key(13); break;
            // Many terminals send DEL for the Backspace key, where a PC keyboard gives 8.
            case 0x7F: key(8); break;
            default: key(b0); break;
        }
        consume(1);
        return Step::done;
    }
    if (encoding_ == GlyphEncoding::latin1 || encoding_ == GlyphEncoding::latin9) {
        char32_t c = b0;
        if (encoding_ == GlyphEncoding::latin9) {
            // The two strings run in parallel: the byte at index k of the second stands for the
            // character at index k of the first, so 0xA4 becomes the euro sign.
            static constexpr std::u32string_view moved = U"€ŠšŽžŒœŸ";
            static constexpr std::string_view at = "\xA4\xA6\xA8\xB4\xB8\xBC\xBD\xBE";
            if (std::size_t k = at.find(static_cast<char>(b0)); k != std::string_view::npos) c = moved[k];
        }
        int b = cp437_from_unicode(c);
        // Bytes 0x80 to 0x9F are control codes in these sets and are dropped. The section sign
        // needs its own test because code page 437 keeps it below 0x20.
        if (b0 >= 0xA0 && (b >= 0x80 || b == CP437_SECTION_SIGN)) key(static_cast<uint8_t>(b));
        consume(1);
        return Step::done;
    }
    // The lead byte's top bits give the length: 0xC3 starts two bytes, 0xE2 three. A stray
    // continuation byte gives 0 and is dropped alone.
    int len = (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    if (len == 0) {
        consume(1);
        return Step::done;
    }
    if (buffer_.size() < static_cast<std::size_t>(len)) {
        // Checks the part that has arrived, so a broken character does not hold up what follows:
        // for 0xE2 'A' only 0xE2 is dropped and the A is typed.
        for (std::size_t i = 1; i < buffer_.size(); ++i)
            if ((static_cast<uint8_t>(buffer_[i]) >> 6) != 2) {
                consume(1);
                return Step::done;
            }
        return Step::need_more;
    }
    char32_t c = 0;
    int got = utf8_decode(reinterpret_cast<const unsigned char*>(buffer_.data()), buffer_.size(), 0, c);
    if (got == 0) {
        consume(1);
        return Step::done;
    }
    int b = cp437_from_unicode(c);
    // Characters outside the code page are dropped, and so are those that
    // would arrive as control codes.
    if (b >= 0x80 || b == CP437_SECTION_SIGN) key(static_cast<uint8_t>(b));
    consume(static_cast<std::size_t>(got));
    return Step::done;
}

InputDecoder::Step InputDecoder::after_escape() {
    if (buffer_.size() < 2) return Step::need_more;
    uint8_t b1 = static_cast<uint8_t>(buffer_[1]);
    if (b1 == '[') return csi(2, 0);
    if (b1 == 'O') return ss3(2, 0);
    // A doubled Esc before '[' or 'O' is Alt with the key that the sequence names.
    if (b1 == ESC) {
        if (buffer_.size() < 3) return Step::need_more;
        if (buffer_[2] == '[') return csi(3, KEY_ALT);
        if (buffer_[2] == 'O') return ss3(3, KEY_ALT);
        // Only the first Esc is used up; the second may open something of its own, so Esc Esc a
        // gives Esc, then Alt+A.
        key(ESC);
        consume(1);
        return Step::done;
    }
    if (is_letter(b1)) {
        extended(alt_letter_scan(b1));
    } else if (b1 >= '0' && b1 <= '9') {
        extended(alt_digit_scan(b1));
    } else if (b1 == 0x7F || b1 == 0x08) {
        extended(SCAN_ALT_BACKSPACE);
    } else {
        // Esc typed just before another key.
        key(ESC);
        consume(1);
        return Step::done;
    }
    consume(2);
    return Step::done;
}

// p is the index just after the '[': 2, or 3 when an extra Esc came first, in which case mods
// carries KEY_ALT.
InputDecoder::Step InputDecoder::csi(std::size_t p, int mods) {
    if (buffer_.size() <= p) return Step::need_more;
    uint8_t first = static_cast<uint8_t>(buffer_[p]);
    if (first == '[') {
        // The Linux console's F1..F5.
        if (buffer_.size() <= p + 1) return Step::need_more;
        uint8_t c = static_cast<uint8_t>(buffer_[p + 1]);
        if (c >= 'A' && c <= 'E') extended(pc_scan_code(function_key(c - 'A' + 1), mods));
        consume(p + 2);
        return Step::done;
    }
    if (first == 'M') {
        // Legacy mouse report: three bytes, each offset by 32.
        if (buffer_.size() < p + 4) return Step::need_more;
        int cb = static_cast<uint8_t>(buffer_[p + 1]) - 32;
        int cx = static_cast<uint8_t>(buffer_[p + 2]) - 32;
        int cy = static_cast<uint8_t>(buffer_[p + 3]) - 32;
        consume(p + 4);
        // Button bits 3 mean a release only without the motion and wheel bits: byte 35 gives 3, a
        // release, while 67 gives 35, a move with no button held.
        if (cb >= 0) mouse(cb, cx, cy, (cb & 3) == 3 && !(cb & 32) && !(cb & 64));
        return Step::done;
    }
    std::size_t i = p;
    while (i < buffer_.size()) {
        uint8_t c = static_cast<uint8_t>(buffer_[i]);
        // A byte from 0x40 to 0x7E ends the sequence; parameters and intermediates lie from 0x20
        // to 0x3F.
        if (c >= 0x40 && c <= 0x7E) break;
        if (c < 0x20 || c > 0x3F) {
            // Not a control sequence after all: drop what came so far.
            consume(i);
            return Step::done;
        }
        ++i;
    }
    if (i >= buffer_.size()) {
        // Without this limit a sequence that never ends would hold back all later input.
        if (buffer_.size() > MAX_SEQUENCE) buffer_.clear();
        return Step::need_more;
    }
    std::string body = buffer_.substr(p, i - p);
    char final = buffer_[i];
    consume(i + 1);

    // A leading '<', '=', '>' or '?' marks a private sequence. It is taken off so that the numbers
    // parse; of these only '<' mouse reports and the '?' answer have an effect.
    char prefix = !body.empty() && body[0] >= '<' && body[0] <= '?' ? body[0] : 0;
    if (prefix) body.erase(0, 1);
    for (char c : body)
        if (c < 0x30) return Step::done;  // intermediate bytes: nothing a key sends
    std::vector<int> par = parameters(body);

    if (prefix == '<') {
        if ((final == 'M' || final == 'm') && par.size() >= 3 && par[0] >= 0)
            mouse(par[0], par[1], par[2], final == 'm');
        return Step::done;
    }
    // The answer to the device attributes request (CSI ? ... c): the
    // terminal is one that answers.
    if (prefix == '?' && final == 'c') ++answers_;
    if (prefix) return Step::done;

    // The modifier is the second parameter: Esc [ 1 ; 5 C is Ctrl+Right.
    int m = par.size() >= 2 ? modifiers_of(par[1]) : 0;
    std::optional<PcKey> k = key_of_final(final);
    switch (final) {
        case 'Z': extended(SCAN_SHIFT_TAB); return Step::done;
        case '~':
            switch (par[0]) {
                case 1: case 7: k = PcKey::home; break;
                case 2: k = PcKey::ins; break;
                case 3: k = PcKey::del; break;
                case 4: case 8: k = PcKey::end; break;
                case 5: k = PcKey::pgup; break;
                case 6: k = PcKey::pgdn; break;
                // The numbering skips 16 and 22, hence the three offsets: 15 is F5, 17 is F6, 21
                // is F10 and 23 is F11.
                case 11: case 12: case 13: case 14: case 15: k = function_key(par[0] - 10); break;
                case 17: case 18: case 19: case 20: case 21: k = function_key(par[0] - 11); break;
                case 23: case 24: k = function_key(par[0] - 12); break;
                default: break;
            }
            break;
        default: break;
    }
    if (!k) return Step::done;
    // The held modifiers are asked for only when the sequence carried none, neither as a parameter
    // nor by a leading Esc; function keys are left out.
    if (par.size() < 2 && mods == 0 && modifier_source_ && !is_function_key(*k)) m = modifier_source_();
    extended(pc_scan_code(*k, m | mods));
    return Step::done;
}

InputDecoder::Step InputDecoder::ss3(std::size_t p, int mods) {
    // Some terminals put parameters before the final letter, so digits and ';' are skipped to
    // reach it.
    std::size_t i = p;
    while (i < buffer_.size() && ((buffer_[i] >= '0' && buffer_[i] <= '9') || buffer_[i] == ';')) ++i;
    if (i >= buffer_.size()) {
        if (buffer_.size() > MAX_SEQUENCE) buffer_.clear();
        return Step::need_more;
    }
    std::vector<int> par = parameters(buffer_.substr(p, i - p));
    uint8_t final = static_cast<uint8_t>(buffer_[i]);
    consume(i + 1);
    // The modifier is the last parameter here, so both O 5 P and O 1 ; 5 P are read as F1 with
    // modifier 5.
    int m = modifiers_of(par.back()) | mods;
    std::optional<PcKey> k = key_of_final(final);
    switch (final) {
        case 'A': case 'B': case 'C': case 'D': case 'H': case 'F': case 'P': case 'Q': case 'R': case 'S':
            break;
        // Cursor keys with Ctrl as some terminals send them.
        case 'a': k = PcKey::up; m |= KEY_CTRL; break;
        case 'b': k = PcKey::down; m |= KEY_CTRL; break;
        case 'c': k = PcKey::right; m |= KEY_CTRL; break;
        case 'd': k = PcKey::left; m |= KEY_CTRL; break;
        // The keypad in application mode.
        case 'M': key(13); return Step::done;
        case 'j': key('*'); return Step::done;
        case 'k': key('+'); return Step::done;
        case 'm': key('-'); return Step::done;
        case 'n': key('.'); return Step::done;
        case 'o': key('/'); return Step::done;
        default:
            // 'p' to 'y' are the keypad digits 0 to 9 in order, so 's' types 3. Other letters are
            // dropped.
            if (final >= 'p' && final <= 'y') key(static_cast<uint8_t>('0' + (final - 'p')));
            return Step::done;
    }
    // Every case that reaches this point has set k, which makes reading *k valid; a new case that
    // breaks out of the switch must set it too.
    if (par.back() < 0 && mods == 0 && modifier_source_ && !is_function_key(*k)) m = modifier_source_();
    extended(pc_scan_code(*k, m));
    return Step::done;
}

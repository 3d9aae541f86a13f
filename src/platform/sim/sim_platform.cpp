#include "platform/sim/sim_platform.h"

#include <chrono>
#include <cstdio>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/screen_image.h"

SimPlatform::SimPlatform(std::string dir, int64_t start_ms, bool has_mouse, std::vector<ScriptItem> script,
                         std::ostream& out)
    : dir_(std::move(dir)), clock_ms_(start_ms), has_mouse_(has_mouse), script_(script.begin(), script.end()),
      out_(out) {}

void SimPlatform::send_frames(std::ostream& out, ColourMode mode) {
    frames_ = &out;
    writer_ = TerminalWriter(mode);
    writer_.resize(SCREEN_COLS, SCREEN_ROWS);
}

void SimPlatform::show() {
    if (!frames_) return;
    *frames_ << writer_.frame(console());
    frames_->flush();
    shown_ = true;
}

bool SimPlatform::block() {
    show();
    for (;;) {
        if (script_.empty()) {
            out_.flush();
            throw SimPowerOff{};
        }
        ScriptItem& item = script_.front();
        switch (item.kind) {
            case ScriptItem::dump:
                if (item.dump_kind == 'p')
                    dump_png(item.path);
                else
                    dump(item.dump_kind);
                script_.pop_front();
                continue;
            case ScriptItem::sleep:
                // One wait per second: the clock moves to the next full second.
                clock_ms_ = (clock_ms_ / 1000 + 1) * 1000;
                if (--item.seconds == 0) script_.pop_front();
                return false;
            case ScriptItem::keys: {
                std::vector<uint8_t> bytes = std::move(item.bytes);
                script_.pop_front();
                if (input_.key(bytes.data(), static_cast<int>(bytes.size())) == Taken::nothing) continue;
                return true;
            }
            case ScriptItem::mouse: {
                ScriptItem report = item;
                script_.pop_front();
                // Without a mouse, or with a handler that asked for other
                // conditions, the report is lost as the driver would lose it.
                if (!has_mouse_) continue;
                if (input_.mouse(report.mask, report.buttons, (report.col - 1) * 8, (report.row - 1) * 8) ==
                    Taken::nothing)
                    continue;
                return false;
            }
        }
    }
}

void SimPlatform::wait_ms(int ms) {
    // As a terminal does once its screen is up.
    if (shown_) show();
    if (ms > 0) clock_ms_ += ms;
}

LocalTime SimPlatform::now() {
    using namespace std::chrono;
    sys_time<milliseconds> t{milliseconds{clock_ms_}};
    sys_days day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss<milliseconds> hms{t - day};
    return {static_cast<int>(ymd.year()),
            static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())),
            static_cast<int>(hms.hours().count()),
            static_cast<int>(hms.minutes().count()),
            static_cast<int>(hms.seconds().count()),
            static_cast<int>(hms.subseconds().count())};
}

void SimPlatform::write_stdout(const std::string& cp437) {
    std::string text = cp437_stdout_text(cp437);
    if (!text.empty()) at_line_start_ = text.back() == '\n';
    out_ << text;
    out_.flush();
}

DataDirectory SimPlatform::data_directory() { return {dir_, false}; }

void SimPlatform::dump(char kind) {
    if (kind == 'v') return dump_video();
    const Console& con = console();
    // A dump starts on a line of its own.
    if (!at_line_start_) out_ << '\n';
    at_line_start_ = true;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        std::string line;
        for (int col = 0; col < SCREEN_COLS; ++col) {
            const Cell& c = con.cells[row][col];
            if (kind == 't') {
                append_cp437_as_utf8(line, c.ch);
            } else {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", kind == 'a' ? c.attr : c.ch);
                line += hex;
            }
        }
        out_ << line << '\n';
    }
    out_.flush();
}

// Three lines: the colours behind the colour numbers 0..15 and the border
// (6-bit components as two hex digits each), and the codes whose glyphs the
// program loaded.
void SimPlatform::dump_video() {
    const VideoState& v = console().video;
    if (!at_line_start_) out_ << '\n';
    at_line_start_ = true;
    auto rgb = [&](const Rgb6& c) {
        char hex[7];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", c.r, c.g, c.b);
        return std::string(hex);
    };
    out_ << "palette";
    for (int c = 0; c < 16; ++c) out_ << ' ' << rgb(v.dac[colour_register(c)]);
    out_ << "\nborder " << static_cast<int>(v.border_register) << ' ' << rgb(v.dac[v.border_register]) << "\nglyphs";
    bool any = false;
    for (int code = 0; code < 256; ++code)
        if (v.glyph_loaded[code]) {
            out_ << ' ' << code;
            any = true;
        }
    out_ << (any ? "\n" : " none\n");
    out_.flush();
}

// The screen as the window would show it, both blinks in their visible half.
void SimPlatform::dump_png(const std::string& path) {
    std::string error;
    if (!font_loaded_) {
        const std::string font_path = rom_font_path();
        if (!load_rom_font(font_path, font_, error))
            throw SimFailure{"cannot read the font " + font_path + ": " + error};
        font_loaded_ = true;
    }
    std::vector<uint32_t> pixels;
    render_screen(console(), font_, BlinkPhase{}, pixels);
    if (!write_png(path, pixels, IMAGE_WIDTH, IMAGE_HEIGHT, error)) throw SimFailure{"cannot write " + path + ": " + error};
}

int64_t sim_time_ms(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    sys_days d = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                 std::chrono::day{static_cast<unsigned>(day)};
    return (d.time_since_epoch().count() * 86400LL + hour * 3600LL + minute * 60LL + second) * 1000LL;
}

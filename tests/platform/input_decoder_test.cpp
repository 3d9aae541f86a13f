#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/input_decoder.h"

namespace {

// Events written compactly: "27" a plain byte, "0:59" an extended key,
// "M2/1@16,24" a mouse report (mask/buttons@x,y).
std::string describe(const TermEvent& e) {
    if (e.kind == TermEvent::key_event)
        return e.length == 1 ? std::to_string(e.bytes[0]) : "0:" + std::to_string(e.bytes[1]);
    return "M" + std::to_string(e.mouse.mask) + "/" + std::to_string(e.mouse.buttons) + "@" +
           std::to_string(e.mouse.x) + "," + std::to_string(e.mouse.y);
}

std::vector<std::string> drain(InputDecoder& d) {
    std::vector<std::string> out;
    for (TermEvent e = d.next(); e.kind != TermEvent::none; e = d.next()) out.push_back(describe(e));
    return out;
}

// Everything the bytes give once no further byte follows.
std::vector<std::string> decode(const std::string& bytes) {
    InputDecoder d;
    d.feed(bytes.data(), bytes.size());
    std::vector<std::string> out = drain(d);
    if (d.incomplete()) {
        d.expire();
        for (const std::string& s : drain(d)) out.push_back(s);
    }
    return out;
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> events;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.events) << c.what;
}

TEST(InputDecoder, PlainBytesAndControlKeys) {
    check({
        {"letters keep their case", "aB", {"97", "66"}},
        {"digits and punctuation", "1;%", {"49", "59", "37"}},
        {"Enter as CR", "\r", {"13"}},
        {"Enter as LF", "\n", {"13"}},
        {"Backspace as DEL", "\x7f", {"8"}},
        {"Backspace as BS", "\x08", {"8"}},
        {"Tab", "\t", {"9"}},
        {"Ctrl+C", "\x03", {"3"}},
        {"Ctrl+Z", "\x1a", {"26"}},
        {"Ctrl+@ never leaves a lone 0", std::string("\0", 1), {"0:3"}},
        {"lone Esc once nothing follows", "\x1b", {"27"}},
        {"two Esc presses", "\x1b\x1b", {"27", "27"}},
    });
}

TEST(InputDecoder, Utf8BecomesCodePage437) {
    check({
        {"a umlaut", "\xc3\xa4", {"132"}},
        {"capital O umlaut and sharp s", "\xc3\x96\xc3\x9f", {"153", "225"}},
        {"three-byte box drawing", "\xe2\x94\x80", {"196"}},
        {"section sign, among the control codes", "\xc2\xa7", {"21"}},
        {"other characters there are no text: dropped", "\xe2\x99\xaa" "\xc2\xb6", {}},
        {"outside the code page: dropped", "x\xe2\x82\xacy", {"120", "121"}},
        {"emoji dropped", "\xf0\x9f\x98\x80" "a", {"97"}},
        {"stray continuation byte dropped", "\x80" "a", {"97"}},
        {"cut short: dropped", "\xc3", {}},
    });
}

TEST(InputDecoder, CursorAndEditingKeysAsTerminalsSendThem) {
    check({
        // xterm and tmux, normal cursor mode
        {"Up", "\x1b[A", {"0:72"}},
        {"Down", "\x1b[B", {"0:80"}},
        {"Right", "\x1b[C", {"0:77"}},
        {"Left", "\x1b[D", {"0:75"}},
        {"Home CSI H", "\x1b[H", {"0:71"}},
        {"End CSI F", "\x1b[F", {"0:79"}},
        // application cursor mode
        {"Up SS3", "\x1bOA", {"0:72"}},
        {"Home SS3", "\x1bOH", {"0:71"}},
        {"End SS3", "\x1bOF", {"0:79"}},
        // tmux send-keys Home/End, the Linux console, rxvt
        {"Home 1~", "\x1b[1~", {"0:71"}},
        {"Home 7~", "\x1b[7~", {"0:71"}},
        {"End 4~", "\x1b[4~", {"0:79"}},
        {"End 8~", "\x1b[8~", {"0:79"}},
        {"Ins", "\x1b[2~", {"0:82"}},
        {"Del", "\x1b[3~", {"0:83"}},
        {"PgUp", "\x1b[5~", {"0:73"}},
        {"PgDn", "\x1b[6~", {"0:81"}},
        {"Shift+Tab", "\x1b[Z", {"0:15"}},
    });
}

TEST(InputDecoder, FunctionKeys) {
    check({
        {"F1 SS3", "\x1bOP", {"0:59"}},
        {"F1 11~", "\x1b[11~", {"0:59"}},
        {"F1 Linux console", "\x1b[[A", {"0:59"}},
        {"F5 Linux console", "\x1b[[E", {"0:63"}},
        {"F1 with modifier 1", "\x1b[1;1P", {"0:59"}},
        {"Shift+F1", "\x1b[1;2P", {"0:84"}},
        {"Ctrl+F1", "\x1b[1;5P", {"0:94"}},
        {"F2 SS3", "\x1bOQ", {"0:60"}},
        {"F5 15~", "\x1b[15~", {"0:63"}},
        {"F6 17~", "\x1b[17~", {"0:64"}},
        {"F10 21~", "\x1b[21~", {"0:68"}},
        {"F12 24~", "\x1b[24~", {"0:134"}},
    });
}

TEST(InputDecoder, ModifiedKeys) {
    check({
        {"Ctrl+Left", "\x1b[1;5D", {"0:115"}},
        {"Ctrl+Right", "\x1b[1;5C", {"0:116"}},
        {"Ctrl+Up", "\x1b[1;5A", {"0:141"}},
        {"Ctrl+Down", "\x1b[1;5B", {"0:145"}},
        {"Alt+Left", "\x1b[1;3D", {"0:155"}},
        {"Alt+Right", "\x1b[1;3C", {"0:157"}},
        {"Shift+Left is Left", "\x1b[1;2D", {"0:75"}},
        {"Ctrl+Shift+Left is Ctrl+Left", "\x1b[1;6D", {"0:115"}},
        {"Ctrl+PgUp", "\x1b[5;5~", {"0:132"}},
        {"Ctrl+PgDn", "\x1b[6;5~", {"0:118"}},
        {"Ctrl+Home", "\x1b[1;5H", {"0:119"}},
        {"Alt+Del", "\x1b[3;3~", {"0:163"}},
        // SS3 with modifiers, and rxvt's Ctrl+arrows
        {"SS3 Ctrl+Left", "\x1bO5D", {"0:115"}},
        {"SS3 1;3 Alt+Right", "\x1bO1;3C", {"0:157"}},
        {"rxvt Ctrl+Left", "\x1bOd", {"0:115"}},
        // Alt as an Esc before the sequence
        {"Esc Esc [D", "\x1b\x1b[D", {"0:155"}},
        {"Esc Esc [C", "\x1b\x1b[C", {"0:157"}},
        {"Esc Esc OA", "\x1b\x1bOA", {"0:152"}},
    });
}

TEST(InputDecoder, AltLetters) {
    check({
        {"Alt+Z", "\x1bz", {"0:44"}},
        {"Alt+Y gives the same code", "\x1by", {"0:44"}},
        {"Alt+Shift+Z", "\x1bZ", {"0:44"}},
        {"Alt+B", "\x1b" "b", {"0:48"}},
        {"Alt+Q", "\x1bq", {"0:16"}},
        {"Alt+M", "\x1bm", {"0:50"}},
        {"Alt+1", "\x1b" "1", {"0:120"}},
        {"Alt+0", "\x1b" "0", {"0:129"}},
        {"Alt+O alone", "\x1bO", {"0:24"}},
        {"Esc then a space", "\x1b ", {"27", "32"}},
        {"Esc then an umlaut", "\x1b\xc3\xa4", {"27", "132"}},
        {"Esc then Enter", "\x1b\r", {"27", "13"}},
    });
}

TEST(InputDecoder, UnknownSequencesLeaveNothingBehind) {
    check({
        {"unknown final", "\x1b[99zq", {"113"}},
        {"unknown tilde code", "\x1b[99~q", {"113"}},
        {"private sequence", "\x1b[?1;2cq", {"113"}},
        {"focus report", "\x1b[Iq", {"113"}},
        {"bracketed paste mark", "\x1b[200~a", {"97"}},
        {"keypad application mode", "\x1bOM\x1bOp\x1bOy", {"13", "48", "57"}},
        {"a sequence broken by a control byte", "\x1b[1\x03", {"3"}},
    });
}

// A terminal in a Latin-1 or Latin-9 locale types a letter as one byte.
TEST(InputDecoder, SingleByteLocalesLetters) {
    struct Case {
        GlyphEncoding encoding;
        std::string bytes;
        std::vector<std::string> events;
    };
    for (const Case& c : std::vector<Case>{
             {GlyphEncoding::latin1, "\xe4\xf6\xfc\xdf\xc4", {"132", "148", "129", "225", "142"}},
             {GlyphEncoding::latin1, "\xa7x", {"21", "120"}},       // the section sign
             {GlyphEncoding::latin9, "\xa4\xe4", {"132"}},        // the euro sign is not in the code page
             {GlyphEncoding::latin9, "\xbd\xfc", {"129"}},        // nor the oe
             {GlyphEncoding::utf8, "\xc3\xa4", {"132"}},
             {GlyphEncoding::latin1, "\x1b[C", {"0:77"}},          // keys as ever
         }) {
        InputDecoder d;
        d.set_encoding(c.encoding);
        d.feed(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(drain(d), c.events) << static_cast<int>(c.encoding) << " " << c.bytes.size();
    }
}

TEST(InputDecoder, DeviceAttributeAnswersAreCountedNotTyped) {
    struct Answer {
        std::string bytes;
        int answers;
    };
    for (const Answer& a : std::vector<Answer>{{"\x1b[?1;2c", 1},       // xterm, tmux
                                               {"\x1b[?6c", 1},         // the Linux console
                                               {"\x1b[?62;22cx\x1b[?1;2c", 2},
                                               {"\x1b[1;2c", 0},        // not private: no answer
                                               {"\x1b[?1;2n", 0}}) {
        InputDecoder d;
        d.feed(a.bytes.data(), a.bytes.size());
        std::vector<std::string> keys = drain(d);
        EXPECT_EQ(d.answers(), a.answers) << a.bytes.substr(1);
        EXPECT_EQ(keys.size(), a.bytes.find('x') != std::string::npos ? 1u : 0u) << a.bytes.substr(1);
    }
}

TEST(InputDecoder, AStreamAsTmuxSendKeysProducesIt) {
    // tmux send-keys Up C-Left M-Left M-Right C-Up C-Down F1 Home End PageUp
    // PageDown IC DC M-z M-y BSpace Enter Tab C-c, then typed "ä", all in one
    // read.
    const std::string stream =
        "\x1b[A\x1b[1;5D\x1b[1;3D\x1b[1;3C\x1b[1;5A\x1b[1;5B\x1bOP\x1b[1~\x1b[4~\x1b[5~\x1b[6~\x1b[2~\x1b[3~"
        "\x1bz\x1by\x7f\r\t\x03\xc3\xa4";
    EXPECT_EQ(decode(stream), (std::vector<std::string>{"0:72", "0:115", "0:155", "0:157", "0:141", "0:145", "0:59",
                                                        "0:71", "0:79", "0:73", "0:81", "0:82", "0:83", "0:44", "0:44",
                                                        "8", "13", "9", "3", "132"}));
}

TEST(InputDecoder, SequencesSplitAcrossReads) {
    InputDecoder d;
    d.feed("\x1b", 1);
    EXPECT_TRUE(drain(d).empty());
    EXPECT_TRUE(d.incomplete());
    d.feed("[1;5", 4);
    EXPECT_TRUE(drain(d).empty());
    d.feed("D\xc3", 2);
    EXPECT_EQ(drain(d), std::vector<std::string>{"0:115"});
    EXPECT_TRUE(d.incomplete());
    d.feed("\xbc", 1);
    EXPECT_EQ(drain(d), std::vector<std::string>{"129"});
    EXPECT_FALSE(d.incomplete());
}

TEST(InputDecoder, SgrMouseReports) {
    check({
        // xterm/tmux with ?1006h: press, drag, release of the left button
        {"press at 3,25", "\x1b[<0;3;25M", {"M2/1@16,192"}},
        {"press, motion, release", "\x1b[<0;1;1M\x1b[<32;2;1M\x1b[<0;2;1m", {"M2/1@0,0", "M1/1@8,0", "M4/0@8,0"}},
        {"motion without a button", "\x1b[<35;80;25M", {"M1/0@632,192"}},
        {"right and middle buttons ignored", "\x1b[<2;5;5M\x1b[<2;5;5m\x1b[<1;5;5M", {}},
        {"wheel ignored", "\x1b[<64;5;5M\x1b[<65;5;5M", {}},
        {"press with Shift counts", "\x1b[<4;10;2M", {"M2/1@72,8"}},
        {"press outside the screen ignored", "\x1b[<0;81;3M\x1b[<0;3;26M", {}},
        {"motion outside clamped", "\x1b[<35;120;40M", {"M1/0@632,192"}},
        {"release outside clamped", "\x1b[<0;5;5M\x1b[<0;100;30m", {"M2/1@32,32", "M4/0@632,192"}},
        {"drag begun outside is no press", "\x1b[<0;90;5M\x1b[<32;70;5M", {"M1/0@552,32"}},
        {"keys around a report", "a\x1b[<0;1;1Mb", {"97", "M2/1@0,0", "98"}},
    });
}

TEST(InputDecoder, LegacyMouseReports) {
    auto x10 = [](int cb, int col, int row) {
        return std::string("\x1b[M") + static_cast<char>(cb + 32) + static_cast<char>(col + 32) +
               static_cast<char>(row + 32);
    };
    check({
        {"press and release", x10(0, 3, 25) + x10(3, 3, 25), {"M2/1@16,192", "M4/0@16,192"}},
        {"drag", x10(0, 1, 1) + x10(32, 2, 2), {"M2/1@0,0", "M1/1@8,8"}},
        {"release without a press", x10(3, 3, 3), {}},
        {"right button", x10(2, 3, 3), {}},
        {"wheel", x10(64, 3, 3), {}},
        {"plain motion", x10(35, 4, 4), {"M1/0@24,24"}},
    });
}

TEST(InputDecoder, LinuxConsoleModifiersAreAskedFor) {
    static int held = 0;
    InputDecoder d;
    d.set_modifier_source([] { return held; });
    held = KEY_CTRL;
    d.feed("\x1b[D", 3);
    EXPECT_EQ(drain(d), std::vector<std::string>{"0:115"});
    held = KEY_ALT;
    d.feed("\x1b[C", 3);
    EXPECT_EQ(drain(d), std::vector<std::string>{"0:157"});
    // A sequence that names its modifiers is taken as it says.
    held = KEY_CTRL;
    d.feed("\x1b[1;3D", 6);
    EXPECT_EQ(drain(d), std::vector<std::string>{"0:155"});
}

}  // namespace

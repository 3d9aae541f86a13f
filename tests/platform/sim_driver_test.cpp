/*
 * Checks the simulator's script language at two levels. The Script tests parse text in this
 * process and compare the items it yields, each a key delivery, a mouse step or a pause. The
 * SimDriver tests fill a temporary program directory and run whole scripts there, judging the exit
 * status, the printed dumps, the captured screens and the files left behind. Refused input is
 * covered at both levels, down to a script path that cannot be read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

#include "platform/sim/script.h"
#include "support/fixtures.h"
#include "support/sim_in_process.h"

namespace {

TEST(Script, KeysBecomeDosBytes) {
    auto items = script_items("key B\nkey esc\nkey f1\nkey alt-z\nkey ctrl-down 2\nbyte 0 59\nbyte 132\n# note\n");
    // Seven commands give eight items because the count in "key ctrl-down 2" repeats the key as
    // separate items. Extended keys are a zero byte followed by a second code, so "byte 0 59"
    // equals "key f1".
    std::vector<std::vector<uint8_t>> expected = {{'B'}, {27}, {0, 59}, {0, 44}, {0, 145}, {0, 145}, {0, 59}, {132}};
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind, ScriptItem::keys);
        EXPECT_EQ(items[i].bytes, expected[i]) << i;
    }
}

TEST(Script, TypeSendsEveryCharacterAsCodePageBytes) {
    auto items = script_items("type ä #1\n");
    std::vector<uint8_t> bytes;
    for (auto& i : items) bytes.push_back(i.bytes.at(0));
    // The UTF-8 ä takes two bytes in the script but becomes the single byte 0x84, and a # inside
    // the text does not start a comment.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x84, ' ', '#', '1'}));
    // The escape is a tab followed by "ab": the tab ends the command word and two characters
    // remain.
    auto tabbed = script_items("type\tab\n");
    ASSERT_EQ(tabbed.size(), 2u);
    EXPECT_EQ(tabbed[0].bytes, (std::vector<uint8_t>{'a'}));
}

// Keys typed ahead arrive together, as one delivery; an empty text is none.
TEST(Script, TypeaheadDeliversItsWholeTextAtOnce) {
    auto items = script_items("typeahead nZä #1\ntypeahead\nkey a\n");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, ScriptItem::keys);
    EXPECT_EQ(items[0].bytes, (std::vector<uint8_t>{'n', 'Z', 0x84, ' ', '#', '1'}));
    EXPECT_EQ(items[1].bytes, (std::vector<uint8_t>{'a'}));
}

TEST(Script, ClickIsMoveDownUp) {
    auto items = script_items("click 5 25\n");
    ASSERT_EQ(items.size(), 3u);
    // Mask 1 is the move, 2 the press and 4 the release; the button bit is set at the press and
    // clear again at the release.
    EXPECT_EQ(items[0].mask, 1);
    EXPECT_EQ(items[1].mask, 2);
    EXPECT_EQ(items[1].buttons, 1);
    EXPECT_EQ(items[2].mask, 4);
    EXPECT_EQ(items[2].buttons, 0);
    EXPECT_EQ(items[2].col, 5);
    EXPECT_EQ(items[2].row, 25);
}

TEST(Script, NumbersAreDecimalOrHexNeverOctal) {
    auto items = script_items("key right 010\nbyte 0x41\nbyte 010\nclick 08 09\nsleep 09\nkey #\nkey # 2\n");
    // One term per script line: items 0 to 9 are the right arrows, 10 and 11 the bytes, 12 to 14
    // the click, 15 the sleep and 16 to 18 the # keys. Read as octal, 010 would give 8 repeats and
    // shift every later index.
    ASSERT_EQ(items.size(), 10u + 2 + 3 + 1 + 1 + 2);
    EXPECT_EQ(items[9].bytes, (std::vector<uint8_t>{0, 77}));
    EXPECT_EQ(items[10].bytes, (std::vector<uint8_t>{0x41}));
    EXPECT_EQ(items[11].bytes, (std::vector<uint8_t>{10}));
    EXPECT_EQ(items[12].col, 8);
    EXPECT_EQ(items[12].row, 9);
    EXPECT_EQ(items[15].kind, ScriptItem::sleep);
    EXPECT_EQ(items[15].seconds, 9);
    for (std::size_t i = 16; i < items.size(); ++i) EXPECT_EQ(items[i].bytes, (std::vector<uint8_t>{'#'}));
}

TEST(Script, LinesOfOtherBlanksAreEmptyAndBlanksSeparateWords) {
    struct Case {
        const char* line;
        std::vector<std::vector<uint8_t>> keys;
    };
    const Case cases[] = {
        {"\f", {}},
        {"\v", {}},
        {"\r\r", {}},
        {" \f\v\t\r ", {}},
        {"\f# note", {}},
        {"\fkey a", {{'a'}}},
        {"key\vb\f", {{'b'}}},
        {"\vtype\fcd", {{'c'}, {'d'}}},
    };
    for (const Case& c : cases) {
        // The closing key z shows that parsing goes on after the odd line instead of stopping
        // there.
        auto items = script_items(std::string(c.line) + "\nkey z\n");
        std::vector<std::vector<uint8_t>> keys;
        for (const ScriptItem& i : items) keys.push_back(i.bytes);
        std::vector<std::vector<uint8_t>> expected = c.keys;
        expected.push_back({'z'});
        EXPECT_EQ(keys, expected) << testing::PrintToString(std::string(c.line));
    }
    // The driver itself runs such a script (it read past the words before).
    TempDir dir;
    make_program_dir(dir.path());
    SimRun run = run_sim(dir.path(), "\f\n\v\nscreen\n");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.screens.size(), 1u);
}

TEST(Script, BadLinesAreReportedWithTheirNumber) {
    // Columns and rows start at 1 and columns end at 80. A second byte is allowed only after 0,
    // where it is required, and € has no byte in the code page.
    for (const char* bad : {"key nosuchkey", "click 0 1", "click 81 1", "byte 256", "byte 0", "sleep x", "jump",
                            "text now", "key a 0", "byte 65 30", "byte 0 0x", "byte 1e1", "sleep 5s", "key a 1.5", "type a€b", "typeahead a€b"}) {
        std::istringstream in(std::string("key a\n") + bad + "\n");
        std::vector<ScriptItem> items;
        ScriptError error{};
        EXPECT_FALSE(parse_script(in, items, error)) << bad;
        EXPECT_EQ(error.line, 2) << bad;
    }
}

TEST(SimDriver, DumpsTextAttributesAndCharacters) {
    TempDir dir;
    make_program_dir(dir.path());
    SimRun run = run_sim(dir.path(), "text\nattr\nchars\n");
    std::istringstream out(run.output);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(out, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 75u);
    // find counts bytes, and a line-drawing character takes three in UTF-8, so offset 48 means
    // sixteen of them come before the match.
    EXPECT_EQ(lines[0].find("──-VelMora──"), 17u * 3 - 3);
    EXPECT_EQ(lines[24].substr(0, 8), " Beenden");
    // 80 cells at two hex digits each.
    EXPECT_EQ(lines[25].size(), 160u);
    EXPECT_EQ(lines[25].substr(0, 2), "31");
    EXPECT_EQ(lines[50].substr(0, 4), "C4C4");
}

TEST(SimDriver, ScriptEndSwitchesOffWithoutTheExitSequence) {
    TempDir dir;
    make_program_dir(dir.path());
    std::vector<uint8_t> before = read_file(dir.file("velmora.bin"));
    SimRun run = run_sim(dir.path(), "key x\nsleep 3\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(read_file(dir.file("velmora.bin")), before);
}

TEST(SimDriver, AClockStartThatIsNoDateIsRefused) {
    TempDir dir;
    make_program_dir(dir.path());
    // In turn: no leap year, a 30-day month, a three-digit day, hour 24, missing seconds and a
    // trailing character.
    for (const char* now : {"2026-02-29 10:00:00", "2026-04-31 10:00:00", "2026-01-257 10:00:00",
                            "2026-01-01 24:00:00", "2026-01-01 10:00", "2026-01-01 10:00:00x"}) {
        SimOptions o;
        o.now = now;
        SimRun run = run_sim(dir.path(), "screen\n", o);
        EXPECT_EQ(run.status, 2) << now;
        EXPECT_TRUE(run.screens.empty()) << now;
    }
    SimOptions leap;
    leap.now = "2028-02-29 10:00:00";
    SimRun run = run_sim(dir.path(), "screen\n", leap);
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(run.screens[0].text(2, 57, 12), "Di 29.2.28  ");
}

TEST(SimDriver, AScriptThatCannotBeReadIsAnError) {
    TempDir dir;
    make_program_dir(dir.path());
    // A directory can be opened on Linux but not read, while the second path cannot even be
    // opened; both must end with status 2.
    for (const std::string& script : {dir.path(), dir.file("no-such-script")}) {
        std::string cmd = std::string(VELMORA_SIM) + " " + dir.path() + " " + script + " 2>/dev/null";
        // system returns a wait status, so the exit code is valid only once WIFEXITED holds.
        int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << script;
        EXPECT_EQ(WEXITSTATUS(raw), 2) << script;
    }
}

}  // namespace

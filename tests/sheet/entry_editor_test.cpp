// The entry editor as a user works it: keys and clicks in velmora-sim, the
// screen it leaves, and the file python3-dbf reads after the exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "sheet/diary_fixture.h"
#include "support/dbf_reader.h"

namespace {

constexpr int X = 48, Y = 5;

// Five entries on Monday, 1 September 1997 (today), on sheet lines 1..5 in
// rows 8..12: the frame has 10 rows (5..14), the buttons stand on row 13.
std::vector<DbfRecord> full_day() {
    return {
        rec('F', 1700, 9, 1, "Fest"), rec('G', 1950, 9, 1, "Anna"),          rec('N', 1997, 9, 1, "Arzt"),
        rec('N', 1997, 9, 1, "Zahnarzt"), rec('L', 1997, 9, 1, "bis 05.09 Kur"),
    };
}

uint8_t selected_border(const SettingsBlock& b, int slot) {
    return static_cast<uint8_t>((b.slot[slot] & 0x70) + (b.slot[SLOT_BARS] & 0x0F));
}

// The selection's two border cells stand out, every other listed row's and
// the button row's are in the frame's colour.
void expect_selected_row(const Diary& d, const SimScreen& s, int selected, int last_row, int bg_slot,
                         const std::string& what) {
    for (int row = Y + 3; row <= last_row; ++row) {
        const uint8_t want = row == selected ? selected_border(d.settings, bg_slot) : editing_frame(d.settings, bg_slot);
        EXPECT_EQ(s.attr_at(X, row), want) << what << " row " << row;
        EXPECT_EQ(s.attr_at(X + 32, row), want) << what << " row " << row;
        EXPECT_EQ(s.char_at(X, row), 0xDD) << what << " row " << row;
        EXPECT_EQ(s.char_at(X + 32, row), 0xDE) << what << " row " << row;
    }
}

TEST(EntryEditor, TheKeyETakesTheFirstLineAndShowsTheCommandsOnTheFrame) {
    Diary d;
        d.records = full_day();
    SimScreen s = d.after("key e");
    for (auto [col, row] : {std::pair{X, Y}, {X + 17, Y}, {X + 32, Y + 9}, {X + 31, Y + 9}})
        EXPECT_EQ(s.attr_at(col, row), editing_frame(d.settings, SLOT_WEEKDAY)) << col << "," << row;
    EXPECT_EQ(s.text(Y, X + 2, 29), "Feiertag       █             ");
    EXPECT_EQ(s.attr_at(X + 2, Y), d.slot(SLOT_BARS));
    EXPECT_EQ(s.attr_at(X + 25, Y), d.slot(SLOT_BARS));
    EXPECT_EQ(s.text(14, X + 2, 29), "Esc∙Zurück   Löschen   Editor");
    for (int col : {X + 2, X + 4, X + 15, X + 25}) EXPECT_EQ(s.attr_at(col, 14), d.slot(SLOT_HOTKEY)) << col;
    for (int col : {X + 5, X + 16, X + 26}) EXPECT_EQ(s.attr_at(col, 14), d.slot(SLOT_MOUSEFIELD)) << col;
    // The buttons give way to blanks in the colour of the selected kind.
    EXPECT_EQ(text_at(s, X + 1, 13, 16), "");
    for (int col = X + 1; col <= X + 16; ++col) EXPECT_EQ(s.attr_at(col, 13), d.slot(SLOT_HOLIDAY)) << col;
    expect_selected_row(d, s, 8, 13, SLOT_WEEKDAY, "key e");
    // The lines themselves are as the sheet drew them.
    EXPECT_EQ(text_at(s, X + 1, 10, 31), " Arzt");
}

TEST(EntryEditor, KeysAndClicksMoveTheSelectionAndItsKindFollows) {
    struct Case {
        const char* script;
        int row;          // of the selected line
        const char* top;  // the frame's top row from x+2
    } cases[] = {
        {"key e", 8, "Feiertag       █             "},
        {"key e\nkey up", 8, "Feiertag       █             "},
        {"key e\nkey down", 9, "Geburtstag                   "},
        // The name is written with seven blanks behind it; the longer name
        // of a birthday selected on the way leaves its blanks.
        {"key e\nkey down 2", 10, "Notiz             Verschieben"},
        {"key e\nkey down 9", 12, "Langzeit                     "},
        {"key e\nkey down 4\nkey up", 11, "Notiz             Verschieben"},
        {"click 60 11", 11, "Notiz       ████  Verschieben"},
        {"click 49 9", 9, "Geburtstag                   "},
        {"key e\nclick 80 12", 12, "Langzeit       █             "},
        // The button row and the rows below the list select nothing.
        {"key e\nkey down\nclick 60 13", 9, "Geburtstag                   "},
    };
    for (const Case& c : cases) {
        Diary d;
        d.records = full_day();
        SimScreen s = d.after(c.script);
        EXPECT_EQ(s.text(Y, X + 2, 29), c.top) << c.script;
        expect_selected_row(d, s, c.row, 13, SLOT_WEEKDAY, c.script);
    }
    // A note on the main screen can be moved: its command in the colours of a label.
    Diary d;
        d.records = full_day();
    SimScreen s = d.after("key e\nkey down 2");
    EXPECT_EQ(s.attr_at(X + 20, Y), d.slot(SLOT_HOTKEY));
    EXPECT_EQ(s.attr_at(X + 21, Y), d.slot(SLOT_MOUSEFIELD));
}

TEST(EntryEditor, EscLeavesAndTheSheetIsDrawnAsBefore) {
    Diary d;
        d.records = full_day();
    for (const char* leave : {"key esc", "click 50 14", "click 59 14"}) {
        // A note selected last: the sheet offers notes again, as before.
        std::vector<SimScreen> s = d.screens(std::string("screen\nkey e\nkey down 2\n") + leave + "\nscreen\n");
        EXPECT_EQ(std::memcmp(s[0].ch, s[1].ch, sizeof s[0].ch), 0) << leave;
        EXPECT_EQ(std::memcmp(s[0].attr, s[1].attr, sizeof s[0].attr), 0) << leave;
    }
    // The kind selected last colours the button row afterwards.
    SimScreen s = d.after("key e\nkey down\nkey esc");
    EXPECT_EQ(text_at(s, X + 1, 13, 31), " [N] [L] [F] [G]");
    EXPECT_EQ(s.attr_at(X + 20, 13), d.slot(SLOT_BIRTHDAY));
}

TEST(EntryEditor, DeletingAsksFirstWhenTheOptionSaysSo) {
    struct Case {
        bool confirm;
        const char* answer;
        bool deleted;
    } cases[] = {
        {false, "", true},
        {true, "key enter", true},
        {true, "click 61 10", true},  // Ja
        {true, "click 66 10", true},
        {true, "key esc", false},
        {true, "click 38 10", false},  // Nein
        {true, "click 50 10\nkey x\nclick 45 10", false},
    };
    for (const Case& c : cases) {
        Diary d;
        d.records = full_day();
        d.settings.opt_confirm_delete = c.confirm;
        const std::string what = std::string(c.confirm ? "asked, " : "") + c.answer;
        std::vector<SimScreen> s =
            d.screens(std::string("key e\nkey down 2\nkey l\n") + c.answer + "\nscreen\nkey b\n");
        // Arzt is the third line; once deleted, Zahnarzt takes its row.
        EXPECT_EQ(text_at(s[0], X + 1, 10, 31), c.deleted ? " Zahnarzt" : " Arzt") << what;
        EXPECT_EQ(s[0].char_at(X, Y), 0xDB) << what;
        EXPECT_EQ(s[0].attr_at(X, Y), d.slot(SLOT_TODAY)) << what;
        if (!dbf_reader_available()) continue;
        // A deleted entry stays in the file with the deletion mark, until a purge.
        std::vector<std::string> rows = d.saved();
        EXPECT_EQ(rows.size(), 5u) << what;
        EXPECT_NE(std::find(rows.begin(), rows.end(), c.deleted ? "*N|1997|9|1|Arzt|0" : " N|1997|9|1|Arzt|0"),
                  rows.end())
            << what;
        if (!c.deleted) {
            EXPECT_TRUE(d.database() == dbf_bytes(d.records)) << what;
        }
    }
}

TEST(EntryEditor, TheDeleteBoxNamesTheEntryInTheColoursOfItsMode) {
    struct Case {
        const char* script;
        const char* line;  // the entry as the box names it
        int text_slot;     // its colour: the selected kind's
        int box_slot;      // the box's background
    } cases[] = {
        {"key e\nkey down 2\nkey l", " Arzt", SLOT_NOTE, SLOT_HOLIDAY},
        {"key e\nkey down\nkey l", " Anna", SLOT_BIRTHDAY, SLOT_HOLIDAY},
        {"key t\nkey e\nkey l", " Steuer", SLOT_TASKS, SLOT_TASKS},
    };
    for (const Case& c : cases) {
        Diary d;
        d.records = full_day();
        d.records.push_back(rec('A', 100, 1, 1, "Steuer"));
        std::vector<SimScreen> s = d.screens(std::string("screen\n") + c.script + "\nscreen\nkey esc\nscreen\n");
        const SimScreen& box = s[1];
        // Inside columns 37..67, rows y+3 .. y+5.
        EXPECT_EQ(box.text(8, 37, 31), "    Dieser Eintrag löschen?    ") << c.script;
        EXPECT_EQ(box.attr_at(37, 8), d.slot(SLOT_BARS)) << c.script;
        EXPECT_EQ(box.attr_at(67, 8), d.slot(SLOT_BARS)) << c.script;
        EXPECT_EQ(text_at(box, 37, 9, 31), c.line) << c.script;
        EXPECT_EQ(box.attr_at(37, 9), d.slot(c.text_slot)) << c.script;
        EXPECT_EQ(box.attr_at(67, 9), d.slot(c.text_slot)) << c.script;
        EXPECT_EQ(box.text(10, 37, 31), " Esc∙Nein               ╞─┘ Ja ") << c.script;
        for (int col : {38, 61, 63}) EXPECT_EQ(box.attr_at(col, 10), d.slot(SLOT_HOTKEY)) << col;
        for (int col : {41, 45, 64, 66}) EXPECT_EQ(box.attr_at(col, 10), d.slot(SLOT_MOUSEFIELD)) << col;
        // Frame and shadow.
        const uint8_t frame = editing_frame(d.settings, c.box_slot);
        for (auto [col, row, ch] : {std::tuple{36, 8, 219}, {68, 8, 219}, {36, 9, 221}, {68, 9, 222}, {36, 10, 219},
                                    {68, 10, 219}}) {
            EXPECT_EQ(box.char_at(col, row), ch) << c.script << " " << col << "," << row;
            EXPECT_EQ(box.attr_at(col, row), frame) << c.script << " " << col << "," << row;
        }
        for (auto [col, row] : {std::pair{38, 11}, {70, 11}, {69, 9}, {70, 9}}) {
            EXPECT_EQ(box.attr_at(col, row), 0) << c.script << " " << col << "," << row;
        }
        // Nein puts back what the box covered; the editor has ended.
        for (int row = 8; row <= 11; ++row)
            for (int col = 36; col <= 46; ++col) {
                EXPECT_EQ(s[2].char_at(col, row), s[0].char_at(col, row)) << col << "," << row;
                EXPECT_EQ(s[2].attr_at(col, row), s[0].attr_at(col, row)) << col << "," << row;
            }
    }
}

TEST(EntryEditor, HolidaysAndBirthdaysStayWhileTheyAreNotEditable) {
    Diary d;
        d.records = full_day();
    d.settings.opt_fixed_editable = 0;
    d.settings.opt_confirm_delete = 0;
    std::vector<SimScreen> s = d.screens(
        "key e\nkey l\nkey e\nclick 60 8\nscreen\nkey down\nkey l\nkey e\nscreen\nkey down\nkey l\nscreen\nkey b\n");
    // Still editing, the holiday and then the birthday selected and kept.
    EXPECT_EQ(text_at(s[0], X + 1, 8, 31), "                          Fest");
    EXPECT_EQ(s[0].attr_at(X + 1, 8), d.slot(SLOT_HOLIDAY));
    expect_selected_row(d, s[0], 8, 13, SLOT_WEEKDAY, "holiday");
    EXPECT_EQ(s[1].text(14, X + 2, 6), "Esc∙Zu");
    expect_selected_row(d, s[1], 9, 13, SLOT_WEEKDAY, "birthday");
    // The note can go.
    EXPECT_EQ(text_at(s[2], X + 1, 10, 31), " Zahnarzt");
    EXPECT_EQ(s[2].attr_at(X, Y), d.slot(SLOT_TODAY));
}

TEST(EntryEditor, TheTextIsChangedInAFieldOverItsLine) {
    Diary d;
        d.records = full_day();
    std::vector<SimScreen> s =
        d.screens("key e\nkey down 2\nkey e\nscreen\nkey end\ntype  neu\nkey enter\nscreen\nkey b\n");
    const SimScreen& field = s[0];
    EXPECT_EQ(text_at(field, X + 1, 10, 31), " Arzt");
    for (int col = X + 1; col <= X + 31; ++col) EXPECT_EQ(field.attr_at(col, 10), d.slot(SLOT_EDITOR)) << col;
    // The commands gave way to the field's buttons; the top row is blank from x+20.
    EXPECT_EQ(field.text(14, X + 1, 13), "Esc∙Abbrechen");
    EXPECT_EQ(field.text(14, X + 26, 6), "╞─┘ OK");
    EXPECT_EQ(field.text(Y, X + 20, 13), std::string(13, ' '));
    EXPECT_EQ(field.attr_at(X + 25, Y), d.slot(SLOT_HOTKEY));
    EXPECT_EQ(field.text(Y, X + 2, 5), "Notiz");

    EXPECT_EQ(text_at(s[1], X + 1, 10, 31), " Arzt neu");
    EXPECT_EQ(s[1].attr_at(X, Y), d.slot(SLOT_TODAY));
    if (!dbf_reader_available()) GTEST_SKIP() << "python3-dbf is not installed";
    std::vector<std::string> rows = d.saved();
    EXPECT_NE(std::find(rows.begin(), rows.end(), " N|1997|9|1|Arzt neu|0"), rows.end());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), " N|1997|9|1|Arzt|0"), rows.end());
}

TEST(EntryEditor, EditingKeepsEachKindsWidthAndGivingUpKeepsTheText) {
    const std::string x30(30, 'x');
    struct Case {
        const char* script;  // after the sheet shows
        const char* saved;   // the entry afterwards, "" when the file is unchanged
    } cases[] = {
        // A birthday clicked while the sheet offers notes is edited 23 wide.
        {"click 60 9\nkey e\nkey end\ntype xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\nkey enter",
         " G|1950|9|1|Annaxxxxxxxxxxxxxxxxxxx|0"},
        {"key e\nkey down 2\nclick 60 10\nkey end\ntype xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\nkey enter",
         " N|1997|9|1|Arztxxxxxxxxxxxxxxxxxxxxxxxxx|0"},
        {"key e\nkey down 2\nkey e\ntype x\nkey esc", ""},
        {"key e\nkey down 2\nkey e\nkey backspace 4\ntype   \nkey enter", ""},
        {"key e\nkey down 2\nkey e\ntype x\nclick 55 14", ""},  // Abbrechen
    };
    for (const Case& c : cases) {
        Diary d;
        d.records = full_day();
        SimScreen s = d.screens(std::string(c.script) + "\nscreen\nkey b\n")[0];
        EXPECT_EQ(s.attr_at(X, Y), d.slot(SLOT_TODAY)) << c.script;
        if (!*c.saved) {
            EXPECT_TRUE(d.database() == dbf_bytes(d.records)) << c.script;
            EXPECT_EQ(text_at(s, X + 1, 10, 31), " Arzt") << c.script;
            continue;
        }
        if (!dbf_reader_available()) continue;
        std::vector<std::string> rows = d.saved();
        EXPECT_NE(std::find(rows.begin(), rows.end(), c.saved), rows.end()) << c.script;
    }
}

// A birthday's field is 23 wide, but a file may hold 29 characters: the
// field shows what fits, and only an edit cuts the text to the field.
TEST(EntryEditor, ABirthdayLongerThanItsFieldIsKeptWholeUnlessEdited) {
    const std::string whole = "Anna Maria Theresia Schmidtke";
    ASSERT_EQ(whole.size(), 29u);
    struct Case {
        const char* script;  // after the sheet shows
        std::string saved;   // the birthday afterwards, "" when the file is unchanged
    } cases[] = {
        {"click 60 9\nkey e\nscreen\nkey enter", " G|1950|9|1|" + whole + "|0"},
        {"click 60 9\nkey e\nscreen\nkey home\nkey end\ntype X\nclick 75 14", " G|1950|9|1|" + whole + "|0"},
        {"click 60 9\nkey e\nscreen\nkey backspace\nkey enter", " G|1950|9|1|Anna Maria Theresia Sc|0"},
        {"click 60 9\nkey e\nscreen\nkey ins\nkey home\ntype X\nkey enter",
         " G|1950|9|1|Xnna Maria Theresia Sch|0"},
        {"click 60 9\nkey e\nscreen\nkey esc", ""},
    };
    for (const Case& c : cases) {
        Diary d;
        d.records = full_day();
        d.records[1] = rec('G', 1950, 9, 1, whole);
        const std::vector<SimScreen> s = d.screens(std::string(c.script) + "\nscreen\nkey b\n");
        ASSERT_EQ(s.size(), 2u) << c.script;
        // The field shows what fits, and its end cell stays blank.
        EXPECT_EQ(s[0].text(9, X + 1, 25), " " + whole.substr(0, 23) + " ") << c.script;
        if (c.saved.empty()) {
            EXPECT_TRUE(d.database() == dbf_bytes(d.records)) << c.script;
            continue;
        }
        if (!dbf_reader_available()) continue;
        std::vector<std::string> rows = d.saved();
        EXPECT_NE(std::find(rows.begin(), rows.end(), c.saved), rows.end()) << c.script;
    }
}

TEST(EntryEditor, AnEditedRangeIsCheckedAgainstTheOthersButNotItself) {
    Diary d;
    d.records = {rec('L', 1997, 9, 1, "bis 05.09 Kur"), rec('L', 1997, 9, 6, "bis 10.09 Reha")};
    std::vector<SimScreen> s = d.screens(
        "key e\nkey e\nkey home\nkey right 5\nkey del\ntype 6\nkey enter\nscreen\nkey space\nscreen\n"
        "key home\nkey right 5\nkey del\ntype 4\nkey enter\nscreen\nkey b\n");
    EXPECT_EQ(s[0].text(6, X + 2, 26), "   * Überlappungsfehler   ");
    EXPECT_EQ(s[0].attr_at(X + 2, 6), d.slot(SLOT_HELP));
    // The field opens again on the text as typed.
    EXPECT_EQ(text_at(s[1], X + 1, 8, 31), " bis 06.09 Kur");
    EXPECT_EQ(s[1].attr_at(X + 1, 8), d.slot(SLOT_EDITOR));
    EXPECT_EQ(text_at(s[2], X + 1, 8, 31), " bis 04.09 Kur");
    // The panel shows the shorter range: it ends on Thursday the 4th (columns
    // 19..24 of row 5), and Friday the 5th (25..30) is free.
    EXPECT_EQ(s[2].attr_at(19, 5), d.slot(SLOT_LONGTERM));
    EXPECT_NE(s[2].attr_at(23, 5), d.slot(SLOT_LONGTERM));
    EXPECT_NE(s[2].attr_at(25, 5), d.slot(SLOT_LONGTERM));
    if (!dbf_reader_available()) GTEST_SKIP() << "python3-dbf is not installed";
    EXPECT_EQ(d.saved(), (std::vector<std::string>{" L|1997|9|1|bis 04.09 Kur|0", " L|1997|9|6|bis 10.09 Reha|0"}));
}

TEST(EntryEditor, TasksChangePlacesAndTheMovedOneStaysSelected) {
    struct Case {
        const char* keys;  // after e in the todo list
        const char* order;
        int row;  // of the selection
        std::vector<std::string> saved;  // the tasks in the file after the exit; empty: not written
    } cases[] = {
        {"key down 2\nkey h", "Eins Drei Zwei", 9, {" A|100|1|1|Eins|0", " A|200|1|3|Drei|0", " A|300|1|2|Zwei|0"}},
        {"key down 2\nclick 67 5", "Eins Drei Zwei", 9,  // Höher
         {" A|100|1|1|Eins|0", " A|200|1|3|Drei|0", " A|300|1|2|Zwei|0"}},
        {"key down 2\nkey h\nkey t", "Eins Zwei Drei", 10,
         {" A|100|1|1|Eins|0", " A|200|1|2|Zwei|0", " A|300|1|3|Drei|0"}},
        {"key t", "Zwei Eins Drei", 9, {" A|100|1|2|Zwei|0", " A|200|1|1|Eins|0", " A|300|1|3|Drei|0"}},
        {"click 75 5", "Zwei Eins Drei", 9,  // Tiefer
         {" A|100|1|2|Zwei|0", " A|200|1|1|Eins|0", " A|300|1|3|Drei|0"}},
        {"key h", "Eins Zwei Drei", 8, {}},  // the first cannot rise
        {"key down 2\nkey t", "Eins Zwei Drei", 10, {}},
    };
    for (const Case& c : cases) {
        Diary d;
        d.records = {rec('A', 100, 1, 1, "Eins"), rec('A', 200, 1, 2, "Zwei"), rec('A', 300, 1, 3, "Drei")};
        SimScreen s = d.screens(std::string("key t\nkey e\n") + c.keys + "\nscreen\nkey esc\nkey b\n")[0];
        EXPECT_EQ(text_at(s, X + 1, 8, 31) + text_at(s, X + 1, 9, 31) + text_at(s, X + 1, 10, 31),
                  std::string(" ") + c.order)
            << c.keys;
        EXPECT_EQ(s.text(Y, X + 2, 29), "    Priorität:██Höher  Tiefer") << c.keys;
        expect_selected_row(d, s, c.row, 11, SLOT_TASKS, c.keys);
        // A task that changed places is a change the exit writes; a refused
        // step changes nothing.
        if (c.saved.empty()) {
            EXPECT_TRUE(d.database() == dbf_bytes(d.records)) << c.keys;
        } else if (dbf_reader_available()) {
            EXPECT_EQ(d.saved(), c.saved) << c.keys;
        }
    }
}

TEST(EntryEditor, NewPlacesAreWrittenWithTheNextChange) {
    Diary d;
    d.records = {rec('A', 100, 1, 1, "Eins"), rec('A', 200, 1, 2, "Zwei")};
    d.run("key t\nkey e\nkey t\nkey esc\nkey a\ntype Drei\nkey enter\nkey b\n");
    if (!dbf_reader_available()) GTEST_SKIP() << "python3-dbf is not installed";
    EXPECT_EQ(d.saved(), (std::vector<std::string>{" A|100|1|2|Zwei|0", " A|200|1|1|Eins|0", " A|300|9|1|Drei|0"}));
}

TEST(EntryEditor, AnEmptySheetHasNothingToEdit) {
    Diary d;
    std::vector<SimScreen> s = d.screens("key e\nscreen\nkey space\nscreen\n");
    EXPECT_EQ(s[0].text(6, X + 2, 29), "   * NICHTS ZU EDITIEREN!    ");
    EXPECT_EQ(s[0].attr_at(X + 2, 6), d.slot(SLOT_HELP));
    EXPECT_EQ(s[1].text(6, X + 1, 31), std::string(31, ' '));
    EXPECT_EQ(text_at(s[1], X + 1, 8, 31), " [N] [L] [F] [G]");
}

TEST(EntryEditor, ItsHelpBlockExplainsTheCommandsOfTheSelectedKind) {
    struct Case {
        const char* keys;
        std::vector<const char*> rows6to9;
    } cases[] = {
        {"key e", {"", "", "", " Tasten: ↑ ↓"}},
        {"key e\nkey down 2", {" Verschieben: Ein Notiz zu", "   einem anderen Tag bringen.", "", " Tasten: ↑ ↓"}},
        {"key t\nkey e", {" Höher Tiefer: Aufgaben ordnen.", "", "", " Tasten: ↑ ↓"}},
    };
    for (const Case& c : cases) {
        Diary d;
        d.records = full_day();
        d.records.push_back(rec('A', 100, 1, 1, "Steuer"));
        SimScreen s = d.after(std::string("key f1\nkey space\n") + c.keys);
        // Below the frame of 10 rows (8 in the todo list).
        const int top = c.keys[4] == 't' ? Y + 8 : Y + 10;
        EXPECT_EQ(text_at(s, X, top, 33), " Löschen: Der Eintrag wird un-") << c.keys;
        EXPECT_EQ(text_at(s, X, top + 1, 33), "   sichtbar. (Suchen/Undo") << c.keys;
        EXPECT_EQ(text_at(s, X, top + 2, 33), "   zum reaktivieren)") << c.keys;
        EXPECT_EQ(text_at(s, X, top + 3, 33), " Editor oder Klick auf Eintrag:") << c.keys;
        EXPECT_EQ(text_at(s, X, top + 4, 33), "   Text ändern.") << c.keys;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(text_at(s, X, top + 5 + i, 33), c.rows6to9[i]) << c.keys << " " << i;
        for (int row = top; row <= top + 8; ++row) EXPECT_EQ(s.attr_at(X + 32, row), d.slot(SLOT_HELP)) << row;
    }
}

}  // namespace

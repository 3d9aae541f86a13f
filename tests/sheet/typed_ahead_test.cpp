// Keys typed without watching the screen: a message that waits for a key
// drops those that were typed before it showed, so that none of them
// answers it and the rest do not run as commands. Each run is compared with
// one whose user waited for the message before pressing a key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet/diary_fixture.h"

namespace {

constexpr int X = 48, Y = 5;  // the sheet on 1 September 1997

TEST(TypedAhead, AMessageThatWaitsForAKeyDropsTheKeysTypedBeforeIt) {
    struct Case {
        const char* what;
        int notes_on_the_day;
        const char* typed_ahead;  // the first key brings up the message
        const char* waited;       // the same key, pressed alone
        const char* message;      // on the sheet's top strip; empty: a page
    } cases[] = {
        // A note typed into a full day: its e would open the editor, r the
        // colour editor.
        {"full sheet", 15, "nZahnarzt beim Termin", "key n", " * BLATT VOLL! "},
        {"nothing to edit", 0, "eln", "key e", "   * NICHTS ZU EDITIEREN!    "},
        {"help page", 0, ";bn", "key f1", ""},
    };
    for (const Case& c : cases) {
        auto run = [&](const std::string& first) {
            Diary d;
            for (int i = 0; i < c.notes_on_the_day; ++i)
                d.records.push_back(rec('N', 1997, 9, 1, "Alt " + std::to_string(10 + i)));
            std::vector<SimScreen> s = d.screens(first + "\nscreen\nkey space\nscreen\nkey b\n");
            EXPECT_TRUE(d.database() == dbf_bytes(d.records)) << c.what << ": nothing was changed";
            return s;
        };
        const std::vector<SimScreen> ahead = run(std::string("typeahead ") + c.typed_ahead);
        const std::vector<SimScreen> waited = run(c.waited);
        ASSERT_EQ(ahead.size(), 2u) << c.what;
        ASSERT_EQ(waited.size(), 2u) << c.what;
        if (*c.message) {
            EXPECT_EQ(ahead[0].text(Y + 1, X + 2, static_cast<int>(std::string(c.message).size())), c.message)
                << c.what;
        }
        EXPECT_TRUE(ahead[0] == waited[0]) << c.what << ": the message still waits";
        EXPECT_TRUE(ahead[1] == waited[1]) << c.what << ": answered, and nothing else ran";
    }
}

// Keys that come once the message shows are not dropped: the first answers
// it, the next acts on the calendar.
TEST(TypedAhead, KeysTypedAfterTheMessageStillCount) {
    Diary d;
    std::vector<SimScreen> s = d.screens("key e\ntypeahead xt\nscreen\nkey b\n");
    Diary reference;
    std::vector<SimScreen> r = reference.screens("key e\nkey x\nkey t\nscreen\nkey b\n");
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(s[0] == r[0]);
}

}  // namespace

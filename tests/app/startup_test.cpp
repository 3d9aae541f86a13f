#include <gtest/gtest.h>

#include "support/fixtures.h"

TEST(Startup, ShowsTitleHeaderAndMenuBar) {
    TempDir dir;
    make_program_dir(dir.path());
    SimRun run = run_sim(dir.path(), "screen\nkey b\n");
    ASSERT_EQ(run.screens.size(), 1u);
    const SimScreen& s = run.screens[0];
    EXPECT_EQ(s.text(1, 19, 8), "-VelMora");
    EXPECT_EQ(s.text(25, 1, 72), " Beenden     Datum   Suchen   Jahr   Todo   Farben   Optionen   F1∙Hilfe");
    EXPECT_EQ(run.status, 0);
}

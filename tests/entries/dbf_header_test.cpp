// The header of the database file as dBASE readers take it: the year of the
// last change counted from 1900, and first files marked as code page 437.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entries/database.h"
#include "entries/entry_table.h"
#include "entries/first_files.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

std::vector<uint8_t> first_database_file(int day, int month, int year) {
    for (const FirstFile& f : first_files(day, month, year))
        if (std::string(f.name) == DATABASE_FILE) return f.bytes;
    return {};
}

TEST(DbfHeader, TheYearOfTheLastChangeCountsFrom1900) {
    struct Case {
        int year;
        int stored;
    };
    // A byte ends at 2155; later years stay at its last value.
    const Case cases[] = {{1900, 0}, {1996, 96}, {1999, 99}, {2000, 100}, {2026, 126}, {2155, 255}, {2199, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(first_database_file(25, 12, c.year)[1], c.stored) << c.year;
        EntryTable entries;
        const std::vector<uint8_t> image = database_image(DatabaseFile{}, entries, 25, 12, c.year);
        EXPECT_EQ(image[1], c.stored) << c.year;
        EXPECT_EQ(image[2], 12) << c.year;
        EXPECT_EQ(image[3], 25) << c.year;
    }
}

TEST(DbfHeader, FirstFilesSayCodePage437AndALoadedHeaderKeepsItsOwnBytes) {
    const std::vector<uint8_t> first = first_database_file(25, 12, 2026);
    EXPECT_EQ(first[29], 0x01);

    // Another writer's header: its language byte and the reserved bytes stay.
    std::vector<uint8_t> other = dbf_bytes({{' ', 'N', ' ', 1996, 4, 7, "heute", 0}});
    for (int i = 12; i < 32; ++i) other[static_cast<std::size_t>(i)] = static_cast<uint8_t>(0x40 + i);
    other[29] = 0x57;
    EntryTable entries;
    DatabaseLoad load = read_database(other.data(), other.size(), entries);
    ASSERT_TRUE(load);
    entries.entries[0]->keep_mark = 1;
    const std::vector<uint8_t> image = database_image(load.file, entries, 1, 3, 2026);
    EXPECT_EQ(image[0], other[0]);
    EXPECT_EQ(image[1], 126);
    EXPECT_TRUE(std::equal(other.begin() + 8, other.begin() + 32, image.begin() + 8));
    EXPECT_EQ(image[29], 0x57);
}

// GDAL and python3-dbf read a fresh diary's umlauts without being told the
// code page, and GDAL gives the year of the last change.
TEST(DbfHeader, IndependentReadersTakeAFreshDiaryAsWritten) {
    TempDir dir;
    int status = -1;
    run_command(std::string(VELMORA_ADMIN) + " init " + shell_quote(dir.path()) + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    make_program_dir(dir.path());
    // A save on a day of 2026 dates the file.
    SettingsBlock b = read_settings_file(dir.path());
    b.opt_confirm_exit = 1;
    write_settings_file(dir.path(), b);
    SimRun run = run_sim(dir.path(), "key b\nkey enter\n", {.now = "2026-03-01 09:00:00"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string path = dir.file(DATABASE_FILE);
    const std::vector<std::string> umlauts = {"Heilige Drei Könige", "Mariä Himmelfahrt", "Buß- und Bettag"};

    run_command("ogrinfo --version 2>&1", &status);
    if (status == 0) {
        const std::string gdal = run_command("ogrinfo -ro -al " + shell_quote(path) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << gdal;
        EXPECT_NE(gdal.find("DBF_DATE_LAST_UPDATE=2026-03-01"), std::string::npos) << gdal;
        for (const std::string& text : umlauts)
            EXPECT_NE(gdal.find("TEXT (String) = " + text + "\n"), std::string::npos) << text << "\n" << gdal;
    } else {
        ADD_FAILURE() << "ogrinfo (gdal-bin) is not installed; tools/ensure-packages.sh installs it";
    }

    if (!dbf_reader_available()) GTEST_SKIP() << "python3-dbf is not installed (tools/ensure-packages.sh installs it)";
    const std::string reader =
        "import sys, dbf\n"
        "t = dbf.Table(sys.argv[1])\n"
        "t.open()\n"
        "print(t.codepage)\n"
        "for r in t: print(r.text.strip())\n";
    const std::string texts = run_command("PYTHONIOENCODING=utf-8 /usr/bin/python3 -c " + shell_quote(reader) + " " +
                                              shell_quote(path) + " 2>&1",
                                          &status);
    ASSERT_EQ(status, 0) << texts;
    EXPECT_EQ(texts.rfind("cp437", 0), 0u) << texts;
    for (const std::string& text : umlauts) EXPECT_NE(texts.find("\n" + text + "\n"), std::string::npos) << texts;
}

}  // namespace

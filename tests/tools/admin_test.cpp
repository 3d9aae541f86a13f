#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/fixtures.h"

namespace {

struct Result {
    int status;
    std::string out;
};

Result admin(const std::string& args) {
    std::string cmd = std::string(VELMORA_ADMIN) + " " + args + " 2>&1";
    int status = -1;
    std::string out = run_command(cmd, &status);
    return {status, out};
}

std::map<std::string, std::string> parse_listing(const std::string& out) {
    std::map<std::string, std::string> values;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

TEST(AdminInit, CreatesAFirstSettingsFileAndNeverOverwrites) {
    TempDir dir;
    Result r = admin("init " + dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<uint8_t> first = read_file(dir.file("velmora.bin"));
    ASSERT_EQ(first.size(), 72u);
    SettingsBlock b = read_settings_file(dir.path());
    const uint8_t standard[28] = {0x31, 0x1F, 0x19, 0x17, 0x17, 0x13, 0x1C, 0x1D, 0x1A, 0x19,
                                  0x4F, 0x3E, 0x03, 0x0F, 0x2F, 0x2E, 0x7F, 0x74, 0x70, 0x12,
                                  0x00, 0x12, 0x20, 0x30, 0x4C, 0x55, 0x6E, 0x70};
    EXPECT_EQ(0, std::memcmp(b.bytes(), standard, 28));
    EXPECT_EQ(b.opt_week_numbers, 1);
    EXPECT_EQ(b.opt_one_and_half_months, 1);
    EXPECT_EQ(b.opt_fixed_editable, 1);
    EXPECT_EQ(b.opt_confirm_delete, 1);
    EXPECT_EQ(b.opt_purge_deleted, 0);
    EXPECT_EQ(b.opt_purge_old_notes, 0);
    for (int i = 32; i <= 40; ++i) EXPECT_LE(b.bytes()[i], 1) << i;

    // A second init keeps the file byte for byte, even a changed one.
    write_settings_file(dir.path(), b, 0x77);
    std::vector<uint8_t> changed = read_file(dir.file("velmora.bin"));
    r = admin("init " + dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("velmora.bin")), changed);
}

TEST(AdminSettings, ListsEveryByteByName) {
    TempDir dir;
    SettingsBlock b = first_settings_block();
    b.bytes()[29] = 200;
    b.opt_confirm_exit = 1;
    write_settings_file(dir.path(), b);
    Result r = admin("settings " + dir.path());
    ASSERT_EQ(r.status, 0);
    auto values = parse_listing(r.out);
    EXPECT_EQ(values.size(), 72u);
    EXPECT_EQ(values["SLOT_SCREEN"], "0x31");
    EXPECT_EQ(values["SLOT_MOUSEFIELD"], "0x70");
    EXPECT_EQ(values["palette_cursor"], "0x12");
    EXPECT_EQ(values["palette6"], "0x6E");
    EXPECT_EQ(values["byte29"], "200");
    EXPECT_EQ(values["opt_confirm_exit"], "1");
    EXPECT_EQ(values["find_notes"], "1");
    EXPECT_EQ(values["find_deleted"], "0");
    EXPECT_TRUE(values.count("byte65"));
    EXPECT_TRUE(values.count("scramble_key"));
}

TEST(AdminSettings, ChangesBytesAndKeepsTheRest) {
    TempDir dir;
    SettingsBlock b = first_settings_block();
    b.bytes()[50] = 0x99;
    write_settings_file(dir.path(), b);
    Result r = admin("settings " + dir.path() + " opt_confirm_exit=1 SLOT_BARS=0x1f byte30=7");
    ASSERT_EQ(r.status, 0) << r.out;
    SettingsBlock after = read_settings_file(dir.path());
    SettingsBlock expected = b;
    expected.opt_confirm_exit = 1;
    expected.slot[SLOT_BARS] = 0x1F;
    expected.bytes()[30] = 7;
    EXPECT_EQ(0, std::memcmp(after.bytes(), expected.bytes(), 71));
}

TEST(AdminSettings, BadNamesOrValuesChangeNothing) {
    TempDir dir;
    make_program_dir(dir.path());
    std::vector<uint8_t> before = read_file(dir.file("velmora.bin"));
    for (const char* change : {"no_such=1", "SLOT_BARS=256", "SLOT_BARS=-1", "SLOT_BARS=x", "SLOT_BARS=0x100",
                               "SLOT_BARS=", "SLOT_BARS", "opt_confirm_exit=1 bogus=2", "=3", "'SLOT_BARS= 5'",
                               "SLOT_BARS=+5", "SLOT_BARS=0x+5", "scramble_key=7", "opt_confirm_exit=1 SLOT_BARS=1x"}) {
        Result r = admin("settings " + dir.path() + " " + change);
        EXPECT_NE(r.status, 0) << change;
        EXPECT_FALSE(r.out.empty()) << change;
        EXPECT_EQ(read_file(dir.file("velmora.bin")), before) << change;
    }
    Result missing = admin("settings " + dir.path() + "/nowhere");
    EXPECT_NE(missing.status, 0);
}

TEST(AdminSettings, RefusesToChangeWhileVelMoraRuns) {
    TempDir dir;
    make_program_dir(dir.path());
    std::vector<uint8_t> before = read_file(dir.file("velmora.bin"));
    // The lock a running VelMora holds on its data directory.
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Result r = admin("settings " + dir.path() + " opt_confirm_exit=1");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("running"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir.file("velmora.bin")), before);
    // Listing is harmless and still works.
    EXPECT_EQ(admin("settings " + dir.path()).status, 0);
    close(fd);
    EXPECT_EQ(admin("settings " + dir.path() + " opt_confirm_exit=1").status, 0);
}

}  // namespace

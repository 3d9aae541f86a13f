#include <gtest/gtest.h>
#include <cstddef>
#include <sstream>

#include <cstring>
#include <set>
#include <unistd.h>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "settings/settings.h"
#include "support/fixtures.h"

namespace {

// Runs load_settings/save_settings in dir on a quiet platform.
class InDir {
public:
    explicit InDir(const std::string& dir) : old_(current_directory()) { change_directory(dir); }
    ~InDir() { change_directory(old_); }

private:
    std::string old_;
};

SettingsBlock sample_block() {
    SettingsBlock b = first_settings_block();
    for (int i = 28; i < 32; ++i) b.bytes()[i] = static_cast<uint8_t>(0xA0 + i);
    for (int i = 41; i < 66; ++i) b.bytes()[i] = static_cast<uint8_t>(i * 7);
    return b;
}

TEST(SettingsFile, KeyByteZeroLeavesOnlyTheMask) {
    SettingsBlock b = sample_block();
    uint8_t file[SETTINGS_SIZE];
    scramble_settings(b.bytes(), 0, file);
    for (int i = 0; i < 71; ++i) EXPECT_EQ(file[i], b.bytes()[i] ^ SCRAMBLE_MASK[i]) << i;
    EXPECT_EQ(file[71], 0);
}

TEST(SettingsFile, LoadUnscramblesAnIndependentlyWrittenFile) {
    TempDir dir;
    SettingsBlock b = sample_block();
    write_settings_file(dir.path(), b, 0xC3);
    std::stringstream out;
    SimPlatform quiet(dir.path(), 0, false, {}, out);
    set_platform(&quiet);
    InDir in(dir.path());
    std::memset(&settings, 0xEE, sizeof settings);
    load_settings();
    EXPECT_EQ(0, std::memcmp(settings.bytes(), b.bytes(), 71));
    EXPECT_EQ(settings.scramble_key, SCRAMBLE_MASK[71]);  // after loading: fixed, unused
}

TEST(SettingsFile, SaveWritesNewKeyButLoadsToTheSameBlock) {
    TempDir dir;
    SettingsBlock b = sample_block();
    write_settings_file(dir.path(), b, 0x11);
    std::vector<uint8_t> before = read_file(dir.file("velmora.bin"));
    std::stringstream out;
    InDir in(dir.path());
    std::set<int> keys;
    for (int run = 0; run < 6; ++run) {
        SimPlatform clock(dir.path(), 1000LL * 977 * run, false, {}, out);
        set_platform(&clock);
        load_settings();
        ASSERT_TRUE(save_settings());
        std::vector<uint8_t> after = read_file(dir.file("velmora.bin"));
        ASSERT_EQ(after.size(), 72u);
        keys.insert(after[71]);
        SettingsBlock reread = read_settings_file(dir.path());
        // Reserved bytes 28..31 and 41..65 survive every run.
        EXPECT_EQ(0, std::memcmp(reread.bytes(), b.bytes(), 71)) << run;
    }
    EXPECT_GT(keys.size(), 1u);
    EXPECT_FALSE(file_exists(dir.file("velmora.bin.new")));
    (void)before;
}

TEST(SettingsFile, ShortFileLeavesMissingBytesZeroBeforeUnscrambling) {
    TempDir dir;
    write_file(dir.file("velmora.bin"), {0x29 ^ 0x31, 0x12 ^ 0x1F});  // key 0 (missing)
    std::stringstream out;
    SimPlatform quiet(dir.path(), 0, false, {}, out);
    set_platform(&quiet);
    InDir in(dir.path());
    load_settings();
    EXPECT_EQ(settings.slot[SLOT_SCREEN], 0x31);
    EXPECT_EQ(settings.slot[SLOT_MONTH], 0x1F);
    EXPECT_EQ(settings.bytes()[2], SCRAMBLE_MASK[2]);
}

TEST(SettingsFile, ByteNames) {
    EXPECT_STREQ(settings_byte_name(0), "SLOT_SCREEN");
    EXPECT_STREQ(settings_byte_name(18), "SLOT_MOUSEFIELD");
    EXPECT_STREQ(settings_byte_name(19), "palette_cursor");
    EXPECT_STREQ(settings_byte_name(27), "palette7");
    EXPECT_STREQ(settings_byte_name(28), "byte28");
    EXPECT_STREQ(settings_byte_name(40), "opt_confirm_exit");
    EXPECT_STREQ(settings_byte_name(65), "byte65");
    EXPECT_STREQ(settings_byte_name(66), "find_deleted");
    EXPECT_STREQ(settings_byte_name(70), "find_longterm");
    EXPECT_STREQ(settings_byte_name(71), "scramble_key");
    EXPECT_EQ(offsetof(SettingsBlock, opt_one_and_half_months), 32u);
    EXPECT_EQ(offsetof(SettingsBlock, find_deleted), 66u);
}

}  // namespace

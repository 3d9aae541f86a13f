// What the terminal program brings into its process: no window system, no
// sound, no image library. The window is a program of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "platform/pty_run.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace {

// Shared objects a terminal run has no use for.
const char* const window_libraries[] = {"libSDL2", "libX11", "libxcb", "libXext", "libXcursor", "libXi",
                                        "libXrandr", "libwayland", "libxkbcommon", "libdecor", "libpulse",
                                        "libasound", "libpipewire", "libsndio", "libjack", "libsamplerate",
                                        "libdbus", "libGL", "libEGL", "libdrm", "libgbm", "libpng", "libz."};

// The libraries in what one line per library names (NEEDED entries, maps).
std::string unwanted_in(const std::string& listing) {
    std::string found;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        for (const char* lib : window_libraries)
            if (line.find(lib) != std::string::npos) found += line + "\n";
    return found;
}

TEST(Libraries, TheTerminalProgramNeedsAndMapsNoWindowOrSoundLibrary) {
    int status = -1;
    std::string needed = run_command(std::string("readelf -d ") + VELMORA_BIN + " | grep NEEDED", &status);
    ASSERT_EQ(status, 0) << needed;
    EXPECT_NE(needed.find("libc.so"), std::string::npos) << needed;
    EXPECT_EQ(unwanted_in(needed), "");

    // Running, with a display around that it does not take.
    TempDir dir;
    make_dir(dir);
    PtyOptions o;
    o.env = {{"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", "wayland-97"}};
    PtyRun run(dir.path(), o);
    ASSERT_TRUE(run.wait_for(MAIN_SCREEN)) << run.output();
    std::ifstream maps("/proc/" + std::to_string(run.pid()) + "/maps");
    std::stringstream listing;
    listing << maps.rdbuf();
    EXPECT_NE(listing.str().find("libc.so"), std::string::npos);
    EXPECT_EQ(unwanted_in(listing.str()), "");
    run.send("b");
    status = run.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.output();
}

TEST(Libraries, TheWindowProgramBringsTheWindowLibraries) {
    if (!*VELMORA_WINDOW_BIN) GTEST_SKIP() << "built without the window";
    int status = -1;
    std::string needed = run_command(std::string("readelf -d ") + VELMORA_WINDOW_BIN + " | grep NEEDED", &status);
    ASSERT_EQ(status, 0) << needed;
    EXPECT_NE(needed.find("libSDL2"), std::string::npos) << needed;
    // It answers as velmora does, without a display.
    ProcessResult version = run_process({VELMORA_WINDOW_BIN, "--version"});
    EXPECT_EQ(version.exit_status(), 0);
    EXPECT_EQ(version.output, "VelMora " VELMORA_VERSION "\n");
}

}  // namespace

// The folders of src/ form the layers that src/layers.txt lists: no file
// includes a folder above its own. This holds the tree to that table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Folder name to its line in the table (peers share one).
std::map<std::string, int> read_layers(const fs::path& table, std::vector<std::string>& problems) {
    std::map<std::string, int> rank;
    std::ifstream in(table);
    if (!in) problems.push_back("cannot read " + table.string());
    std::string line;
    int layer = 0;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string folder;
        bool any = false;
        while (words >> folder) {
            if (rank.count(folder)) problems.push_back("layers: " + folder + " listed twice");
            rank[folder] = layer;
            any = true;
        }
        if (any) ++layer;
    }
    return rank;
}

// Every include of a folder above the including file's own, every folder
// without a layer, in the tree below src.
std::vector<std::string> layer_violations(const fs::path& src) {
    std::vector<std::string> problems;
    const std::map<std::string, int> rank = read_layers(src / "layers.txt", problems);
    // Quoted includes, and bracketed ones of our own folders (src/ is on the
    // include path, so <app/velmora.h> would reach the app as well).
    const std::regex include(R"(^\s*#\s*include\s*([<"])([^">/]+)/[^">]*[">])");
    for (const fs::directory_entry& f : fs::recursive_directory_iterator(src)) {
        const fs::path rel = fs::relative(f.path(), src);
        if (f.is_directory()) {
            if (std::distance(rel.begin(), rel.end()) == 1 && !rank.count(rel.string()))
                problems.push_back(rel.string() + "/ has no layer");
            continue;
        }
        const std::string ext = f.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        // Files directly in src/ wire the program together.
        if (std::distance(rel.begin(), rel.end()) < 2) continue;
        const std::string own = rel.begin()->string();
        auto own_rank = rank.find(own);
        if (own_rank == rank.end()) continue;  // reported with its folder
        std::ifstream in(f.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const bool bracketed = m[1] == "<";
            const std::string to = m[2];
            auto to_rank = rank.find(to);
            if (bracketed && to_rank == rank.end()) continue;  // a system header
            const std::string where = rel.string() + ":" + std::to_string(number) + " includes " + to + "/";
            if (to_rank == rank.end())
                problems.push_back(where + ", which has no layer");
            else if (to_rank->second > own_rank->second)
                problems.push_back(where + ", a layer above " + own + "/");
        }
    }
    return problems;
}

// Every include in tools/ of a folder of src/ above the entries, or of a
// folder that is neither a layer nor the tools' own. The scripted driver runs
// the program and so wires the app to its platform, as src/main.cpp does:
// that one header is its to include.
std::vector<std::string> tool_violations(const fs::path& tools, const fs::path& src) {
    std::vector<std::string> problems;
    const std::map<std::string, int> rank = read_layers(src / "layers.txt", problems);
    auto top = rank.find("entries");
    if (top == rank.end()) {
        problems.push_back("layers: no entries/");
        return problems;
    }
    const std::regex include(R"(^\s*#\s*include\s*([<"])(([^">/]+)/[^">]*)[">])");
    for (const fs::directory_entry& f : fs::recursive_directory_iterator(tools)) {
        const std::string ext = f.path().extension().string();
        if (!f.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const fs::path rel = fs::relative(f.path(), tools);
        std::ifstream in(f.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const bool bracketed = m[1] == "<";
            const std::string header = m[2], to = m[3];
            auto to_rank = rank.find(to);
            const bool own = fs::is_directory(tools / to);
            if (own || (bracketed && to_rank == rank.end())) continue;
            if (rel == "velmora-sim.cpp" && header == "app/velmora.h") continue;
            const std::string where = "tools/" + rel.string() + ":" + std::to_string(number) + " includes " + to + "/";
            if (to_rank == rank.end())
                problems.push_back(where + ", which is no layer");
            else if (to_rank->second > top->second)
                problems.push_back(where + ", a layer above entries/");
        }
    }
    return problems;
}

TEST(Layers, NoFolderIncludesOneAboveIt) {
    for (const std::string& p : layer_violations(VELMORA_SOURCE_DIR "/src")) ADD_FAILURE() << p;
}

TEST(Layers, TheToolsUseNoLayerAboveTheEntries) {
    for (const std::string& p : tool_violations(VELMORA_SOURCE_DIR "/tools", VELMORA_SOURCE_DIR "/src"))
        ADD_FAILURE() << p;
}

TEST(Layers, TheToolsCheckFindsWhatBreaksTheTable) {
    TempDir tree;
    const fs::path root(tree.path());
    auto put = [&](const std::string& file, const std::string& text) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    fs::create_directories(root / "src");
    fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "src" / "layers.txt", root / "src" / "layers.txt");
    put("tools/velmora-sim.cpp", "#include \"app/velmora.h\"\n#include \"app/menu_bar.h\"\n");
    put("tools/velmora-admin.cpp", "#include \"admin/admin.h\"\n#include \"entries/database.h\"\n#include <vector>\n");
    put("tools/admin/agenda.cpp",
        "#include \"platform/cp437.h\"\n#include \"views/month_panel.h\"\n#include <sheet/day_sheet.h>\n");
    put("tools/admin/admin.h", "#include \"calendar/dates.h\"\n#include \"settings/settings.h\"\n#include \"app/velmora.h\"\n");
    put("tools/admin/ics_map.cpp", "#include \"tests/support.h\"\n#include <libical/ical.h>\n");

    std::vector<std::string> found = tool_violations(root / "tools", root / "src");
    std::sort(found.begin(), found.end());
    const std::vector<std::string> expected = {
        "tools/admin/admin.h:3 includes app/, a layer above entries/",
        "tools/admin/agenda.cpp:2 includes views/, a layer above entries/",
        "tools/admin/agenda.cpp:3 includes sheet/, a layer above entries/",
        "tools/admin/ics_map.cpp:1 includes tests/, which is no layer",
        "tools/velmora-sim.cpp:2 includes app/, a layer above entries/",
    };
    EXPECT_EQ(found, expected);
}

TEST(Layers, TheCheckFindsWhatBreaksTheTable) {
    TempDir tree;
    const fs::path src = fs::path(tree.path()) / "src";
    auto put = [&](const std::string& file, const std::string& text) {
        fs::create_directories((src / file).parent_path());
        std::ofstream(src / file) << text;
    };
    fs::create_directories(src);
    fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "src" / "layers.txt", src / "layers.txt");
    put("main.cpp", "#include \"app/velmora.h\"\n");
    put("app/velmora.cpp", "#include \"views/month_panel.h\"\n#include \"platform/console.h\"\n");
    put("views/month_panel.cpp", "#include \"sheet/entry_date.h\"\n#include \"entries/entry_table.h\"\n");
    put("sheet/day_sheet.cpp", "#include \"views/month_panel.h\"\n  #  include \"app/menu_bar.h\"\n");
    put("entries/holiday_dates.cpp", "#include \"calendar/dates.h\"\n#include <vector>\n");
    put("calendar/dates.cpp", "// #include \"entries/entry_table.h\" in a comment\n#include \"entries/entry_table.h\"\n");
    put("screen/box.cpp", "#include \"settings/settings.h\"\n#include \"screen/box.h\"\n");
    put("settings/settings.cpp", "#include \"screen/input.h\"\n");
    put("screen/input.cpp", "#include <sys/stat.h>\n#include <app/velmora.h>\n#include <settings/settings.h>\n");
    put("platform/terminal/tty.cpp", "#include \"state/calendar_state.h\"\n");
    put("extra/thing.cpp", "#include \"platform/console.h\"\n");
    put("state/calendar_state.h", "#include \"tests/support.h\"\n");

    std::vector<std::string> found = layer_violations(src);
    std::sort(found.begin(), found.end());
    const std::vector<std::string> expected = {
        "calendar/dates.cpp:2 includes entries/, a layer above calendar/",
        "extra/ has no layer",
        "platform/terminal/tty.cpp:1 includes state/, a layer above platform/",
        "screen/input.cpp:2 includes app/, a layer above screen/",
        "settings/settings.cpp:1 includes screen/, a layer above settings/",
        "sheet/day_sheet.cpp:2 includes app/, a layer above sheet/",
        "state/calendar_state.h:1 includes tests/, which has no layer",
    };
    EXPECT_EQ(found, expected);
}

}  // namespace

namespace {

// The tools stand on the layers up to entries/: a screen, a dialog or the
// app would bring the full-screen program into a command-line tool. Only
// velmora-sim, which runs that program, wires the app as main.cpp does.
TEST(Layers, TheToolsIncludeNothingAboveTheEntries) {
    const fs::path tools = fs::path(VELMORA_SOURCE_DIR) / "tools";
    const std::regex include(R"(^\s*#\s*include\s*[<"](views|sheet|dialogs|app)/)");
    std::vector<std::string> problems;
    for (const fs::directory_entry& f : fs::recursive_directory_iterator(tools)) {
        const std::string ext = f.path().extension().string();
        if (!f.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        if (f.path().filename() == "velmora-sim.cpp") continue;
        std::ifstream in(f.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if (std::regex_search(line, include))
                problems.push_back(fs::relative(f.path(), tools).string() + ":" + std::to_string(number) + ": " + line);
    }
    EXPECT_EQ(problems, std::vector<std::string>{});
}

}  // namespace

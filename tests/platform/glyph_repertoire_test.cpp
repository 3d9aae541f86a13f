// What the Linux console's fonts and a terminal in a locale without UTF-8 are
// sent: only characters they can show, the nearest they have.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <zlib.h>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/pty_run.h"
#include "platform/terminal/glyph_repertoire.h"
#include "platform/terminal/terminal_writer.h"
#include "support/fixtures.h"

namespace {

const std::string font_dir = "/usr/share/consolefonts/";

std::vector<uint8_t> gunzip(const std::string& path) {
    std::vector<uint8_t> out;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
    gzclose(f);
    return out;
}

uint32_t le32(const std::vector<uint8_t>& d, std::size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// The characters a PSF font's Unicode table gives its glyphs (sequences
// left out: the console shows single characters).
std::set<char32_t> font_characters(const std::string& path) {
    std::set<char32_t> cs;
    std::vector<uint8_t> d = gunzip(path);
    if (d.size() >= 32 && le32(d, 0) == 0x864AB572) {
        const uint32_t header = le32(d, 8), flags = le32(d, 12), count = le32(d, 16), size = le32(d, 20);
        if (!(flags & 1)) return cs;
        std::size_t at = header + static_cast<std::size_t>(count) * size;
        bool sequence = false;
        while (at < d.size()) {
            const uint8_t b = d[at];
            if (b == 0xFF) {
                sequence = false;
                ++at;
                continue;
            }
            if (b == 0xFE) {
                sequence = true;
                ++at;
                continue;
            }
            int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t c = len == 1 ? b : b & (0x3F >> (len - 1));
            for (int k = 1; k < len && at + k < d.size(); ++k) c = c << 6 | (d[at + k] & 0x3F);
            if (!sequence) cs.insert(c);
            at += static_cast<std::size_t>(len);
        }
    } else if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        const int mode = d[2], size = d[3];
        if (!(mode & 2)) return cs;
        std::size_t at = 4 + static_cast<std::size_t>((mode & 1) ? 512 : 256) * size;
        bool sequence = false;
        for (; at + 1 < d.size(); at += 2) {
            const char32_t v = d[at] | d[at + 1] << 8;
            if (v == 0xFFFF) sequence = false;
            else if (v == 0xFFFE) sequence = true;
            else if (!sequence) cs.insert(v);
        }
    }
    return cs;
}

std::string utf8(char32_t c) {
    std::string s;
    append_utf8(s, c);
    return s;
}

// Everything the program may send: the code page's characters and the
// look-alikes of its own glyphs.
std::vector<char32_t> sent_characters() {
    std::vector<char32_t> cs(std::begin(cp437_unicode) + 1, std::end(cp437_unicode));
    for (const LookAlike& l : look_alike_table()) cs.push_back(l.glyph);
    return cs;
}

TEST(GlyphRepertoire, EveryCharacterComesOutAsOneTheConsoleFontHas) {
    struct Font {
        const char* file;
        // A few choices, to see the nearest is taken: wanted, sent.
        std::vector<std::pair<char32_t, char32_t>> picks;
    };
    const std::vector<Font> fonts = {
        {"default8x16.psf.gz", {{U'◄', U'◄'}, {U'▇', U'█'}, {U'⟦', U'['}, {U'⡀', U'1'}, {U'⣦', U'5'}, {U'▪', U'■'},
                                {U'▌', U'▌'}, {U'◓', U'☻'}, {U'▗', U'▄'}, {U'╶', U'─'}}},
        {"Lat15-Fixed16.psf.gz", {{U'◄', U'◀'}, {U'►', U'▶'}, {U'▌', U'█'}, {U'▐', U'█'}, {U'▄', U'_'}, {U'ä', U'ä'}}},
        {"Lat15-VGA16.psf.gz", {{U'◄', U'◀'}, {U'▌', U'█'}}},
        {"Uni2-Fixed16.psf.gz", {{U'◄', U'◀'}, {U'▐', U'█'}, {U'▄', U'_'}, {U'─', U'─'}}},
        {"Uni2-VGA16.psf.gz", {{U'◄', U'◀'}, {U'▌', U'█'}}},
    };
    for (const Font& f : fonts) {
        const std::set<char32_t> has = font_characters(font_dir + f.file);
        ASSERT_GT(has.size(), 200u) << f.file << ": Debian's console-data and console-setup-linux";
        const Repertoire r = Repertoire::of({has.begin(), has.end()});
        std::string missing;
        for (char32_t c : sent_characters())
            if (!has.count(best_glyph(c, r))) missing += utf8(c) + "->" + utf8(best_glyph(c, r)) + " ";
        EXPECT_EQ(missing, "") << f.file;
        for (auto [wanted, sent] : f.picks) EXPECT_EQ(utf8(best_glyph(wanted, r)), utf8(sent)) << f.file;
    }
}

TEST(GlyphRepertoire, WithoutTheFontsMapTheCodePageIsAllThereIs) {
    const Repertoire r = Repertoire::code_page_437();
    const std::set<char32_t> cp437(std::begin(cp437_unicode), std::end(cp437_unicode));
    for (char32_t c : sent_characters()) EXPECT_TRUE(cp437.count(best_glyph(c, r))) << utf8(c);
    for (char32_t c : std::u32string(U"⡀⣀⣄⣤⣦⟦⟧▇▖▗▪◓")) EXPECT_NE(best_glyph(c, r), c) << utf8(c);
    // A pseudo-terminal is no virtual console: no map to read.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    Repertoire font = Repertoire::everything();
    EXPECT_FALSE(console_font_repertoire(master, font));
    close(master);
}

TEST(GlyphRepertoire, LocalesCharacterSets) {
    struct Case {
        const char* codeset;
        GlyphEncoding encoding;
    };
    for (Case c : std::vector<Case>{{"UTF-8", GlyphEncoding::utf8},
                                    {"utf8", GlyphEncoding::utf8},
                                    {"ISO-8859-1", GlyphEncoding::latin1},
                                    {"ISO-8859-15", GlyphEncoding::latin9},
                                    {"ANSI_X3.4-1968", GlyphEncoding::ascii},
                                    {"KOI8-R", GlyphEncoding::ascii},
                                    {nullptr, GlyphEncoding::ascii}})
        EXPECT_EQ(encoding_of_codeset(c.codeset), c.encoding) << (c.codeset ? c.codeset : "-");
}

// The writer sends the chosen characters in the terminal's character set.
TEST(GlyphRepertoire, TheWriterSendsTheLocalesBytes) {
    struct Case {
        GlyphEncoding encoding;
        std::string bytes;
    };
    for (Case c : std::vector<Case>{{GlyphEncoding::utf8, "\x1b[H\xc3\xa4\xe2\x94\x8c\xe2\x94\x80\xe2\x96\x87"},
                                    {GlyphEncoding::latin1, "\x1b[H\xe4+-#"},
                                    {GlyphEncoding::latin9, "\x1b[H\xe4+-#"},
                                    // ASCII, with the frames in the line-drawing set
                                    {GlyphEncoding::ascii, "\x1b[Ha\x1b(0lq\x1b(B#"}}) {
        auto con = std::make_unique<Console>();
        con->cursor_shape = CURSOR_HIDDEN;
        TerminalWriter w(ColourMode::ansi16);
        w.set_glyphs(Repertoire::of_encoding(c.encoding), c.encoding);
        w.resize(80, 25);
        // The first frame sets the ASCII set where the line-drawing set is used.
        EXPECT_EQ(w.frame(*con).find("\x1b(B") != std::string::npos, c.encoding == GlyphEncoding::ascii);
        con->video.glyph_loaded[212] = true;
        con->cells[0][0] = {0x84, 0x07};  // ä
        con->cells[0][1] = {0xDA, 0x07};  // ┌
        con->cells[0][2] = {0xC4, 0x07};  // ─
        con->cells[0][3] = {212, 0x07};   // the day cursor's lower band, ▇
        EXPECT_EQ(w.frame(*con), c.bytes) << static_cast<int>(c.encoding);
    }
}

// The real program on a terminal that is a Linux console without a font map,
// and on one in a locale without UTF-8.
TEST(GlyphRepertoire, TheProgramSendsOnlyWhatTheTerminalShows) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        bool ascii;
    };
    const std::set<char32_t> cp437(std::begin(cp437_unicode), std::end(cp437_unicode));
    for (const Case& c : std::vector<Case>{{"TERM=linux", {{"TERM", "linux"}}, false},
                                           {"LANG=C", {{"LANG", "C"}}, true}}) {
        TempDir dir;
        make_dir(dir);
        PtyOptions o;
        o.env = c.env;
        PtyRun run(dir.path(), o);
        ASSERT_TRUE(run.wait_for(MAIN_SCREEN)) << c.what;
        run.send("y");  // the alternative year overview: its dots, strips and marks
        run.settle(300);
        run.send("\x1b");
        run.settle(200);
        run.send("b");
        int status = run.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        const std::string& out = run.output();
        std::string wrong;
        for (std::size_t i = 0; i < out.size();) {
            const uint8_t b = static_cast<uint8_t>(out[i]);
            if (c.ascii) {
                if (b >= 0x80 && wrong.size() < 40) wrong += std::to_string(b) + " ";
                ++i;
                continue;
            }
            int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t ch = len == 1 ? b : b & (0x3F >> (len - 1));
            for (int k = 1; k < len && i + k < out.size(); ++k) ch = ch << 6 | (out[i + k] & 0x3F);
            if (ch >= 0x80 && !cp437.count(ch) && wrong.size() < 40) wrong += utf8(ch) + " ";
            i += static_cast<std::size_t>(len);
        }
        EXPECT_EQ(wrong, "") << c.what;
        if (c.ascii) {
            // The frames in the line-drawing set, and ASCII again before the
            // terminal goes back to the shell.
            const std::size_t line_set = out.rfind("\x1b(0");
            ASSERT_NE(line_set, std::string::npos);
            EXPECT_LT(out.find("\x1b(B", line_set), out.rfind(LEAVE_SCREEN));
        }
    }
}

}  // namespace

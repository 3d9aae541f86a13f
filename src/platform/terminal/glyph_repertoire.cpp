#include "platform/terminal/glyph_repertoire.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iterator>
#include <langinfo.h>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#if defined(__linux__)
#include <linux/kd.h>
#include <sys/ioctl.h>
#endif

#include "platform/cp437.h"

namespace {

// Stand-ins, best first; the last one is plain ASCII. Shapes before
// meanings: a half block becomes a full one, then a bar.
struct StandIns {
    char32_t c;
    std::u32string_view chain;
};
constexpr StandIns stand_ins[] = {
    // The program's own glyphs as terminals show them.
    {U'◓', U"☻●o"},
    {U'⟦', U"["},
    {U'⟧', U"]"},
    {U'◄', U"◀<"},
    {U'►', U"▶>"},
    {U'╶', U"─-"},
    {U'▝', U"▀-"},
    {U'▘', U"▀-"},
    {U'▗', U"▄_"},
    {U'▖', U"▄_"},
    {U'▐', U"█|"},
    {U'▌', U"█|"},
    {U'▇', U"█#"},
    {U'▪', U"■∙·*"},
    {U'▎', U"▌│|"},
    // Note counts, one to five dots.
    {U'⡀', U"1"},
    {U'⣀', U"2"},
    {U'⣄', U"3"},
    {U'⣤', U"4"},
    {U'⣦', U"5"},
    // Code page 437.
    {U'☺', U"☻o"},
    {U'☻', U"☺o"},
    {U'♥', U"♡v"},
    {U'♦', U"◆*"},
    {U'♣', U"*"},
    {U'♠', U"*"},
    {U'•', U"·*"},
    {U'◘', U"█#"},
    {U'○', U"o"},
    {U'◙', U"█#"},
    {U'♂', U"+"},
    {U'♀', U"+"},
    {U'♪', U"*"},
    {U'♫', U"*"},
    {U'☼', U"*"},
    {U'↕', U"|"},
    {U'‼', U"!"},
    {U'¶', U"P"},
    {U'§', U"S"},
    {U'▬', U"■-"},
    {U'↨', U"|"},
    {U'↑', U"^"},
    {U'↓', U"v"},
    {U'→', U">"},
    {U'←', U"<"},
    {U'∟', U"└L"},
    {U'↔', U"-"},
    {U'▲', U"^"},
    {U'▼', U"v"},
    {U'⌂', U"^"},
    {U'░', U"▒:"},
    {U'▒', U"░▓#"},
    {U'▓', U"▒#"},
    {U'█', U"#"},
    {U'▄', U"_"},
    {U'▀', U"¯\""},
    {U'■', U"#"},
    {U'∙', U"·."},
    {U'·', U"∙."},
    {U'°', U"o"},
    {U'√', U"v"},
    {U'ⁿ', U"n"},
    {U'²', U"2"},
    {U'±', U"+"},
    {U'≥', U">"},
    {U'≤', U"<"},
    {U'≡', U"="},
    {U'÷', U"/"},
    {U'≈', U"~"},
    {U'⌠', U"|"},
    {U'⌡', U"|"},
    {U'∞', U"8"},
    {U'∩', U"n"},
    {U'¢', U"c"},
    {U'£', U"L"},
    {U'¥', U"Y"},
    {U'₧', U"P"},
    {U'ƒ', U"f"},
    {U'ª', U"a"},
    {U'º', U"o"},
    {U'¿', U"?"},
    {U'⌐', U"¬-"},
    {U'¬', U"-"},
    {U'½', U"/"},
    {U'¼', U"/"},
    {U'¡', U"!"},
    {U'«', U"<"},
    {U'»', U">"},
    {U'α', U"a"},
    {U'ß', U"s"},
    {U'Γ', U"G"},
    {U'π', U"n"},
    {U'Σ', U"E"},
    {U'σ', U"o"},
    {U'µ', U"u"},
    {U'τ', U"t"},
    {U'Φ', U"O"},
    {U'Θ', U"O"},
    {U'Ω', U"O"},
    {U'δ', U"d"},
    {U'φ', U"o"},
    {U'ε', U"e"},
    {U'\u00A0', U" "},
    // Double and mixed frames as single ones.
    {U'═', U"─="},
    {U'║', U"│|"},
    {U'╔', U"┌+"},
    {U'╒', U"┌+"},
    {U'╓', U"┌+"},
    {U'╗', U"┐+"},
    {U'╕', U"┐+"},
    {U'╖', U"┐+"},
    {U'╚', U"└+"},
    {U'╘', U"└+"},
    {U'╙', U"└+"},
    {U'╝', U"┘+"},
    {U'╛', U"┘+"},
    {U'╜', U"┘+"},
    {U'╠', U"├+"},
    {U'╞', U"├+"},
    {U'╟', U"├+"},
    {U'╣', U"┤+"},
    {U'╡', U"┤+"},
    {U'╢', U"┤+"},
    {U'╦', U"┬+"},
    {U'╤', U"┬+"},
    {U'╥', U"┬+"},
    {U'╩', U"┴+"},
    {U'╧', U"┴+"},
    {U'╨', U"┴+"},
    {U'╬', U"┼+"},
    {U'╪', U"┼+"},
    {U'╫', U"┼+"},
};

// Letters with marks as their plain letter.
constexpr std::u32string_view marked = U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜáíóúñÑ";
constexpr std::string_view plain = "CueaaaaceeeiiiAAEaAooouuyOUaiounN";

// Box drawing by its shape: lines along, lines across, everything else.
char box_shape(char32_t c) {
    switch (c) {
        case U'─': case U'━': case U'╌': return '-';
        case U'═': return '=';
        case U'│': case U'┃': case U'║': case U'╎': return '|';
        default: return '+';
    }
}

char ascii_of(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
    if (std::size_t at = marked.find(c); at != std::u32string_view::npos) return plain[at];
    if (c >= 0x2500 && c <= 0x257F) return box_shape(c);
    if (c >= 0x2580 && c <= 0x259F) return '#';
    return '?';
}

}  // namespace

Repertoire Repertoire::everything() {
    Repertoire r;
    r.all_ = true;
    return r;
}

Repertoire Repertoire::code_page_437() {
    std::vector<char32_t> cs(std::begin(cp437_unicode), std::end(cp437_unicode));
    return of(std::move(cs));
}

Repertoire Repertoire::of(std::vector<char32_t> characters) {
    Repertoire r;
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    r.sorted_ = std::move(characters);
    return r;
}

Repertoire Repertoire::of_encoding(GlyphEncoding encoding) {
    std::vector<char32_t> cs;
    switch (encoding) {
        case GlyphEncoding::utf8: return everything();
        case GlyphEncoding::ascii:
            // ASCII with the terminal's line-drawing set.
            for (char32_t c : std::u32string_view(U"─│┌┐└┘├┤┬┴┼◆▒°±≤≥π£·")) cs.push_back(c);
            break;
        case GlyphEncoding::latin1:
            for (char32_t c = 0xA0; c <= 0xFF; ++c) cs.push_back(c);
            break;
        case GlyphEncoding::latin9:
            for (char32_t c = 0xA0; c <= 0xFF; ++c)
                if (std::u32string_view(U"\u00A4\u00A6\u00A8\u00B4\u00B8\u00BC\u00BD\u00BE").find(c) ==
                    std::u32string_view::npos)
                    cs.push_back(c);
            for (char32_t c : std::u32string_view(U"€ŠšŽžŒœŸ")) cs.push_back(c);
            break;
    }
    return of(std::move(cs));
}

bool Repertoire::has(char32_t c) const {
    // Every console font has printable ASCII; the rest is looked up.
    if (all_ || (c >= 0x20 && c < 0x7F)) return true;
    return std::binary_search(sorted_.begin(), sorted_.end(), c);
}

Repertoire Repertoire::and_also(const Repertoire& other) const {
    if (all_) return other;
    if (other.all_) return *this;
    std::vector<char32_t> both;
    std::set_intersection(sorted_.begin(), sorted_.end(), other.sorted_.begin(), other.sorted_.end(),
                          std::back_inserter(both));
    return of(std::move(both));
}

char32_t best_glyph(char32_t c, const Repertoire& r) {
    if (r.has(c)) return c;
    for (const StandIns& s : stand_ins)
        if (s.c == c) {
            for (char32_t alternative : s.chain)
                if (r.has(alternative)) return alternative;
            break;
        }
    return static_cast<char32_t>(ascii_of(c));
}

GlyphEncoding encoding_of_codeset(const char* codeset) {
    if (!codeset) return GlyphEncoding::ascii;
    auto is = [&](const char* name) { return strcasecmp(codeset, name) == 0; };
    if (is("UTF-8") || is("utf8")) return GlyphEncoding::utf8;
    if (is("ISO-8859-1") || is("ISO8859-1")) return GlyphEncoding::latin1;
    if (is("ISO-8859-15") || is("ISO8859-15")) return GlyphEncoding::latin9;
    return GlyphEncoding::ascii;
}

GlyphEncoding locale_encoding() {
    // Asked of the C library, which knows the locale's character set, and
    // put back as it was: nothing else in the program depends on the locale.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    GlyphEncoding e = GlyphEncoding::ascii;
    if (std::setlocale(LC_CTYPE, "")) {
        e = encoding_of_codeset(nl_langinfo(CODESET));
    } else {
        // A locale that is not installed: what its name says.
        const char* name = nullptr;
        for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"})
            if (const char* v = std::getenv(var); v && *v) {
                name = v;
                break;
            }
        const char* dot = name ? std::strchr(name, '.') : nullptr;
        if (dot) e = encoding_of_codeset(std::string(dot + 1, std::strcspn(dot + 1, "@")).c_str());
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return e;
}

bool console_font_repertoire([[maybe_unused]] int fd, [[maybe_unused]] Repertoire& out) {
#if defined(__linux__)
    std::vector<unipair> pairs(512);
    for (int attempt = 0; attempt < 4; ++attempt) {
        unimapdesc desc{static_cast<unsigned short>(pairs.size()), pairs.data()};
        if (ioctl(fd, GIO_UNIMAP, &desc) == 0) {
            std::vector<char32_t> cs;
            cs.reserve(desc.entry_ct);
            for (unsigned i = 0; i < desc.entry_ct && i < pairs.size(); ++i) cs.push_back(pairs[i].unicode);
            if (cs.empty()) return false;
            out = Repertoire::of(std::move(cs));
            return true;
        }
        if (errno != ENOMEM || desc.entry_ct <= pairs.size()) return false;
        pairs.resize(desc.entry_ct);
    }
#endif
    return false;
}

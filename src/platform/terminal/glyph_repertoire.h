// Which characters a terminal can show, and for each character the program
// sends the best one it has: the character itself, else a look-alike, down
// to plain ASCII. The Linux console shows only what its font holds; a
// terminal in a locale without UTF-8 only its locale's character set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// How characters go out as bytes.
enum class GlyphEncoding { utf8, latin1, latin9, ascii };

class Repertoire {
public:
    // Every character (a UTF-8 terminal with fonts that borrow what they lack).
    static Repertoire everything();
    // What the VGA fonts of the Linux console hold: code page 437.
    static Repertoire code_page_437();
    // The characters of a font, as its Unicode map lists them.
    static Repertoire of(std::vector<char32_t> characters);
    // What a single-byte character set can carry.
    static Repertoire of_encoding(GlyphEncoding encoding);

    bool has(char32_t c) const;
    // Only what both hold.
    Repertoire and_also(const Repertoire& other) const;

private:
    bool all_ = false;
    std::vector<char32_t> sorted_;
};

// The character to send for c: c where the repertoire has it, else the
// first of its stand-ins that it has; printable ASCII is always there.
char32_t best_glyph(char32_t c, const Repertoire& r);

// The encoding of a locale's character set (nl_langinfo(CODESET)).
GlyphEncoding encoding_of_codeset(const char* codeset);
// The encoding of the user's locale (LC_ALL, LC_CTYPE, LANG).
GlyphEncoding locale_encoding();

// The Linux console's font, as the GIO_UNIMAP ioctl gives it; false where
// fd is no virtual console or the map cannot be read.
bool console_font_repertoire(int fd, Repertoire& out);

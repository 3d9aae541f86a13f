#include "platform/cp437.h"

void append_cp437_as_utf8(std::string& out, unsigned char c) { append_utf8(out, c == 0 ? U' ' : cp437_unicode[c]); }

void append_utf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

std::string cp437_to_utf8(const char* s, std::size_t n) {
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) append_cp437_as_utf8(out, static_cast<unsigned char>(s[i]));
    return out;
}

std::string cp437_to_utf8(const std::string& s) { return cp437_to_utf8(s.data(), s.size()); }

std::string cp437_stdout_text(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\r') continue;
        if (c == '\n')
            out += '\n';
        else
            append_cp437_as_utf8(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string utf8_to_cp437(const std::string& utf8, char replacement) {
    std::string out;
    const auto* raw = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        int len = utf8_decode(raw, utf8.size(), i, c);
        int b = len ? cp437_from_unicode(c) : -1;
        if (b <= 0) {
            if (replacement == 0) return {};
            out += replacement;
        } else {
            out += static_cast<char>(b);
        }
        i += len ? static_cast<std::size_t>(len) : 1;
    }
    return out;
}

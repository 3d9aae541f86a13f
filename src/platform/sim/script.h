// The script language of the scripted driver: one command a line.
#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct ScriptItem {
    enum Kind { keys, mouse, sleep, dump } kind;
    std::vector<uint8_t> bytes;  // keys: the bytes of one keystroke, or of keys typed ahead
    int mask = 0, buttons = 0, col = 0, row = 0;  // mouse: one report
    int seconds = 0;             // sleep
    char dump_kind = 0;          // dump: 't' text, 'a' attr, 'c' chars, 'v' video state, 'p' image
    std::string path{};          // dump 'p': the PNG file to write
};

struct ScriptError {
    int line;
    std::string message;
};

// Parses a whole script; on a bad line fills error and returns false.
bool parse_script(std::istream& in, std::vector<ScriptItem>& items, ScriptError& error);

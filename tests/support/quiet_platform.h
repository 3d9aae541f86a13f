// A platform that does nothing: no keys, no mouse, a fixed clock. In-process
// test platforms derive from it and override only what they feed.
#pragma once
#include "platform/platform.h"

class QuietPlatform : public Platform {
public:
    bool key_available(bool) override { return false; }
    uint8_t read_key_byte() override { return 0; }
    void wait_ms(int) override {}
    void discard_typed_keys() override {}
    int mouse_reset() override { return 2; }
    void mouse_show() override {}
    void mouse_hide() override {}
    void install_mouse_handler(int, MouseHandler) override {}
    LocalTime now() override { return {1996, 4, 7, 12, 0, 0, 0}; }
    void write_stdout(const std::string&) override {}
    DataDirectory data_directory() override { return {"."}; }
    void present() override {}
};

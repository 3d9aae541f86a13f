// The keyboard buffer and the mouse driver as the PC kept them, written once
// for every backend. A backend only turns what its device sends into key
// bytes and mouse reports and hands them to the driver; the queue, the
// pointer's level, the handler and its mask, and the waiting rule live here.
#pragma once
#include <cstdint>
#include <deque>

#include "platform/platform.h"

class InputDriver {
public:
    enum class Taken { nothing, key, mouse };

    // A key press: its bytes (an extended key is 0 and its scan code) go to
    // the back of the queue.
    Taken key(const uint8_t* bytes, int length);
    // A mouse report in virtual pixels; it reaches the handler when the
    // handler's mask asks for one of its conditions.
    Taken mouse(int mask, int buttons, int x, int y);

    bool has_key() const { return !keys_.empty(); }
    // The byte at the front of the queue; only when has_key.
    uint8_t take_byte();
    void drop_keys() { keys_.clear(); }

    // The mouse driver's reset: no handler, the pointer hidden. Returns the
    // number of buttons, 0 without a mouse.
    int reset(bool mouse_present);
    void show_pointer();
    void hide_pointer();
    bool pointer_visible() const { return pointer_level_ == 0; }
    void install_handler(int mask, MouseHandler handler);

    WaitRule& wait_rule() { return wait_rule_; }

private:
    std::deque<uint8_t> keys_;
    int pointer_level_ = -1;
    int handler_mask_ = 0;
    MouseHandler handler_ = nullptr;
    WaitRule wait_rule_;
};

// A platform whose keyboard and mouse go through one InputDriver. The look
// for a key follows the waiting rule the same way in every backend; a backend
// supplies only the steps that touch its device.
class DrivenPlatform : public Platform {
public:
    bool key_available(bool may_block) override;
    uint8_t read_key_byte() override;
    void discard_typed_keys() override;
    int mouse_reset() override;
    void mouse_show() override;
    void mouse_hide() override;
    void install_mouse_handler(int mask, MouseHandler handler) override;

    bool pointer_visible() const { return input_.pointer_visible(); }

protected:
    using Taken = InputDriver::Taken;

    // Runs before every look: signals, a lost display.
    virtual void before_look() {}
    // Takes at most one event of what already arrived into the driver.
    virtual Taken take_arrived() { return Taken::nothing; }
    // True when the wait itself finds what already arrived: a look that will
    // wait then reads nothing first.
    virtual bool wait_sees_arrived() const { return false; }
    // Blocks until input arrives or the clock reaches its next second; true
    // when a key is there.
    virtual bool block() = 0;
    virtual bool mouse_present() const = 0;
    // The pointer's level changed; a backend that draws a pointer follows.
    virtual void pointer_changed() {}

    InputDriver input_;
};

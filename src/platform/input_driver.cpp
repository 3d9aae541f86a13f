#include "platform/input_driver.h"

InputDriver::Taken InputDriver::key(const uint8_t* bytes, int length) {
    if (length <= 0) return Taken::nothing;
    keys_.insert(keys_.end(), bytes, bytes + length);
    wait_rule_.input_arrived();
    return Taken::key;
}

InputDriver::Taken InputDriver::mouse(int mask, int buttons, int x, int y) {
    if (!handler_ || !(mask & handler_mask_)) return Taken::nothing;
    wait_rule_.input_arrived();
    handler_(mask, buttons, x, y);
    return Taken::mouse;
}

uint8_t InputDriver::take_byte() {
    uint8_t b = keys_.front();
    keys_.pop_front();
    return b;
}

int InputDriver::reset(bool mouse_present) {
    handler_ = nullptr;
    handler_mask_ = 0;
    pointer_level_ = -1;
    return mouse_present ? 2 : 0;
}

void InputDriver::show_pointer() {
    // Shows beyond visible are not counted; hides are.
    if (pointer_level_ < 0) ++pointer_level_;
}

void InputDriver::hide_pointer() { --pointer_level_; }

void InputDriver::install_handler(int mask, MouseHandler handler) {
    handler_mask_ = mask;
    handler_ = handler;
}

bool DrivenPlatform::key_available(bool may_block) {
    before_look();
    if (input_.has_key()) return true;
    if (!may_block) return false;
    if (wait_sees_arrived() && input_.wait_rule().would_wait()) return block();
    if (Taken t = take_arrived(); t != Taken::nothing) return t == Taken::key;
    if (!input_.wait_rule().time_to_wait()) return false;
    return block();
}

uint8_t DrivenPlatform::read_key_byte() {
    // At least one look, even with a key waiting: it acts on what the
    // backend noted meanwhile.
    while (!key_available(true) || !input_.has_key()) {
    }
    return input_.take_byte();
}

void DrivenPlatform::discard_typed_keys() {
    // All that has arrived goes through the driver, the mouse reports to the
    // handler in their order, so that the button's state stays true; then
    // the keys among it go. What arrives later (in the headless backend:
    // the script's next items) is kept.
    while (take_arrived() != Taken::nothing) {
    }
    input_.drop_keys();
}

int DrivenPlatform::mouse_reset() {
    int buttons = input_.reset(mouse_present());
    pointer_changed();
    return buttons;
}

void DrivenPlatform::mouse_show() {
    input_.show_pointer();
    pointer_changed();
}

void DrivenPlatform::mouse_hide() {
    input_.hide_pointer();
    pointer_changed();
}

void DrivenPlatform::install_mouse_handler(int mask, MouseHandler handler) { input_.install_handler(mask, handler); }

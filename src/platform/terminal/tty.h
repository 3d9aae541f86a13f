// The terminal device: raw mode, the full-screen state (alternate screen,
// mouse reporting) and giving everything back exactly as it was.
#pragma once
#include <string>
#include <termios.h>

class Tty {
public:
    Tty() = default;
    ~Tty();
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;

    // Opens path (normally /dev/tty); false with errno set when it is no
    // terminal.
    bool open(const char* path);
    // Takes an already open terminal; the caller keeps owning the descriptor,
    // which is made non-blocking.
    bool adopt(int fd);
    int fd() const { return fd_; }
    const termios& saved_mode() const { return saved_; }
    bool mouse() const { return mouse_; }

    // Raw input: bytes as typed, no echo, no signals from keys, no flow
    // control, no CR translation. Output processing stays as it was, so
    // that messages before the screen is up keep their line ends.
    bool raw_mode();
    // The settings the terminal had when it was opened.
    bool restore_mode();

    // Alternate screen, cursor hidden, mouse reports (when wanted).
    void enter_screen(bool mouse);
    // After the terminal was stopped or taken over: the same again.
    void reenter_screen(bool mouse);
    // Mouse reports off, pending input drained, cursor and screen back.
    void leave_screen();
    // The terminal has answered a device attributes request: the drain may
    // wait for its answer.
    void set_answers(bool answers) { answers_ = answers; }
    bool screen_up() const { return screen_up_; }
    // While the screen is up the driver adds no CR to a line feed; false
    // where that could not be set.
    bool line_feeds_plain() const { return feeds_plain_; }

    // Everything, or false once the terminal is gone or given up.
    bool write_all(const std::string& bytes);
    bool write_all(const char* data, std::size_t n);
    // Reads what is there without waiting: bytes read, 0 when nothing, -1
    // when the terminal is gone.
    long read_available(char* buffer, std::size_t size);
    // Columns and rows; 0 when the terminal does not say.
    void size(int& cols, int& rows) const;
    bool gone() const { return gone_; }

    // The escape text that leaves the full screen from a signal handler
    // (a fixed string: nothing may be built there).
    static const char* leave_text(bool mouse);
    static const char* enter_text(bool mouse);

private:
    // Reads and drops input: where the terminal answers, until it answers a
    // device attributes request (or a short time passed), so that late
    // mouse reports do not reach the shell; elsewhere what is there.
    void drain();
    // Waits until the terminal takes output again: false when it is gone,
    // or when it took nothing for a while after the program was asked to
    // end (it is then given up as stalled).
    bool wait_for_room();

    int fd_ = -1;
    bool owned_ = false;
    bool saved_valid_ = false;
    bool mouse_ = false;
    bool screen_up_ = false;
    bool gone_ = false;
    bool stalled_ = false;
    bool answers_ = false;
    bool feeds_plain_ = false;
    // Output translation of line feeds to CR LF, as the terminal had it, or off.
    void translate_line_feeds(bool as_before);
    termios saved_{};
};

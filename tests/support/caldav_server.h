// Debian's radicale as the CalDAV server of the sync's tests: on a free
// loopback port, with a storage of its own and one htpasswd user, plain or
// behind TLS with a certificate made for it. python3-caldav is the
// independent client that looks at it and changes it.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/fixtures.h"

// radicale, htpasswd, openssl and python3-caldav are installed.
bool caldav_tools_available();

inline constexpr const char* CALDAV_USER = "anna";
inline constexpr const char* CALDAV_PASSWORD = "geheim";

class CalDavServer {
public:
    explicit CalDavServer(bool tls = false);
    ~CalDavServer();
    CalDavServer(const CalDavServer&) = delete;
    CalDavServer& operator=(const CalDavServer&) = delete;

    void start();
    void stop();
    bool running() const { return pid_ > 0; }

    // "http://127.0.0.1:PORT/" (https with tls).
    std::string url() const;
    int port() const { return port_; }
    // The certificate the server shows (its own CA).
    std::string ca_file() const { return dir_.file("cert.pem"); }
    const TempDir& dir() const { return dir_; }
    // A file holding the user's password alone, for a password command.
    std::string password_file() const { return dir_.file("password"); }

    // A new calendar of the user, through python3-caldav; its URL.
    std::string make_calendar(const std::string& id, bool with_tasks = true) const;

    // Runs python code with `cal` bound to the calendar at calendar_url
    // (python3-caldav) and returns what it printed; a failing script fails
    // the test.
    std::string client(const std::string& calendar_url, const std::string& code) const;
    // What client() printed, a line each, sorted.
    std::vector<std::string> lines(const std::string& calendar_url, const std::string& code) const;
    // Every event and task of the calendar as the client reads it, sorted,
    // one line each: "VEVENT|summary|start|end|rrule|categories" or
    // "VTODO|summary|status".
    std::vector<std::string> items(const std::string& calendar_url) const;

private:
    TempDir dir_;
    bool tls_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A free TCP port on 127.0.0.1.
int free_port();

// A TCP relay on a free port in front of the server that passes count
// requests on and then cuts the connection: at the next request, before it
// reaches the server (the server is gone), or after the server took it and
// before its answer comes back (the answer is lost). count < 0 passes
// everything. A hold instead of a cut keeps the request waiting until the
// relay is stopped; a pause keeps it waiting until release(), then passes
// it and everything after it on.
class CuttingRelay {
public:
    enum Cut { before_request, after_request, hold, pause };
    // listen_port 0: a free one.
    CuttingRelay(int server_port, int count, Cut cut, int listen_port = 0);
    ~CuttingRelay();
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;
    int port() const { return port_; }
    // The server URL with the relay's port in place of the server's.
    std::string through(const std::string& url, int server_port) const;
    // Waits until the relay holds a request (hold, pause), at most seconds.
    bool holding(double seconds) const;
    // Lets a paused request go on.
    void release() const;

private:
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

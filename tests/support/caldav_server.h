// Debian's radicale as the CalDAV server of the sync's tests: on a free
// loopback port, with a storage of its own and one htpasswd user, plain or
// behind TLS with a certificate made for it. Debian's xandikos is the second
// server: no login at all, its own XML prefixes and tokens. python3-caldav is
// the independent client that looks at them and changes them.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/fixtures.h"

// radicale, htpasswd, openssl and python3-caldav are installed.
bool caldav_tools_available();
// xandikos is installed too.
bool xandikos_available();

enum class DavServerKind { radicale, xandikos };

inline constexpr const char* CALDAV_USER = "anna";
inline constexpr const char* CALDAV_PASSWORD = "geheim";

class CalDavServer {
public:
    explicit CalDavServer(bool tls = false);
    // xandikos: plain http, no user, one principal at /user/.
    explicit CalDavServer(DavServerKind kind);
    ~CalDavServer();
    CalDavServer(const CalDavServer&) = delete;
    CalDavServer& operator=(const CalDavServer&) = delete;

    void start();
    void stop();
    bool running() const { return pid_ > 0; }
    // Whether the server asks for the user and password.
    bool has_login() const { return kind_ == DavServerKind::radicale; }
    const char* name() const { return kind_ == DavServerKind::radicale ? "radicale" : "xandikos"; }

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
    void prepare();
    void wait_until_listening() const;

    TempDir dir_;
    bool tls_;
    DavServerKind kind_ = DavServerKind::radicale;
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
// it and everything after it on. A hold of the answer passes the request to
// the server, takes its whole answer and keeps that.
class CuttingRelay {
public:
    enum Cut { before_request, after_request, hold, pause, hold_answer };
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

// An HTTP proxy on a free port in front of the server. tokenless: the server
// as one without collection sync (RFC 6578) looks: no sync-token property in
// a PROPFIND answer, a sync-collection REPORT refused (403
// supported-report). forgetful: every sync token a client sends is replaced
// by one the server never gave, as after the server lost its history.
// etagless: a PUT is answered without its ETag, as by a server that changed
// what it stored. digest: a server that takes Digest only (RFC 7616, MD5,
// qop=auth, a nonce good for five requests and then stale), checked against
// the test user's password, passed on with the Basic login radicale wants.
// Every request is written down.
class DavProxy {
public:
    enum Mode { pass, tokenless, forgetful, etagless, digest };
    // listen_port 0: a free one.
    DavProxy(int server_port, Mode mode, int listen_port = 0);
    ~DavProxy();
    DavProxy(const DavProxy&) = delete;
    DavProxy& operator=(const DavProxy&) = delete;
    int port() const { return port_; }
    // The server URL with the proxy's port in place of the server's.
    std::string through(const std::string& url, int server_port) const;
    // The requests since the last forget_requests(), in order, one line
    // each: "METHOD PATH DEPTH STATUS" with " sync-collection TOKEN" or
    // " multiget N" for those REPORTs ("-" for no Depth, TOKEN "-" for none).
    std::vector<std::string> requests() const;
    // digest: each request's Authorization as "SCHEME VERDICT" ("- none",
    // "Basic basic", "Digest digest", "Digest stale", "Digest wrong
    // response"...), with " PASSWORD" when the password was in it, plain or
    // in Basic form.
    std::vector<std::string> authorizations() const;
    void forget_requests() const;

private:
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

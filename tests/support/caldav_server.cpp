#include "support/caldav_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

bool have(const std::string& command) {
    int status = -1;
    run_command(command + " >/dev/null 2>&1", &status);
    return status == 0;
}

bool port_answers(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

void write_text(const std::string& path, const std::string& text) {
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void end(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

const char* const client_preamble = R"(import os, sys, caldav
url = os.environ["CAL_URL"]
ca = os.environ.get("CAL_CA") or True
client = caldav.DAVClient(url=url, username=os.environ["CAL_USER"], password=os.environ["CAL_PASSWORD"], ssl_verify_cert=ca)
cal = caldav.Calendar(client=client, url=url)
def components():
    for o in cal.search():
        for comp in o.icalendar_instance.walk():
            if comp.name in ("VEVENT", "VTODO"):
                yield o, comp
def text(v):
    if v is None:
        return ""
    if isinstance(v, list):
        return ",".join(text(x) for x in v)
    return v.to_ical().decode() if hasattr(v, "to_ical") else str(v)
)";

const char* const relay_script = R"(import socket, sys, time
port_file, server_port, count, cut, listen_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", listen_port))
listener.listen(8)
open(port_file + ".tmp", "w").write(str(listener.getsockname()[1]))
import os
os.rename(port_file + ".tmp", port_file)

def read_message(sock, buf, is_response):
    while b"\r\n\r\n" not in buf:
        data = sock.recv(65536)
        if not data:
            return None, buf
        buf += data
    head, rest = buf.split(b"\r\n\r\n", 1)
    length = None
    chunked = False
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
        if name.strip().lower() == b"transfer-encoding" and b"chunked" in value.lower():
            chunked = True
    # 204 and 304 have no body, whatever the headers say.
    if is_response and head.split(b" ")[1:2] in ([b"204"], [b"304"]):
        return head + b"\r\n\r\n", rest
    if chunked:
        while not rest.endswith(b"0\r\n\r\n"):
            data = sock.recv(65536)
            if not data:
                return None, b""
            rest += data
        return head + b"\r\n\r\n" + rest, b""
    if length is None:
        if not is_response:
            length = 0
        else:
            while True:
                data = sock.recv(65536)
                if not data:
                    break
                rest += data
            return head + b"\r\n\r\n" + rest, b""
    while len(rest) < length:
        data = sock.recv(65536)
        if not data:
            return None, b""
        rest += data
    return head + b"\r\n\r\n" + rest[:length], rest[length:]

seen = 0
while True:
    conn, _ = listener.accept()
    buf = b""
    while True:
        request, buf = read_message(conn, buf, False)
        if request is None:
            break
        cutting = count >= 0 and seen >= count
        if cutting and cut == "hold":
            open(port_file + ".holding", "w").write("1")
            time.sleep(3600)
        if cutting and cut == "pause":
            open(port_file + ".holding", "w").write("1")
            while not os.path.exists(port_file + ".go"):
                time.sleep(0.02)
            count, cutting = -1, False
        if cutting and cut == "before_request":
            conn.close()
            sys.exit(0)
        up = socket.create_connection(("127.0.0.1", server_port))
        up.sendall(request)
        response, _ = read_message(up, b"", True)
        up.close()
        if cutting and cut == "hold_answer":
            open(port_file + ".holding", "w").write("1")
            time.sleep(3600)
        if cutting:
            conn.close()
            sys.exit(0)
        seen += 1
        conn.sendall(response or b"")
    conn.close()
)";

// Plain HTTP/1.1 on both sides, one request at a time, bodies by their
// Content-Length (radicale, xandikos and libcurl all send one).
const char* const proxy_script = R"py(import base64, hashlib, hmac, http.client, http.server, os, re, secrets, sys, threading
port_file, server_port, listen_port, log_file, mode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
user, password = sys.argv[6], sys.argv[7]
REALM = "VelMora test"
# A nonce is good for this many requests, then answered as stale.
NONCE_USES = 5
nonces = {}  # nonce -> [uses, the highest nc taken]
nonce_lock = threading.Lock()
PARAM = re.compile(r'([A-Za-z0-9_-]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^\s,]*))')

def md5(*parts):
    return hashlib.md5(":".join(parts).encode()).hexdigest()

def challenge(stale):
    nonce = secrets.token_hex(16)
    with nonce_lock:
        nonces[nonce] = [0, 0]
    return ('Digest realm="%s", nonce="%s", qop="auth", algorithm=MD5%s'
            % (REALM, nonce, ", stale=true" if stale else ""))

# "digest", "stale" (right answer, worn-out nonce) or the reason it fails.
def check_digest(command, path, authorization):
    scheme, _, rest = authorization.partition(" ")
    if scheme.lower() != "digest":
        return scheme.lower() or "none"
    p = {k.lower(): (a if a else b) for k, a, b in PARAM.findall(rest)}
    if p.get("username") != user or p.get("realm") != REALM or p.get("uri") != path:
        return "wrong names"
    if p.get("qop") != "auth" or p.get("algorithm", "MD5").upper() != "MD5" or not p.get("cnonce"):
        return "wrong qop"
    ha1 = md5(user, REALM, password)
    ha2 = md5(command, p["uri"])
    expected = md5(ha1, p.get("nonce", ""), p.get("nc", ""), p["cnonce"], "auth", ha2)
    if not hmac.compare_digest(expected, p.get("response", "")):
        return "wrong response"
    with nonce_lock:
        state = nonces.get(p.get("nonce", ""))
        if state is None:
            return "unknown nonce"
        nc = int(p.get("nc", "0"), 16)
        if nc <= state[1]:
            return "replayed"
        if state[0] >= NONCE_USES:
            return "stale"
        state[0] += 1
        state[1] = nc
    return "digest"
# A sync-token element under any prefix, empty or not.
TOKEN = re.compile(rb"<([A-Za-z0-9_.-]+:|)sync-token(\s[^>/]*)?(/>|>.*?</\1sync-token\s*>)", re.S)
TOKEN_TEXT = re.compile(rb"(<([A-Za-z0-9_.-]+:|)sync-token(?:\s[^>/]*)?>)(.*?)(</\2sync-token\s*>)", re.S)
REFUSAL = b'<?xml version="1.0" encoding="utf-8"?>\n<D:error xmlns:D="DAV:"><D:supported-report/></D:error>\n'

def sent_token(body):
    m = TOKEN_TEXT.search(body)
    return m.group(3).strip() if m else b""

def forgotten(m):
    token = m.group(3).strip()
    if not token:
        return m.group(0)
    # The server's own form, with a history it never had.
    tail = re.search(rb"[0-9a-fA-F]+$", token)
    token = token[:tail.start()] + b"0" * len(tail.group(0)) if tail else token + b"-forgotten"
    return m.group(1) + token + m.group(4)

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.relay
        raise AttributeError(name)

    def answer(self, status, headers, data):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def relay(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        what = ""
        refuse = False
        if self.command == "REPORT" and b"sync-collection" in body:
            what = " sync-collection " + (sent_token(body).decode() or "-")
            refuse = mode == "tokenless"
            if mode == "forgetful":
                body = TOKEN_TEXT.sub(forgotten, body)
        elif self.command == "REPORT" and b"calendar-multiget" in body:
            what = " multiget " + str(len(re.findall(rb"<([A-Za-z0-9_.-]+:|)href[\s>]", body)))
        auth = ""
        if mode == "digest":
            sent = self.headers.get("Authorization") or ""
            auth = check_digest(self.command, self.path, sent)
            plain = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
            with open(log_file + ".auth", "a") as log:
                log.write("%s %s%s\n" % (sent.partition(" ")[0] or "-", auth,
                                         " PASSWORD" if password in sent or plain in sent else ""))
        if refuse:
            status, headers, data = 403, [("Content-Type", 'application/xml; charset="utf-8"')], REFUSAL
        elif mode == "digest" and auth != "digest":
            status, data = 401, b"login needed\n"
            headers = [("Content-Type", "text/plain"), ("WWW-Authenticate", challenge(auth == "stale"))]
        else:
            up = http.client.HTTPConnection("127.0.0.1", server_port, timeout=60)
            passed = {k: v for k, v in self.headers.items() if k.lower() not in ("content-length", "connection")}
            if mode == "digest":
                # The server behind takes Basic only.
                passed = {k: v for k, v in passed.items() if k.lower() != "authorization"}
                passed["Authorization"] = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
            up.request(self.command, self.path, body=body, headers=passed)
            response = up.getresponse()
            data = response.read()
            status = response.status
            headers = [(k, v) for k, v in response.getheaders()
                       if k.lower() not in ("content-length", "connection", "transfer-encoding", "date", "server")]
            up.close()
            if mode == "etagless" and self.command == "PUT":
                headers = [(k, v) for k, v in headers if k.lower() != "etag"]
            if mode == "tokenless" and self.command == "PROPFIND":
                data = TOKEN.sub(b"", data)
        with open(log_file, "a") as log:
            log.write("%s %s %s %d%s\n" % (self.command, self.path, self.headers.get("Depth") or "-", status, what))
        self.answer(status, headers, data)

server = http.server.ThreadingHTTPServer(("127.0.0.1", listen_port), Handler)
server.daemon_threads = True
open(port_file + ".tmp", "w").write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
)py";

std::string replace_port(const std::string& url, int from_port, int to_port) {
    std::string out = url;
    const std::string from = ":" + std::to_string(from_port) + "/";
    if (std::size_t at = out.find(from); at != std::string::npos)
        out.replace(at, from.size(), ":" + std::to_string(to_port) + "/");
    return out;
}

}  // namespace

bool xandikos_available() { return caldav_tools_available() && have("command -v xandikos"); }

bool caldav_tools_available() {
    return have("command -v radicale") && have("command -v htpasswd") && have("command -v openssl") &&
           have("/usr/bin/python3 -c 'import caldav'");
}

int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

CalDavServer::CalDavServer(DavServerKind kind) : tls_(false), kind_(kind) { prepare(); }

CalDavServer::CalDavServer(bool tls) : tls_(tls) { prepare(); }

void CalDavServer::prepare() {
    write_text(password_file(), std::string(CALDAV_PASSWORD) + "\n");
    if (kind_ == DavServerKind::xandikos) {
        start();
        return;
    }
    run_command("htpasswd -bcm " + shell_quote(dir_.file("users")) + " " + CALDAV_USER + " " + CALDAV_PASSWORD +
                " 2>&1");
    if (tls_)
        run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                    "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
                    shell_quote(dir_.file("key.pem")) + " -out " + shell_quote(dir_.file("cert.pem")) + " 2>&1");
    start();
}

CalDavServer::~CalDavServer() { stop(); }

std::string CalDavServer::url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

void CalDavServer::start() {
    if (pid_ > 0) return;
    if (port_ == 0) port_ = free_port();
    if (kind_ == DavServerKind::xandikos) {
        // --autocreate makes the principal /user/ with its calendar home.
        pid_ = spawn({"/usr/bin/python3", "/usr/bin/xandikos", "-d", dir_.file("storage"), "--autocreate", "-l",
                      "127.0.0.1", "-p", std::to_string(port_)},
                     dir_.file("log"));
        wait_until_listening();
        return;
    }
    std::string config = "[server]\nhosts = 127.0.0.1:" + std::to_string(port_) + "\n";
    if (tls_)
        config += "ssl = True\ncertificate = " + dir_.file("cert.pem") + "\nkey = " + dir_.file("key.pem") + "\n";
    config += "[auth]\ntype = htpasswd\nhtpasswd_filename = " + dir_.file("users") +
              "\nhtpasswd_encryption = md5\n"
              "[storage]\nfilesystem_folder = " + dir_.file("storage") +
              "\n[rights]\ntype = owner_only\n[logging]\nlevel = warning\n";
    write_text(dir_.file("config"), config);
    pid_ = spawn({"/usr/bin/python3", "-m", "radicale", "--config", dir_.file("config")}, dir_.file("log"));
    wait_until_listening();
}

void CalDavServer::wait_until_listening() const {
    for (int i = 0; i < 3000 && !port_answers(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!port_answers(port_)) {
        const std::vector<uint8_t> log = read_file(dir_.file("log"));
        ADD_FAILURE() << name() << " did not start:\n" << std::string(log.begin(), log.end());
    }
}

void CalDavServer::stop() { end(pid_); }

std::string CalDavServer::client(const std::string& calendar_url, const std::string& code) const {
    write_text(dir_.file("client.py"), std::string(client_preamble) + code + "\n");
    int status = -1;
    std::string env = "CAL_URL=" + shell_quote(calendar_url) + " CAL_USER=" + CALDAV_USER +
                      " CAL_PASSWORD=" + CALDAV_PASSWORD + (tls_ ? " CAL_CA=" + shell_quote(ca_file()) : "");
    const std::string out =
        run_command(env + " timeout 60 /usr/bin/python3 " + shell_quote(dir_.file("client.py")) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << "python3-caldav:\n" << code << "\n" << out;
    return out;
}

std::string CalDavServer::make_calendar(const std::string& id, bool with_tasks) const {
    const std::string code = "p = client.principal()\n"
                             "c = p.make_calendar(name='" + id + "', cal_id='" + id + "'" +
                             (with_tasks ? "" : ", supported_calendar_component_set=['VEVENT']") +
                             ")\nprint(c.url, end='')\n";
    return client(url(), code);
}

std::vector<std::string> CalDavServer::items(const std::string& calendar_url) const {
    return lines(calendar_url,
                                   "for o, c in components():\n"
                                   "    if c.name == 'VEVENT':\n"
                                   "        print('|'.join(['VEVENT', text(c.get('summary')), text(c.get('dtstart')),"
                                   " text(c.get('dtend')), text(c.get('rrule')), text(c.get('categories'))]))\n"
                                   "    else:\n"
                                   "        print('|'.join(['VTODO', text(c.get('summary')), text(c.get('status'))]))\n");
}

std::vector<std::string> CalDavServer::lines(const std::string& calendar_url, const std::string& code) const {
    const std::string out = client(calendar_url, code);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

CuttingRelay::CuttingRelay(int server_port, int count, Cut cut, int listen_port) {
    write_text(dir_.file("relay.py"), relay_script);
    const char* names[] = {"before_request", "after_request", "hold", "pause", "hold_answer"};
    pid_ = spawn({"/usr/bin/python3", dir_.file("relay.py"), dir_.file("port"), std::to_string(server_port),
                  std::to_string(count), names[cut], std::to_string(listen_port)},
                 dir_.file("log"));
    for (int i = 0; i < 3000 && !file_exists(dir_.file("port")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<uint8_t> port = read_file(dir_.file("port"));
    port_ = std::atoi(std::string(port.begin(), port.end()).c_str());
}

CuttingRelay::~CuttingRelay() { end(pid_); }

std::string CuttingRelay::through(const std::string& url, int server_port) const {
    return replace_port(url, server_port, port_);
}

void CuttingRelay::release() const { write_text(dir_.file("port.go"), "1"); }

bool CuttingRelay::holding(double seconds) const {
    for (int i = 0; i < seconds * 50; ++i) {
        if (file_exists(dir_.file("port.holding"))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

DavProxy::DavProxy(int server_port, Mode mode, int listen_port) {
    write_text(dir_.file("proxy.py"), proxy_script);
    const char* names[] = {"pass", "tokenless", "forgetful", "etagless", "digest"};
    pid_ = spawn({"/usr/bin/python3", dir_.file("proxy.py"), dir_.file("port"), std::to_string(server_port),
                  std::to_string(listen_port), dir_.file("requests"), names[mode], CALDAV_USER, CALDAV_PASSWORD},
                 dir_.file("log"));
    for (int i = 0; i < 750 && !file_exists(dir_.file("port")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<uint8_t> port = read_file(dir_.file("port"));
    port_ = std::atoi(std::string(port.begin(), port.end()).c_str());
    if (port_ == 0) {
        const std::vector<uint8_t> log = read_file(dir_.file("log"));
        ADD_FAILURE() << "the proxy did not start:\n" << std::string(log.begin(), log.end());
    }
}

DavProxy::~DavProxy() { end(pid_); }

std::string DavProxy::through(const std::string& url, int server_port) const {
    return replace_port(url, server_port, port_);
}

std::vector<std::string> DavProxy::requests() const {
    std::vector<std::string> out;
    if (!file_exists(dir_.file("requests"))) return out;
    const std::vector<uint8_t> bytes = read_file(dir_.file("requests"));
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

void DavProxy::forget_requests() const {
    write_text(dir_.file("requests"), "");
    write_text(dir_.file("requests.auth"), "");
}

std::vector<std::string> DavProxy::authorizations() const {
    std::vector<std::string> out;
    if (!file_exists(dir_.file("requests.auth"))) return out;
    const std::vector<uint8_t> bytes = read_file(dir_.file("requests.auth"));
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

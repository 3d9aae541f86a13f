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
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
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
        if cutting:
            conn.close()
            sys.exit(0)
        seen += 1
        conn.sendall(response or b"")
    conn.close()
)";

}  // namespace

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

CalDavServer::CalDavServer(bool tls) : tls_(tls) {
    write_text(password_file(), std::string(CALDAV_PASSWORD) + "\n");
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
    std::string config = "[server]\nhosts = 127.0.0.1:" + std::to_string(port_) + "\n";
    if (tls_)
        config += "ssl = True\ncertificate = " + dir_.file("cert.pem") + "\nkey = " + dir_.file("key.pem") + "\n";
    config += "[auth]\ntype = htpasswd\nhtpasswd_filename = " + dir_.file("users") +
              "\nhtpasswd_encryption = md5\n"
              "[storage]\nfilesystem_folder = " + dir_.file("storage") +
              "\n[rights]\ntype = owner_only\n[logging]\nlevel = warning\n";
    write_text(dir_.file("config"), config);
    pid_ = spawn({"/usr/bin/python3", "-m", "radicale", "--config", dir_.file("config")}, dir_.file("log"));
    for (int i = 0; i < 300 && !port_answers(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!port_answers(port_)) {
        const std::vector<uint8_t> log = read_file(dir_.file("log"));
        ADD_FAILURE() << "radicale did not start:\n" << std::string(log.begin(), log.end());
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
    const char* names[] = {"before_request", "after_request", "hold", "pause"};
    pid_ = spawn({"/usr/bin/python3", dir_.file("relay.py"), dir_.file("port"), std::to_string(server_port),
                  std::to_string(count), names[cut], std::to_string(listen_port)},
                 dir_.file("log"));
    for (int i = 0; i < 300 && !file_exists(dir_.file("port")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<uint8_t> port = read_file(dir_.file("port"));
    port_ = std::atoi(std::string(port.begin(), port.end()).c_str());
}

CuttingRelay::~CuttingRelay() { end(pid_); }

std::string CuttingRelay::through(const std::string& url, int server_port) const {
    std::string out = url;
    const std::string from = ":" + std::to_string(server_port) + "/";
    if (std::size_t at = out.find(from); at != std::string::npos)
        out.replace(at, from.size(), ":" + std::to_string(port_) + "/");
    return out;
}

void CuttingRelay::release() const { write_text(dir_.file("port.go"), "1"); }

bool CuttingRelay::holding(double seconds) const {
    for (int i = 0; i < seconds * 50; ++i) {
        if (file_exists(dir_.file("port.holding"))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// HTTP for the CalDAV sync: one libcurl handle that keeps its connection,
// TLS always verified, plain http only to this machine.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

struct HttpOptions {
    std::string user;
    std::string password;   // empty: from ~/.netrc for the host, if it has one
    std::string ca_file;    // empty: the system's CA store
    long connect_seconds = 10;
    long total_seconds = 60;
};

struct HttpResponse {
    long status = 0;                              // 0: no answer at all (see error)
    std::string error;                            // why there was no answer
    bool cut_off = false;                         // the sync was asked to end: error says so
    std::map<std::string, std::string> headers;   // names in lower case; the last of a name
    std::string body;
    std::string url;                              // where the answer came from, after redirects

    std::string header(const std::string& lower_name) const;
    bool ok() const { return status >= 200 && status < 300; }
};

// Why url cannot be used for the sync, or empty: it must be http or https
// with a host, and http is only for the loopback addresses.
std::string url_problem(const std::string& url);
// The scheme, host and port of url ("https://example.org:8443").
std::string url_origin(const std::string& url);
// href resolved against the url it came with (absolute path or full URL).
std::string resolve_url(const std::string& base, const std::string& href);
// The path of url, as servers put it in an href.
std::string url_path(const std::string& url);

// Safe in a signal handler: the request under way fails within about a
// second (at libcurl's next progress call) and every later one at once, so
// that a sync asked to end stops as it does when the server goes away.
void cut_off_requests();

class HttpClient {
public:
    explicit HttpClient(HttpOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // One request; headers as "Name: value".
    HttpResponse request(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                         const std::string& body = {});
    // How many requests went out (for the report of a quiet sync).
    int requests() const { return requests_; }

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    HttpOptions options_;
    int requests_ = 0;
    bool digest_ = false;
};

#include "admin/caldav_http.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>

#include <curl/curl.h>

#include "i18n.h"

namespace {

struct UrlParts {
    std::string scheme, host, port, path;
    bool ok = false;
};

std::string url_part(CURLU* u, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(u, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
    std::string out = value;
    curl_free(value);
    return out;
}

UrlParts parts_of(const std::string& url) {
    UrlParts p;
    CURLU* u = curl_url();
    if (u == nullptr) return p;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        p.scheme = url_part(u, CURLUPART_SCHEME);
        p.host = url_part(u, CURLUPART_HOST);
        p.port = url_part(u, CURLUPART_PORT);
        p.path = url_part(u, CURLUPART_PATH);
        p.ok = true;
    }
    curl_url_cleanup(u);
    return p;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool loopback_host(const std::string& host) {
    const std::string h = lower(host);
    if (h == "localhost" || h == "[::1]" || h == "::1") return true;
    // 127.0.0.0/8, written as four numbers.
    if (h.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char c : h) {
        if (c == '.') ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return dots == 3;
}

volatile sig_atomic_t requests_cut_off = 0;

int check_cut_off(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return requests_cut_off ? 1 : 0; }

std::string cut_off_reason() { return tr("the sync was asked to end"); }

std::size_t take_body(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

std::size_t take_header(char* data, std::size_t size, std::size_t n, void* out) {
    auto* headers = static_cast<std::map<std::string, std::string>*>(out);
    std::string line(data, size * n);
    // A new answer after a redirect or a 100 begins with its status line.
    if (line.rfind("HTTP/", 0) == 0) headers->clear();
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        const std::size_t first = value.find_first_not_of(" \t");
        const std::size_t last = value.find_last_not_of(" \t\r\n");
        value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        (*headers)[lower(line.substr(0, colon))] = value;
    }
    return size * n;
}

}  // namespace

void cut_off_requests() { requests_cut_off = 1; }

std::string HttpResponse::header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
}

std::string url_problem(const std::string& url) {
    const UrlParts p = parts_of(url);
    if (!p.ok || p.host.empty()) return tr("not a URL with a host");
    const std::string scheme = lower(p.scheme);
    if (scheme == "https") return {};
    if (scheme != "http") return tr("neither http nor https");
    if (!loopback_host(p.host)) return tr("plain http is taken only for this machine (127.0.0.1, ::1, localhost); use https");
    return {};
}

std::string url_origin(const std::string& url) {
    const UrlParts p = parts_of(url);
    std::string origin = lower(p.scheme) + "://" + p.host;
    if (!p.port.empty()) origin += ":" + p.port;
    return origin;
}

std::string url_path(const std::string& url) { return parts_of(url).path; }

std::string resolve_url(const std::string& base, const std::string& href) {
    CURLU* u = curl_url();
    if (u == nullptr) return href;
    std::string out = href;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, href.c_str(), 0) == CURLUE_OK) {
        char* full = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && full) {
            out = full;
            curl_free(full);
        }
    }
    curl_url_cleanup(u);
    return out;
}

struct HttpClient::Handle {
    CURL* curl = nullptr;
};

HttpClient::HttpClient(HttpOptions options) : handle_(new Handle), options_(std::move(options)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    handle_->curl = curl_easy_init();
}

HttpClient::~HttpClient() {
    if (handle_->curl) curl_easy_cleanup(handle_->curl);
    curl_global_cleanup();
}

HttpResponse HttpClient::request(const std::string& method, const std::string& url,
                                 const std::vector<std::string>& headers, const std::string& body) {
    HttpResponse r;
    CURL* c = handle_->curl;
    if (c == nullptr) {
        r.error = tr("libcurl could not be started");
        return r;
    }
    if (std::string why = url_problem(url); !why.empty()) {
        r.error = url + ": " + why;
        return r;
    }
    if (requests_cut_off) {
        r.error = cut_off_reason();
        r.cut_off = true;
        return r;
    }
    ++requests_;
    // No curl_easy_reset: it would forget the login scheme the server chose
    // and a Digest nonce, and every request would pay for a new challenge.
    // What differs between requests is set each time instead.
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options_.connect_seconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options_.total_seconds);
    // Redirects stay on https once there; http is for this machine only,
    // which url_problem checks again for the first address.
    const bool plain = lower(parts_of(url).scheme) == "http";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, plain ? "http" : "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // A PROPFIND sent on by a redirect keeps its body.
    curl_easy_setopt(c, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());
    // Basic goes with the first request, which saves a round trip on each;
    // a server that asks for Digest gets it from then on, and the handle
    // keeps its nonce, so one challenge serves many requests.
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, digest_ ? CURLAUTH_DIGEST : CURLAUTH_BASIC);
    if (!options_.password.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, options_.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, options_.password.c_str());
    } else {
        // Without a password command the login comes from ~/.netrc for the
        // host, as curl reads it; a user name given alone would stop curl
        // from looking there.
        curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    }
    curl_easy_setopt(c, CURLOPT_USERAGENT, "velmora-admin sync");
    curl_easy_setopt(c, CURLOPT_NOBODY, method == "HEAD" ? 1L : 0L);
    if (!body.empty() || method == "PUT" || method == "PROPFIND" || method == "REPORT") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_slist* list = nullptr;
    list = curl_slist_append(list, "Expect:");
    for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, take_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, check_cut_off);
    const CURLcode done = curl_easy_perform(c);
    // Nothing of this request stays pointed at by the handle.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(list);
    if (done == CURLE_ABORTED_BY_CALLBACK) {
        r.error = cut_off_reason();
        r.cut_off = true;
        return r;
    }
    if (done != CURLE_OK) {
        r.error = error[0] ? error : curl_easy_strerror(done);
        r.status = 0;
        return r;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    if (r.status == 401 && !digest_ && lower(r.header("www-authenticate")).rfind("digest", 0) == 0) {
        digest_ = true;
        return request(method, url, headers, body);
    }
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    r.url = effective ? effective : url;
    return r;
}

#include "admin/caldav_client.h"

#include <algorithm>
#include <cctype>

#include "i18n.h"

namespace {

std::string with_slash(std::string url) {
    if (url.empty() || url.back() != '/') url += '/';
    return url;
}

bool takes_events(const DavResponse& r) {
    return r.components.empty() || std::find(r.components.begin(), r.components.end(), "VEVENT") != r.components.end();
}

bool takes_tasks(const DavResponse& r) {
    return r.components.empty() || std::find(r.components.begin(), r.components.end(), "VTODO") != r.components.end();
}

void take_collection(const std::string& url, const DavResponse& r, Collection& out) {
    out.url = with_slash(url);
    out.name = r.display_name;
    out.tasks = takes_tasks(r);
    out.sync_token = r.sync_token;
    out.ctag = r.ctag;
}

const std::vector<std::string> collection_props = {
    "D:resourcetype",  "D:displayname",          "C:supported-calendar-component-set",
    "D:sync-token",    "CS:getctag",             "D:current-user-principal",
    "C:calendar-home-set"};

}  // namespace

std::string decoded_path(const std::string& href) {
    std::string path = href;
    // A full URL names the same item as its path.
    if (std::size_t scheme = path.find("://"); scheme != std::string::npos) {
        std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            out += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

std::string CalDav::failure(const HttpResponse& r, const std::string& what) {
    // Cut off, the request says nothing about the server.
    if (r.cut_off) return r.error;
    if (r.status == 0) return fill(tr("the server cannot be reached ({})"), {r.error});
    if (r.status == 401) return tr("the server refused the user name or password (401)");
    if (r.status == 403) return fill(tr("the server does not allow {} (403)"), {what});
    if (r.status == 404) return fill(tr("{}: the server has nothing at {} (404)"), {what, r.url});
    return fill(tr("the server answered {} to {}"), {std::to_string(r.status), what});
}

bool CalDav::propfind(const std::string& url, int depth, const std::vector<std::string>& props, Multistatus& out,
                      std::string& why, std::string* answered_url) {
    HttpResponse r = http_.request("PROPFIND", url,
                                   {"Depth: " + std::to_string(depth), "Content-Type: application/xml; charset=utf-8"},
                                   propfind_body(props));
    last_status_ = r.status;
    if (r.status != 207) {
        why = failure(r, "PROPFIND " + url);
        return false;
    }
    out = parse_multistatus(r.body);
    if (!out.parsed) {
        why = url + ": " + out.error;
        return false;
    }
    if (answered_url) *answered_url = r.url.empty() ? url : r.url;
    return true;
}

bool CalDav::properties(const std::string& url, Collection& out, std::string& why) {
    Multistatus m;
    if (!propfind(url, 0, collection_props, m, why)) return false;
    if (m.responses.empty() || !m.responses[0].is_calendar) {
        why = fill(tr("{} is no calendar"), {url});
        return false;
    }
    take_collection(url, m.responses[0], out);
    return true;
}

bool CalDav::discover(const std::string& given, Collection& out, std::string& why) {
    const std::string url = with_slash(given);
    Multistatus m;
    std::string first_why;
    std::string principal, home;
    if (propfind(url, 0, collection_props, m, first_why) && !m.responses.empty()) {
        const DavResponse& r = m.responses[0];
        // The calendar itself: its properties came with this answer.
        if (r.is_calendar) {
            take_collection(url, r, out);
            return true;
        }
        principal = r.principal.empty() ? std::string() : resolve_url(url, r.principal);
        home = r.calendar_home.empty() ? std::string() : resolve_url(url, r.calendar_home);
    } else if (last_status_ == 0 || last_status_ == 401) {
        // No answer (or cut off) and a refused login are not for other
        // addresses on the same server to mend.
        why = first_why;
        return false;
    }
    if (principal.empty() && home.empty()) {
        // RFC 6764: the server's well-known address leads to the principal.
        const std::string known = url_origin(url) + "/.well-known/caldav";
        std::string answered;
        if (!propfind(known, 0, {"D:current-user-principal"}, m, why, &answered) || m.responses.empty() ||
            m.responses[0].principal.empty()) {
            why = fill(tr("{} is no calendar, and the server names no calendars of the user"), {url}) +
                  (first_why.empty() ? std::string() : " (" + first_why + ")");
            return false;
        }
        principal = resolve_url(answered, m.responses[0].principal);
    }
    if (home.empty()) {
        if (!propfind(principal, 0, {"C:calendar-home-set"}, m, why) || m.responses.empty() ||
            m.responses[0].calendar_home.empty()) {
            if (why.empty()) why = fill(tr("the server names no calendar home for the user at {}"), {principal});
            return false;
        }
        home = resolve_url(principal, m.responses[0].calendar_home);
    }
    if (!propfind(home, 1, {"D:resourcetype", "D:displayname", "C:supported-calendar-component-set"}, m, why))
        return false;
    std::vector<std::pair<std::string, std::string>> calendars;
    for (const DavResponse& r : m.responses)
        if (r.is_calendar && takes_events(r)) calendars.emplace_back(resolve_url(home, r.href), r.display_name);
    if (calendars.size() == 1) return properties(calendars[0].first, out, why);
    if (calendars.empty()) {
        why = fill(tr("the user has no calendar at {}; make one on the server (or in a client) first"), {home});
        return false;
    }
    why = fill(tr("the user has {} calendars; name one with --url:"), {std::to_string(calendars.size())});
    for (const auto& [at, name] : calendars) why += "\n  " + at + (name.empty() ? "" : "  (" + name + ")");
    return false;
}

bool CalDav::list(const Collection& c, const std::string& token, const std::string& ctag, Listing& out,
                  std::string& why) {
    out = {};
    const std::string self = decoded_path(url_path(c.url));
    auto own = [&](const std::string& href) {
        const std::string p = decoded_path(href);
        return p == self || p + "/" == self;
    };
    if (!c.sync_token.empty()) {
        HttpResponse r = http_.request("REPORT", c.url, {"Depth: 0", "Content-Type: application/xml; charset=utf-8"},
                                       sync_collection_body(token));
        if (r.status != 207 && r.status != 0 && r.status != 401 && !token.empty()) {
            // The server has forgotten the token: everything again. Servers
            // say so differently (403 or 409 with valid-sync-token, 400,
            // xandikos a 500), and a listing in full is right for all.
            r = http_.request("REPORT", c.url, {"Depth: 0", "Content-Type: application/xml; charset=utf-8"},
                              sync_collection_body(""));
            out.complete = true;
        } else {
            out.complete = token.empty();
        }
        const bool refused = r.status == 400 || r.status == 403 || r.status == 405 || r.status == 501;
        if (r.status != 207 && !refused) {
            why = failure(r, tr("the list of changes (sync-collection REPORT)"));
            return false;
        }
        if (r.status == 207) {
            Multistatus m = parse_multistatus(r.body);
            if (!m.parsed) {
                why = m.error;
                return false;
            }
            out.sync_token = m.sync_token;
            for (const DavResponse& d : m.responses) {
                if (own(d.href)) continue;
                out.items.push_back({d.href, d.etag, d.status == 404});
            }
            return true;
        }
        // Refused even without a token: the collection takes the report no
        // longer (another server behind the same address), so it is listed
        // as one without sync tokens.
        out = {};
        out.tokens_refused = true;
    }
    // No sync token: the ctag says whether anything changed, the ETags what.
    Multistatus m;
    if (!ctag.empty() && !out.tokens_refused) {
        if (!propfind(c.url, 0, {"CS:getctag"}, m, why)) return false;
        if (!m.responses.empty() && m.responses[0].ctag == ctag) {
            out.ctag = ctag;
            return true;
        }
    }
    if (!propfind(c.url, 1, {"D:getetag", "D:resourcetype", "CS:getctag"}, m, why)) return false;
    out.complete = true;
    for (const DavResponse& d : m.responses) {
        if (own(d.href)) {
            out.ctag = d.ctag;
            continue;
        }
        if (d.is_collection) continue;
        out.items.push_back({d.href, d.etag, false});
    }
    return true;
}

bool CalDav::fetch(const Collection& c, const std::vector<std::string>& hrefs, std::vector<DavResponse>& out,
                   std::string& why) {
    constexpr std::size_t BATCH = 200;
    for (std::size_t from = 0; from < hrefs.size(); from += BATCH) {
        std::vector<std::string> batch(hrefs.begin() + from, hrefs.begin() + std::min(hrefs.size(), from + BATCH));
        HttpResponse r = http_.request("REPORT", c.url, {"Depth: 1", "Content-Type: application/xml; charset=utf-8"},
                                       multiget_body(batch));
        if (r.status != 207) {
            why = failure(r, tr("fetching calendar items (calendar-multiget REPORT)"));
            return false;
        }
        Multistatus m = parse_multistatus(r.body);
        if (!m.parsed) {
            why = m.error;
            return false;
        }
        for (DavResponse& d : m.responses) out.push_back(std::move(d));
    }
    return true;
}

CalDav::Written CalDav::put(const Collection& c, const std::string& href, const std::string& body,
                            const std::string& if_match) {
    Written w;
    std::vector<std::string> headers = {"Content-Type: text/calendar; charset=utf-8"};
    headers.push_back(if_match.empty() ? "If-None-Match: *" : "If-Match: " + if_match);
    HttpResponse r = http_.request("PUT", resolve_url(c.url, href), headers, body);
    w.status = r.status;
    w.etag = r.header("etag");
    if (!r.ok() && r.status != 412) w.why = failure(r, fill(tr("storing {}"), {href}));
    return w;
}

CalDav::Written CalDav::remove(const Collection& c, const std::string& href, const std::string& etag) {
    Written w;
    std::vector<std::string> headers;
    if (!etag.empty()) headers.push_back("If-Match: " + etag);
    HttpResponse r = http_.request("DELETE", resolve_url(c.url, href), headers);
    w.status = r.status;
    if (!r.ok() && r.status != 412 && r.status != 404) w.why = failure(r, fill(tr("deleting {}"), {href}));
    return w;
}

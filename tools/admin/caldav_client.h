// The CalDAV requests of the sync (RFC 4791, 4918, 6578, 6764) on one
// calendar collection.
#pragma once
#include <string>
#include <vector>

#include "admin/caldav_http.h"
#include "admin/caldav_xml.h"

struct Collection {
    std::string url;        // ends in '/'
    std::string name;
    bool tasks = true;      // takes VTODO
    std::string sync_token; // empty: the server keeps none
    std::string ctag;
};

// A server item as the listing names it.
struct RemoteItem {
    std::string href;       // the path, decoded as the server sent it
    std::string etag;
    bool removed = false;
};

struct Listing {
    std::vector<RemoteItem> items;
    bool complete = false;  // every item of the collection, not just the changes
    std::string sync_token;
    std::string ctag;
    bool tokens_refused = false;  // the sync-collection REPORT was refused; listed through PROPFIND
};

class CalDav {
public:
    explicit CalDav(HttpClient& http) : http_(http) {}

    // The collection at url, or found from a server's url through the
    // well-known address, the current user's principal and its calendar
    // home. False with why (and the calendars there when there is more
    // than one to choose from).
    bool discover(const std::string& url, Collection& out, std::string& why);
    // The collection's properties again (sync token, ctag).
    bool properties(const std::string& url, Collection& out, std::string& why);

    // The changes since token (sync-collection), or everything when token
    // is empty or the server no longer knows it. Where the collection keeps
    // no sync token: nothing when its ctag is still ctag, else everything
    // through PROPFIND.
    bool list(const Collection& c, const std::string& token, const std::string& ctag, Listing& out,
              std::string& why);
    // The calendar objects at hrefs, with their ETags.
    bool fetch(const Collection& c, const std::vector<std::string>& hrefs, std::vector<DavResponse>& out,
               std::string& why);

    // PUT and DELETE; the status is the server's (412 when the condition
    // failed), 0 with why when there was no answer.
    struct Written {
        long status = 0;
        std::string etag;
        std::string why;
    };
    Written put(const Collection& c, const std::string& href, const std::string& body, const std::string& if_match);
    Written remove(const Collection& c, const std::string& href, const std::string& etag);

    // Why a request came to nothing, in the user's terms.
    static std::string failure(const HttpResponse& r, const std::string& what);

private:
    bool propfind(const std::string& url, int depth, const std::vector<std::string>& props, Multistatus& out,
                  std::string& why, std::string* answered_url = nullptr);

    HttpClient& http_;
    long last_status_ = 0;  // of the last PROPFIND
};

// A path with its %XX decoded, to compare hrefs however a server encodes them.
std::string decoded_path(const std::string& href);

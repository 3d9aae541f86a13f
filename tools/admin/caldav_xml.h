// The WebDAV XML of the sync: the request bodies it sends and what it
// takes from a multistatus answer.
#pragma once
#include <string>
#include <vector>

// One <response> of a multistatus, with the properties found under a 2xx
// propstat.
struct DavResponse {
    std::string href;              // as sent (percent-encoded path or URL)
    int status = 0;                // of the response itself (404 for a removed item), else 0
    std::string etag;
    std::string calendar_data;
    bool is_calendar = false;      // resourcetype holds CALDAV:calendar
    bool is_collection = false;
    std::string principal;         // current-user-principal href
    std::string calendar_home;     // calendar-home-set href
    std::string display_name;
    std::string sync_token;
    std::string ctag;              // calendarserver's getctag
    std::vector<std::string> components;  // supported-calendar-component-set names
};

struct Multistatus {
    std::vector<DavResponse> responses;
    std::string sync_token;        // of a sync-collection answer
    bool parsed = false;
    std::string error;             // why it could not be read
};

Multistatus parse_multistatus(const std::string& xml);

// Whether an error body names this DAV precondition (valid-sync-token).
bool names_precondition(const std::string& xml, const std::string& name);

// The bodies of the requests.
std::string propfind_body(const std::vector<std::string>& props);   // props like "D:getetag", "C:calendar-home-set"
std::string sync_collection_body(const std::string& token);
std::string multiget_body(const std::vector<std::string>& hrefs);
// Text with the XML specials written as entities.
std::string xml_escaped(const std::string& text);

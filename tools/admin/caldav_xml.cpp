#include "admin/caldav_xml.h"

#include <cstring>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "i18n.h"

namespace {

constexpr const char* DAV = "DAV:";
constexpr const char* CALDAV = "urn:ietf:params:xml:ns:caldav";
constexpr const char* CALSERVER = "http://calendarserver.org/ns/";

bool is(const xmlNode* n, const char* ns, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

std::string text_of(const xmlNode* n) {
    xmlChar* t = xmlNodeGetContent(n);
    std::string s = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return s;
}

std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

const xmlNode* child(const xmlNode* n, const char* ns, const char* name) {
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (is(c, ns, name)) return c;
    return nullptr;
}

// "HTTP/1.1 404 Not Found" -> 404
int status_code(const std::string& line) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return 0;
    return std::atoi(line.c_str() + space + 1);
}

void take_props(const xmlNode* prop, DavResponse& r) {
    for (const xmlNode* p = prop->children; p; p = p->next) {
        if (p->type != XML_ELEMENT_NODE) continue;
        if (is(p, DAV, "getetag")) {
            r.etag = trimmed(text_of(p));
        } else if (is(p, CALDAV, "calendar-data")) {
            r.calendar_data = text_of(p);
        } else if (is(p, DAV, "resourcetype")) {
            r.is_calendar = child(p, CALDAV, "calendar") != nullptr;
            r.is_collection = child(p, DAV, "collection") != nullptr;
        } else if (is(p, DAV, "current-user-principal")) {
            if (const xmlNode* h = child(p, DAV, "href")) r.principal = trimmed(text_of(h));
        } else if (is(p, CALDAV, "calendar-home-set")) {
            if (const xmlNode* h = child(p, DAV, "href")) r.calendar_home = trimmed(text_of(h));
        } else if (is(p, DAV, "displayname")) {
            r.display_name = trimmed(text_of(p));
        } else if (is(p, DAV, "sync-token")) {
            r.sync_token = trimmed(text_of(p));
        } else if (is(p, CALSERVER, "getctag")) {
            r.ctag = trimmed(text_of(p));
        } else if (is(p, CALDAV, "supported-calendar-component-set")) {
            for (const xmlNode* c = p->children; c; c = c->next)
                if (is(c, CALDAV, "comp")) {
                    xmlChar* name = xmlGetProp(c, reinterpret_cast<const xmlChar*>("name"));
                    if (name) r.components.emplace_back(reinterpret_cast<const char*>(name));
                    xmlFree(name);
                }
        }
    }
}

xmlDoc* read_xml(const std::string& xml) {
    // No network, no entities from outside, no DTD loading.
    return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "answer.xml", nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
}

}  // namespace

Multistatus parse_multistatus(const std::string& xml) {
    Multistatus m;
    xmlDoc* doc = read_xml(xml);
    if (doc == nullptr) {
        m.error = tr("the server's answer is not XML");
        return m;
    }
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (!is(root, DAV, "multistatus")) {
        m.error = tr("the server's answer is no WebDAV multistatus");
        xmlFreeDoc(doc);
        return m;
    }
    for (const xmlNode* n = root->children; n; n = n->next) {
        if (is(n, DAV, "sync-token")) m.sync_token = trimmed(text_of(n));
        if (!is(n, DAV, "response")) continue;
        DavResponse r;
        for (const xmlNode* c = n->children; c; c = c->next) {
            if (is(c, DAV, "href") && r.href.empty()) r.href = trimmed(text_of(c));
            if (is(c, DAV, "status")) r.status = status_code(trimmed(text_of(c)));
            if (!is(c, DAV, "propstat")) continue;
            const xmlNode* st = child(c, DAV, "status");
            const int code = st ? status_code(trimmed(text_of(st))) : 200;
            const xmlNode* prop = child(c, DAV, "prop");
            if (prop && code >= 200 && code < 300) take_props(prop, r);
        }
        m.responses.push_back(std::move(r));
    }
    m.parsed = true;
    xmlFreeDoc(doc);
    return m;
}

bool names_precondition(const std::string& xml, const std::string& name) {
    xmlDoc* doc = read_xml(xml);
    if (doc == nullptr) return false;
    const xmlNode* root = xmlDocGetRootElement(doc);
    const bool found = is(root, DAV, "error") && child(root, DAV, name.c_str()) != nullptr;
    xmlFreeDoc(doc);
    return found;
}

std::string xml_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {
const char* const xml_head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
const char* const namespaces =
    " xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\" xmlns:CS=\"http://calendarserver.org/ns/\"";
}  // namespace

std::string propfind_body(const std::vector<std::string>& props) {
    std::string body = std::string(xml_head) + "<D:propfind" + namespaces + "><D:prop>";
    for (const std::string& p : props) body += "<" + p + "/>";
    return body + "</D:prop></D:propfind>\n";
}

std::string sync_collection_body(const std::string& token) {
    return std::string(xml_head) + "<D:sync-collection" + namespaces + "><D:sync-token>" + xml_escaped(token) +
           "</D:sync-token><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop></D:sync-collection>\n";
}

std::string multiget_body(const std::vector<std::string>& hrefs) {
    std::string body = std::string(xml_head) + "<C:calendar-multiget" + namespaces +
                       "><D:prop><D:getetag/><C:calendar-data/></D:prop>";
    for (const std::string& h : hrefs) body += "<D:href>" + xml_escaped(h) + "</D:href>";
    return body + "</C:calendar-multiget>\n";
}

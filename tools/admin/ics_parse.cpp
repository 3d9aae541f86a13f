/*
 * Splits iCalendar text into logical lines, checks them while a stack of open components follows
 * the nesting, and cuts out the text of whatever stands directly inside a VCALENDAR.
 * scan_calendar() pulls the lines from a LineReader and stops at the first fault, so the layout is
 * complete only when the returned reason is empty. A cut-out text can then go to parse_part() for
 * libical's tree, and drop_unreadable() clears that tree of error notes. The part texts are views
 * into the scanned text and own nothing.
 */
#include "admin/ics_parse.h"

#include <cctype>

#include "i18n.h"
#include "platform/cp437.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Why a logical line is no sound text, or empty.
std::string text_problem(std::string_view line, int at) {
    const auto* raw = reinterpret_cast<const unsigned char*>(line.data());
    for (std::size_t i = 0; i < line.size();) {
        // Printable ASCII skips the decoder; the rest, tabs included, is decoded and judged by its
        // code point. A NUL is refused here too, on which the C string in parse_part() relies.
        if (raw[i] >= 0x20 && raw[i] < 0x7F) {
            ++i;
            continue;
        }
        char32_t c = 0;
        const int len = utf8_decode(raw, line.size(), i, c);
        if (len == 0) return fill(tr("line {} is not UTF-8"), {std::to_string(at)});
        if ((c < 0x20 && c != U'\t') || c == 0x7F)
            return fill(tr("line {} holds a control character"), {std::to_string(at)});
        i += static_cast<std::size_t>(len);
    }
    return {};
}

// The logical lines of a text, folded lines joined, each with the number of
// the physical line it begins on and the byte where it begins.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // Continuation lines begin with a blank; empty lines are passed over.
    bool next() {
        do {
            if (pos_ >= text_.size()) return false;
            begin_ = pos_;
            at_ = number_ + 1;
            bool folded = false;
            std::string_view first = physical();
            // A continuation loses just its first blank: "SUMMARY:Tea" followed by "  time" gives
            // "SUMMARY:Tea time". substr(1) cannot run past the end, since the loop has just seen
            // that blank. Joining comes before the UTF-8 check, so a character split by a fold is
            // whole again when it is checked.
            while (pos_ < text_.size() && is_blank(text_[pos_])) {
                std::string_view more = physical();
                if (!folded) joined_.assign(first);
                folded = true;
                joined_.append(more.substr(1));
            }
            line_ = folded ? std::string_view(joined_) : first;
        } while (line_.empty());
        return true;
    }

    // The view may point into joined_, which a later folded line overwrites, so it holds only
    // until next() is called again.
    std::string_view line() const { return line_; }
    int at() const { return at_; }
    std::size_t begin() const { return begin_; }
    // pos_ already stands behind the last physical line read, so begin() to end() spans the raw
    // text with its folds and line ends.
    std::size_t end() const { return pos_; }

private:
    std::string_view physical() {
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::string_view line = text_.substr(pos_, end - pos_);
        pos_ = end < text_.size() ? end + 1 : end;
        ++number_;
        // Lines may end in CRLF or a bare LF. One \r is taken off; a further one stays in the line
        // for text_problem() to refuse.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }

    std::string_view text_;
    std::size_t pos_ = 0, begin_ = 0;
    int number_ = 0, at_ = 0;
    std::string joined_;
    std::string_view line_;
};

}  // namespace

IcsRefusal scan_calendar(std::string_view text, IcsLayout& layout) {
    LineReader lines(text);
    if (!lines.next()) return {true, tr("it is empty")};
    if (upper(trimmed(lines.line())) != "BEGIN:VCALENDAR") return {true, tr("it does not begin with BEGIN:VCALENDAR")};
    std::vector<std::string> open;
    std::size_t part_begin = 0;
    int part_line = 0;
    // The loop starts with the line already read, so the first BEGIN:VCALENDAR is checked and
    // pushed like the BEGIN lines after it.
    do {
        const std::string_view line = lines.line();
        const int at = lines.at();
        if (std::string why = text_problem(line, at); !why.empty()) return {false, why};
        const std::string where = fill(tr("line {}: "), {std::to_string(at)});
        const std::size_t name_end = line.find_first_of(";:");
        bool good_name = name_end != 0 && name_end != std::string_view::npos;
        for (std::size_t i = 0; good_name && i < name_end; ++i)
            good_name = std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '-';
        const std::size_t colon = good_name ? line.find(':', name_end) : std::string_view::npos;
        if (colon == std::string_view::npos) return {false, where + tr("not a property or a BEGIN or END line")};
        const std::string name = upper(line.substr(0, name_end));
        // This also keeps open from being empty in the END branch, where open.back() is used
        // without a test.
        if (open.empty() && name != "BEGIN") return {false, where + tr("outside every VCALENDAR")};
        if (name == "BEGIN") {
            std::string value = upper(trimmed(line.substr(colon + 1)));
            if (open.empty() && value != "VCALENDAR") return {false, where + tr("outside every VCALENDAR")};
            // Tested before the push: with a limit of 10 the tenth level is still taken and the
            // eleventh refused.
            if (open.size() >= static_cast<std::size_t>(DEEPEST_NESTING))
                return {false, fill(tr("{}components are nested more than {} deep"),
                                    {where, std::to_string(DEEPEST_NESTING)})};
            if (open.empty()) layout.calendar_names.emplace_back();
            // One open component means the new one is a direct child of a VCALENDAR and starts a
            // part. Deeper ones, such as a VALARM in a VEVENT, stay within their parent's text.
            if (open.size() == 1) {
                if (layout.parts.size() >= MOST_COMPONENTS)
                    return {false, fill(tr("it holds more than {} events, tasks and other components; the diary "
                                           "holds 2000 entries"),
                                        {std::to_string(MOST_COMPONENTS)})};
                part_begin = lines.begin();
                part_line = at;
            }
            open.push_back(std::move(value));
        } else if (name == "END") {
            const std::string value = upper(trimmed(line.substr(colon + 1)));
            if (value != open.back())
                return {false, where + fill(tr("END:{} where END:{} belongs"), {value, open.back()})};
            open.pop_back();
            // After the pop, a size of 1 says that a direct child has closed; 0 means the
            // VCALENDAR itself did.
            if (open.size() == 1) {
                IcsPart part;
                part.text = text.substr(part_begin, lines.end() - part_begin);
                part.kind = value;
                part.line = part_line;
                part.calendar = static_cast<int>(layout.calendar_names.size()) - 1;
                layout.parts.push_back(part);
            }
        } else if (open.size() == 1 && name == "X-WR-CALNAME") {
            layout.calendar_names.back() = std::string(trimmed(line.substr(colon + 1)));
        }
    } while (lines.next());
    if (!open.empty()) return {false, fill(tr("it ends inside {} (the file is cut off)"), {open.back()})};
    return {};
}

IcalComponent parse_part(std::string_view text) {
    // libical wants a NUL-terminated string, which a view into the middle of the file is not.
    const std::string copy(text);
    return IcalComponent(icalparser_parse_string(copy.c_str()));
}

std::vector<std::string> drop_unreadable(icalcomponent* c) {
    std::vector<std::string> dropped;
    // Gathered first and removed afterwards, because removing a property during the walk would
    // disturb libical's iterator.
    std::vector<icalproperty*> notes;
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY))
        notes.push_back(p);
    for (icalproperty* p : notes) {
        const char* what = icalproperty_get_xlicerror(p);
        std::string why = what ? what : "";
        // libical adds what it did; the report says that in its own words.
        if (std::size_t cut = why.find(" Removing entire property"); cut != std::string::npos) why.erase(cut);
        while (!why.empty() && (why.back() == '.' || why.back() == ' ' || why.back() == ':')) why.pop_back();
        dropped.push_back(why.empty() ? std::string(tr("unreadable")) : why);
        // Removal only detaches the property, so it has to be freed as well. Its text was copied
        // into why before that.
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
    for (icalcomponent* k = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); k;
         k = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        // libical keeps the iterator in the component walked, so descending into k leaves the walk
        // over c alone.
        std::vector<std::string> inner = drop_unreadable(k);
        dropped.insert(dropped.end(), inner.begin(), inner.end());
    }
    return dropped;
}

/*
 * Edits INI text as a list of lines, each split into body and line ending, so that joining the
 * list again reproduces whatever was not edited. SetIniValue makes one pass over that list, with
 * SectionHeader and KeyLine classifying each body and SameName comparing names. The pass either
 * replaces a matching line and returns at once, or leaves behind the index where a new line
 * belongs. No state outlives a call.
 */
#include "tools/pack/IniEdit.h"

#include <vector>

namespace {

std::string Trim(const std::string& s) {
    size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Folds only ASCII letters, independent of locale; bytes outside a-z must match exactly.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

struct Line {
    std::string Body;    // without its line ending
    std::string Ending;  // "\r\n", "\n" or "" for a last line without one
};

// "a\r\nb" gives {"a", "\r\n"} and {"b", ""}. Text that ends in a newline yields no extra empty
// line, and empty text yields no lines.
std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.Body = text.substr(pos);
            pos = text.size();
        } else {
            size_t end = nl;
            line.Ending = "\n";
            // The test against pos keeps end - 1 from wrapping below zero when the text starts
            // with "\n".
            if (end > pos && text[end - 1] == '\r') {
                --end;
                line.Ending = "\r\n";
            }
            line.Body = text.substr(pos, end - pos);
            pos = nl + 1;
        }
        lines.push_back(line);
    }
    return lines;
}

// The section named by a header line "[name]", or false.
bool SectionHeader(const std::string& body, std::string& name) {
    std::string t = Trim(body);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    // Anything after the bracket is ignored: "[ Settings ] x" names "Settings".
    name = Trim(t.substr(1, close - 1));
    return true;
}

// Splits at the first '=', so "a = b=c" has the key "a"; a line starting with ';' after blanks is
// a comment.
bool KeyLine(const std::string& body, std::string& key) {
    std::string t = Trim(body);
    if (t.empty() || t[0] == ';') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(t.substr(0, eq));
    return true;
}

}  // namespace

std::string SetIniValue(const std::string& text, const std::string& section, const std::string& key,
                        const std::string& value) {
    // Text with mixed endings, or with none, gets "\r\n".
    const std::string newline = (text.find('\n') != std::string::npos && text.find("\r\n") == std::string::npos)
                                    ? "\n"
                                    : "\r\n";
    const std::string entry = key + "=" + value;
    std::vector<Line> lines = SplitLines(text);

    bool inSection = false;
    bool sectionFound = false;
    size_t insertAfter = 0;  // the last line that belongs to the section
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (SectionHeader(lines[i].Body, name)) {
            if (inSection) break;  // the section ended without the key
            inSection = SameName(name, section) && !sectionFound;
            if (inSection) {
                sectionFound = true;
                insertAfter = i;
            }
            continue;
        }
        if (!inSection) continue;
        std::string lineKey;
        if (KeyLine(lines[i].Body, lineKey)) {
            if (SameName(lineKey, key)) {
                // Only the body changes, so a last line without an ending stays without one.
                lines[i].Body = entry;
                std::string out;
                for (const Line& line : lines) out += line.Body + line.Ending;
                return out;
            }
        }
        // Blank lines don't move the mark, but comments do. With "[S]", "A=1", "" and "[T]", the
        // mark stays at 1 and a new key lands at index 2, above the blank line.
        if (!Trim(lines[i].Body).empty()) insertAfter = i;
    }

    if (sectionFound) {
        // Without an ending here, the new entry would run on from the text's last line.
        if (lines[insertAfter].Ending.empty()) lines[insertAfter].Ending = newline;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1, Line{entry, newline});
    } else {
        if (!lines.empty() && lines.back().Ending.empty()) lines.back().Ending = newline;
        lines.push_back(Line{"[" + section + "]", newline});
        lines.push_back(Line{entry, newline});
    }
    std::string out;
    for (const Line& line : lines) out += line.Body + line.Ending;
    return out;
}

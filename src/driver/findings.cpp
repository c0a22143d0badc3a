#include "driver/findings.h"

#include "base/console.h"
#include "base/mem_array.h"
#include "base/mem_ptr.h"
#include "base/messages.h"
#include "base/utf8.h"
#include "driver/full_path.h"
#include "driver/platform.h"

#include <cstring>

namespace {

// U+FFFD, which stands for each byte of a name or text that is not part of
// well-formed UTF-8: JSON and workflow commands are UTF-8 text.
const char kReplacement[] = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 character at `at` (a lone surrogate
// is none), or 0.
std::size_t utf8_character(const char* at, const char* end) {
    const char* next = at;
    char32_t code = 0;
    if (!decode_utf8(next, end, &code) || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return static_cast<std::size_t>(next - at);
}

// Characters in [text, end): what a SARIF column counts.
long long code_points(const char* text, const char* end) {
    long long count = 0;
    while (text < end) {
        const std::size_t length = utf8_character(text, end);
        text += length ? length : 1;
        ++count;
    }
    return count;
}

} // namespace

FindingsWriter::FindingsWriter(OutputFormat format, std::FILE* out, const char* version)
    : format_(format), out_(out), version_(version) {}

void FindingsWriter::put(const char* text, std::size_t length) {
    if (out_)
        std::fwrite(text, 1, length, out_);
    else
        say_bytes(text, length);
}

void FindingsWriter::put(const char* text) {
    put(text, std::strlen(text));
}

void FindingsWriter::put_number(long long value) {
    char digits[32];
    const int length = std::snprintf(digits, sizeof digits, "%lld", value);
    put(digits, static_cast<std::size_t>(length));
}

void FindingsWriter::put_json_string(const char* text, std::size_t length) {
    put("\"", 1);
    const char* run = text;
    const char* const end = text + length;
    for (const char* p = text; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            const std::size_t character = utf8_character(p, end);
            if (character) {
                p += character - 1;
                continue;
            }
            put(run, static_cast<std::size_t>(p - run));
            put(kReplacement);
            run = p + 1;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        put(run, static_cast<std::size_t>(p - run));
        char escaped[8];
        const char* named = c == '"'    ? "\\\""
                            : c == '\\' ? "\\\\"
                            : c == '\n' ? "\\n"
                            : c == '\r' ? "\\r"
                            : c == '\t' ? "\\t"
                                        : nullptr;
        if (!named) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            named = escaped;
        }
        put(named);
        run = p + 1;
    }
    put(run, static_cast<std::size_t>(end - run));
    put("\"", 1);
}

void FindingsWriter::put_json_string(const char* text) {
    put_json_string(text, std::strlen(text));
}

namespace {

bool is_separator(char c) {
    return c == '/' || (kWindowsPaths && c == '\\');
}

bool is_lettered(const char* path) {
    return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':';
}

// Appends each name of `path` to `names` after a '/', "." left out and ".."
// taking back the name before it (the names as written: links are not
// followed). `*outside` is set by a ".." with no name before it, which stays
// where it is. False when out of memory.
bool append_names(const char* path, MemArray<char>* names, bool* outside) {
    const std::size_t floor = names->size();
    for (const char* p = path;;) {
        while (is_separator(*p))
            ++p;
        if (*p == '\0')
            return true;
        const char* end = p;
        while (*end != '\0' && !is_separator(*end))
            ++end;
        const std::size_t length = static_cast<std::size_t>(end - p);
        if (length == 2 && p[0] == '.' && p[1] == '.') {
            if (names->size() == floor)
                *outside = true;
            while (names->size() > floor && names->pop_back() != '/') {
            }
        } else if (!(length == 1 && p[0] == '.')) {
            if (!names->reserve_more(length + 1))
                return false;
            names->append("/", 1);
            names->append(p, length);
        }
        p = end;
    }
}

} // namespace

// Bytes of a URI: '/' as it is, every byte but the unreserved ones escaped.
void FindingsWriter::put_uri_text(const char* text, std::size_t length) {
    for (const char* p = text; p < text + length; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            put(p, 1);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            put(escaped, 3);
        }
    }
}

// A path as a URI: a relative path that stays below the current folder is
// relative to %SRCROOT%, with "." and ".." taken away and '/' between
// names; any other (absolute, on another drive, above the folder) is a file
// URI of the full path the system makes of it.
void FindingsWriter::put_uri(const char* path) {
    MemArray<char> names;
    bool outside = false;
    const bool relative = !is_separator(path[0]) && !(kWindowsPaths && is_lettered(path));
    if (relative && append_names(path, &names, &outside) && !outside && !names.empty()) {
        put("\"", 1);
        put_uri_text(names.data() + 1, names.size() - 1);
        put("\",\"uriBaseId\":\"%SRCROOT%\"");
        return;
    }
    names.clear();
    MemPtr<char[]> full(full_path(path));
    const char* rest = full ? full.get() : path;
    put("\"file://");
    if (kWindowsPaths && is_separator(rest[0]) && is_separator(rest[1])) {
        // \\server\share\...: the server is the URI's host.
        const char* host = rest + 2;
        rest = host;
        while (*rest != '\0' && !is_separator(*rest))
            ++rest;
        put_uri_text(host, static_cast<std::size_t>(rest - host));
    } else if (is_lettered(rest)) {
        put("/", 1);
        put(rest, 2);
        rest += 2;
    }
    if (!append_names(rest, &names, &outside)) {
        // Without memory for the names, the path as it is.
        names.clear();
        put("/", 1);
        put_uri_text(rest, std::strlen(rest));
    } else if (names.empty()) {
        put("/", 1);
    } else {
        put_uri_text(names.data(), names.size());
    }
    put("\"", 1);
}

// A workflow command's value: '%', CR and LF always escaped, ':' and ','
// also in a property.
void FindingsWriter::put_escaped(const char* text, bool property) {
    const char* const end = text + std::strlen(text);
    for (const char* p = text; *p; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) {
            const std::size_t length = utf8_character(p, end);
            if (length) {
                put(p, length);
                p += length - 1;
            } else {
                put(kReplacement);
            }
            continue;
        }
        switch (*p) {
        case '%':
            put("%25");
            break;
        case '\r':
            put("%0D");
            break;
        case '\n':
            put("%0A");
            break;
        case ':':
            put(property ? "%3A" : ":");
            break;
        case ',':
            put(property ? "%2C" : ",");
            break;
        default:
            put(p, 1);
        }
    }
}

void FindingsWriter::put_text_line(const CheckFinding& finding) {
    const CheckRule& rule = kCheckRules[finding.rule];
    char head[64];
    put(finding.path);
    if (finding.line > 0) {
        std::snprintf(head, sizeof head, ":%lld:%lld", finding.line, finding.column);
        put(head);
    }
    put(": ");
    put(rule.severity);
    put(": ");
    put(rule.text);
    put("\n");
}

void FindingsWriter::begin() {
    switch (format_) {
    case OutputFormat::text:
    case OutputFormat::github:
        return;
    case OutputFormat::json:
        put("[");
        return;
    case OutputFormat::sarif:
        break;
    }
    put("{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
        "\"runs\":[{\"tool\":{\"driver\":{\"name\":\"srcmend\",\"version\":");
    put_json_string(version_);
    put(",\"rules\":[");
    for (std::size_t i = 0; i < kCheckRuleCount; ++i) {
        const CheckRule& rule = kCheckRules[i];
        put(i ? ",{\"id\":" : "{\"id\":");
        put_json_string(rule.code);
        put(",\"shortDescription\":{\"text\":");
        put_json_string(rule.text);
        put("},\"defaultConfiguration\":{\"level\":");
        put_json_string(rule.severity);
        put("}}");
    }
    put("]}},\"columnKind\":\"unicodeCodePoints\",\"results\":[");
}

void FindingsWriter::finding(const CheckFinding& finding) {
    const CheckRule& rule = kCheckRules[finding.rule];
    const bool first = first_;
    first_ = false;
    switch (format_) {
    case OutputFormat::text:
        // Errors stay where the console puts them; the file holds the rest.
        if (rule.severity[0] == 'e')
            warn_error_finding(finding);
        else
            put_text_line(finding);
        return;
    case OutputFormat::github:
        put("::");
        put(rule.severity[0] == 'n' ? "notice" : rule.severity);
        put(" file=");
        put_escaped(finding.path, true);
        if (finding.line > 0) {
            put(",line=");
            put_number(finding.line);
            put(",col=");
            put_number(finding.column);
        }
        put(",title=srcmend ");
        put_escaped(rule.code, true);
        put("::");
        put_escaped(rule.text, false);
        put("\n");
        return;
    case OutputFormat::json:
        put(first ? "\n{\"path\":" : ",\n{\"path\":");
        put_json_string(finding.path);
        put(",\"line\":");
        if (finding.line > 0)
            put_number(finding.line);
        else
            put("null");
        put(",\"column\":");
        if (finding.line > 0)
            put_number(finding.column);
        else
            put("null");
        put(",\"severity\":");
        put_json_string(rule.severity);
        put(",\"message\":");
        put_json_string(rule.text);
        put(",\"code\":");
        put_json_string(rule.code);
        if (finding.has_edit) {
            put(",\"replacement\":");
            put_json_string(finding.replacement, finding.replacement_length);
            put(",\"start\":");
            put_number(static_cast<long long>(finding.start));
            put(",\"end\":");
            put_number(static_cast<long long>(finding.end));
        }
        put("}");
        return;
    case OutputFormat::sarif:
        break;
    }
    put(first ? "{\"ruleId\":" : ",{\"ruleId\":");
    put_json_string(rule.code);
    put(",\"ruleIndex\":");
    put_number(static_cast<long long>(finding.rule));
    put(",\"level\":");
    put_json_string(rule.severity);
    put(",\"message\":{\"text\":");
    put_json_string(rule.text);
    put("},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":");
    put_uri(finding.path);
    put("}");
    if (finding.line > 0) {
        put(",\"region\":{\"startLine\":");
        put_number(finding.line);
        // A character count on the line, 1-based: the column --check gives
        // counts bytes.
        const long long column =
            finding.line_text
                ? code_points(finding.line_text, finding.line_text + finding.column - 1) + 1
                : finding.column;
        put(",\"startColumn\":");
        put_number(column);
        put("}");
    }
    put("}}]");
    if (finding.has_edit) {
        put(",\"fixes\":[{\"artifactChanges\":[{\"artifactLocation\":{\"uri\":");
        put_uri(finding.path);
        put("},\"replacements\":[{\"deletedRegion\":{\"byteOffset\":");
        put_number(static_cast<long long>(finding.start));
        put(",\"byteLength\":");
        put_number(static_cast<long long>(finding.end - finding.start));
        put("},\"insertedContent\":{\"text\":");
        put_json_string(finding.replacement, finding.replacement_length);
        put("}}]}]}]");
    }
    put("}");
}

void FindingsWriter::end() {
    switch (format_) {
    case OutputFormat::text:
    case OutputFormat::github:
        return;
    case OutputFormat::json:
        put(first_ ? "]\n" : "\n]\n");
        return;
    case OutputFormat::sarif:
        put("]}]}\n");
        return;
    }
}

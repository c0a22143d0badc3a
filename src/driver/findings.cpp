#include "driver/findings.h"

#include "base/console.h"
#include "base/messages.h"
#include "walk/dir_platform.h"

#include <cstring>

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

bool is_absolute(const char* path) {
    const bool lettered =
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':';
    return path[0] == '/' || path[0] == kDirSeparator || lettered;
}

} // namespace

// A path as a URI: relative to %SRCROOT% when the path is relative, else a
// file URI; '/' between names, every byte but the unreserved ones escaped.
void FindingsWriter::put_uri(const char* path) {
    while (path[0] == '.' && (path[1] == '/' || path[1] == kDirSeparator))
        path += 2;
    const bool absolute = is_absolute(path);
    put("\"", 1);
    if (absolute)
        put(path[0] == '/' || path[0] == kDirSeparator ? "file://" : "file:///");
    for (const char* p = path; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/' || (absolute && c == ':' && p == path + 1);
        if (plain) {
            put(p, 1);
        } else if (c == static_cast<unsigned char>(kDirSeparator)) {
            put("/", 1);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            put(escaped, 3);
        }
    }
    put("\"", 1);
    if (!absolute)
        put(",\"uriBaseId\":\"%SRCROOT%\"");
}

// A workflow command's value: '%', CR and LF always escaped, ':' and ','
// also in a property.
void FindingsWriter::put_escaped(const char* text, bool property) {
    for (const char* p = text; *p; ++p) {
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
        if (rule.severity[0] == 'e' && finding.line > 0)
            warn(msg::kCheckLine, finding.path, finding.line, finding.column, rule.severity,
                 rule.text);
        else if (rule.severity[0] == 'e')
            warn(msg::kCheckFileError, finding.path, rule.text);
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
        put(",\"startColumn\":");
        put_number(finding.column);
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

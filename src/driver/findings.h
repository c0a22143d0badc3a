// The findings of --check (and -k's failed files) in the formats other
// programs read: JSON, SARIF 2.1.0, GitHub workflow commands, and the text
// lines written to a file of its own (-o).
#pragma once

#include "driver/options.h"
#include "patch/patch.h"

#include <cstdio>

class FindingsWriter : public FindingSink {
  public:
    // `out` null: standard output. `version` goes into a SARIF log.
    FindingsWriter(OutputFormat format, std::FILE* out, const char* version);
    FindingsWriter(const FindingsWriter&) = delete;
    FindingsWriter& operator=(const FindingsWriter&) = delete;

    // The document's head; then the findings; then its end.
    void begin();
    void finding(const CheckFinding& finding) override;
    void end();

  private:
    void put(const char* text, std::size_t length);
    void put(const char* text);
    void put_number(long long value);
    void put_json_string(const char* text, std::size_t length);
    void put_json_string(const char* text);
    void put_uri(const char* path);
    void put_uri_text(const char* text, std::size_t length);
    void put_escaped(const char* text, bool property);
    void put_text_line(const CheckFinding& finding);

    OutputFormat format_;
    std::FILE* out_;
    const char* version_;
    bool first_ = true;
};

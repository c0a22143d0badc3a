// The program's arguments in the one narrow form the rest of the program
// takes: on POSIX the bytes as given; on Windows UTF-8 made from the wide
// command line, since the ANSI one has already swapped every character its
// code page cannot spell for a lookalike.
#pragma once

class CommandLine {
  public:
    CommandLine(int argc, char** argv);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // False when the arguments could not be had (out of memory).
    bool ok() const { return argv_ != nullptr; }
    int argc() const { return argc_; }
    char** argv() const { return argv_; }

  private:
    int argc_ = 0;
    char** argv_ = nullptr;
    void* owned_ = nullptr; // the platform's copy, if it made one
};

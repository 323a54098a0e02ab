// The history log: progress at level 0 and 1, errors and results at level 2 (bold).
#pragma once

#include "base/texts.h"

namespace tw {

class LogOutput {
  public:
    virtual ~LogOutput() = default;
    virtual void Write(int level, const TextRef& text) = 0;
    // The usual pair: a message, then the separate line-end entry at level 0.
    void Line(int level, const TextRef& text) {
        Write(level, text);
        Write(0, L"\r\n");
    }
};

// The console form of a log entry. Styled: level 0 text; level 1 text then ESC[0m; level 2
// ESC[1m, text, ESC[0m; other levels text then ESC[0m. Not styled: the text alone.
std::wstring ConsoleForm(int level, const std::wstring& text, bool styled);

// Gives standard input, output and error a harmless file (the null device) where the process
// was started without one, so that no file opened later takes its place: console text would
// go into it (a serial port, a settings file).
void KeepStandardStreams();
// Writes wide text to the console text's stream (UTF-8 on Linux; the attached console on
// Windows): standard output, or standard error while standard output carries an event stream.
void ConsoleWrite(const std::wstring& text);
// Sends the console text to standard error from now on (for the whole process).
void ConsoleTextToStandardError();
// Whether the console text's stream is a terminal (not a file or a pipe).
bool ConsoleIsTerminal();
// Writes bytes to standard output as they are (an event stream's lines).
void StandardOutputWrite(const std::string& bytes);
// Whether console text gets its escapes: only on a terminal, and not when NO_COLOR is set
// (to anything but empty).
bool ConsoleStyled();
// A log entry on the console, in its console form.
void ConsoleWrite(int level, const std::wstring& text);

class ConsoleLog : public LogOutput {
  public:
    void Write(int level, const TextRef& text) override { ConsoleWrite(level, text.Resolve()); }
};

}  // namespace tw

// Entry point of the Linux build: the command-line face. The window runs as tarnwick.exe.
#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line_run.h"
#include "base/log_output.h"
#include "base/stop_requests.h"
#include "base/text_format.h"
#include "console/command_line.h"

int main(int argc, char** argv) {
    tw::KeepStandardStreams();
    tw::CatchStopRequests();
    tw::CommandLineOptions& options = tw::Options();
    // RunGuarded gives the job's code, or -1 when an exception escapes; the mask keeps the low
    // byte as the exit status, so -1 becomes 255 and 0 stays 0.
    return tw::RunGuarded(options,
                          [&] {
                              std::vector<std::wstring> args;
                              // Index 0 holds the program name and is skipped; each argument is
                              // read as UTF-8.
                              for (int i = 1; i < argc; ++i) args.push_back(tw::FromUtf8(argv[i]));
                              // -h prints its service options in the console's language.
                              const std::unique_ptr<tw::Settings> settings =
                                  tw::MakeSystemSettings();
                              tw::UseStoredLanguage(*settings);
                              const bool parsed = tw::ParseOptions(args, options);
                              // Once -j has taken standard output for the event stream.
                              tw::ConsoleLog log;
                              tw::TellSettingsNotices(*settings, log);
                              // Whatever ParseOptions refused has already been said; the settings
                              // notices above are still given before the exit with 255.
                              if (!parsed) return 255;
                              // Without a command-line job this build has nothing to run, so it
                              // names tarnwick.exe and also ends with 255.
                              if (!tw::IsCommandLineMode(options)) {
                                  tw::ConsoleWrite(
                                      L"The Tarnwick window runs as tarnwick.exe (on Windows, or "
                                      L"under Wine).\r\n"
                                      L"Run 'tarnwick -h' for the command-line options.\r\n");
                                  return 255;
                              }
                              return tw::RunCommandLineJob(options);
                          }) &
           0xFF;
}

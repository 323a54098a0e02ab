// Entry point of the Linux build: the command-line face. The window runs as tarnwick.exe.
#include <clocale>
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
    return tw::RunGuarded(options,
                          [&] {
                              std::vector<std::wstring> args;
                              for (int i = 1; i < argc; ++i) args.push_back(tw::FromUtf8(argv[i]));
                              // -h prints its service options in the console's language.
                              tw::UseStoredLanguage(*tw::MakeSystemSettings());
                              if (!tw::ParseOptions(args, options)) return 255;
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

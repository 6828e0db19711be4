// quillon: converts video files from the command line through the same
// conversion component, prober and option mapping as the window.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "quillon_version.h"

#ifndef QUILLON_VERSION
// Used when the version header leaves the version undefined.
#define QUILLON_VERSION "0"
#endif

using namespace quillon::cli;

int main(int argc, char** argv)
{
    CliRequest request;
    try {
        // argv[0], the program's own name, is not passed to the parser.
        request = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "quillon: %s\nTry 'quillon --help'.\n", e.what());
        return exit_usage;
    }
    // --version is checked before --help, so when both are given only the version is printed.
    if (request.version) {
        std::printf("quillon %s\n", QUILLON_VERSION);
        return exit_ok;
    }
    if (request.help) {
        std::fputs(help_text(request.command).c_str(), stdout);
        return exit_ok;
    }
    try {
        switch (request.command) {
        case Command::convert: return run_convert(request);
        case Command::engine: return run_engine(request);
        case Command::probe: return run_probe(request);
        case Command::frame: return run_frame(request);
        case Command::disc: return run_disc(request);
        case Command::none: break;
        }
    } catch (const std::exception& e) {
        // Any standard exception from a command ends with its message and exit_failed; usage
        // errors are caught only while parsing.
        std::fprintf(stderr, "quillon: %s\n", e.what());
        return exit_failed;
    }
    // Command::none without --help or --version is a usage error.
    return exit_usage;
}

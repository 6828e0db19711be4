// Runs an authoring program with an argument list (never through a shell)
// and turns what it reports into our own words.
#pragma once

#include <string>
#include <vector>

namespace quillon::disc {

struct ToolCall {
    std::vector<std::string> args;  // args[0]: the program, found on PATH
    std::string folder{};           // working folder; empty: ours
    std::string stdin_file{};       // empty: none (/dev/null)
    std::string stdout_file{};      // empty: kept with the messages
    std::vector<std::string> env{}; // NAME=VALUE added to ours
};

struct ToolResult {
    bool ok = false;
    std::string output; // what the program printed (standard error, and standard output unless redirected)
    std::string error;  // empty when ok: why not, in our words
};

// The Debian package that provides a program we run.
std::string package_of(const std::string& program);

// `what` says what the call was for ("making the DVD-Video folder").
ToolResult run_tool(const ToolCall& call, const std::string& what);

} // namespace quillon::disc

// Authoring programs run as child processes through posix_spawnp: arguments
// stay arguments whatever they hold, and a missing program names its package.
#include "Disc/tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace quillon::disc {
namespace {

struct ToolPackage {
    const char* program;
    const char* package;
};

// spumux ships in the dvdauthor package; a program missing from this table is named as its own
// package by package_of.
constexpr ToolPackage packages[] = {{"dvdauthor", "dvdauthor"}, {"spumux", "dvdauthor"},
                                    {"genisoimage", "genisoimage"}, {"vcdimager", "vcdimager"}};

// The lines a tool marks as errors, else its last non-empty line.
std::string gist_of(const std::string& output)
{
    // Stepping one past the end still judges a last line that has no trailing newline. The match
    // is case-sensitive, so "Error" does not count. Example: "a\nERR: x\nb\n" gives "ERR: x";
    // "a\nb\n" gives "b".
    std::string errors, last, line;
    for (std::size_t at = 0; at <= output.size(); ++at) {
        if (at < output.size() && output[at] != '\n') {
            line += output[at];
            continue;
        }
        if (line.rfind("ERR:", 0) == 0 || line.find("error") != std::string::npos)
            errors += (errors.empty() ? "" : "; ") + line;
        if (!line.empty()) last = line;
        line.clear();
    }
    return errors.empty() ? last : errors;
}

// Builds the NULL-terminated array that posix_spawnp expects. Its pointers point into `texts`,
// which must stay alive and unchanged until the spawn call returns.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

std::vector<std::string> environment_with(const std::vector<std::string>& extra)
{
    std::vector<std::string> env(extra);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env; // the first of a name wins with getenv, so ours come first
}

// Closes each end still open when run_tool returns by any path; an end set to -1 is skipped.
struct Pipe {
    int ends[2] = {-1, -1};
    ~Pipe()
    {
        for (int fd : ends)
            if (fd >= 0) ::close(fd);
    }
};

// Stops at end of file, which comes only once every write end is closed. A read cut short by a
// signal is retried; any other error keeps what was read so far.
std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) text.append(buffer, std::size_t(n));
        else if (n == 0 || errno != EINTR) break;
    }
    return text;
}

// The actions run in order in the child, so stdin_file and stdout_file are opened relative to our
// folder, before the chdir. The dup2 copies on descriptors 1 and 2 drop O_CLOEXEC and so outlive
// the exec.
void redirect(posix_spawn_file_actions_t& actions, const ToolCall& call, int pipe_in)
{
    posix_spawn_file_actions_addopen(&actions, 0, call.stdin_file.empty() ? "/dev/null" : call.stdin_file.c_str(),
                                     O_RDONLY, 0);
    if (call.stdout_file.empty()) posix_spawn_file_actions_adddup2(&actions, pipe_in, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, call.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, pipe_in, 2);
    if (!call.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, call.folder.c_str());
}

// Starts the program; its pid, or -1 with `error` set to the errno.
pid_t start(const ToolCall& call, int pipe_in, int& error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    redirect(actions, call, pipe_in);
    std::vector<std::string> args = call.args, env = environment_with(call.env);
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno; ENOENT means args[0] was not
    // found on PATH.
    error = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, pointers(args).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    return error ? -1 : pid;
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

} // namespace

std::string package_of(const std::string& program)
{
    for (const ToolPackage& p : packages)
        if (program == p.program) return p.package;
    return program;
}

ToolResult run_tool(const ToolCall& call, const std::string& what)
{
    ToolResult result;
    // at(0) throws std::out_of_range for an empty argument list before any process starts.
    const std::string& program = call.args.at(0);
    Pipe pipe;
    if (::pipe2(pipe.ends, O_CLOEXEC) != 0) return {false, "", what + " failed: " + std::strerror(errno)};
    int error = 0;
    const pid_t pid = start(call, pipe.ends[1], error);
    if (pid < 0) {
        if (error == ENOENT)
            return {false, "", what + " needs " + program + ", which is not installed (Debian package " +
                                   package_of(program) + ")"};
        return {false, "", what + " failed: " + program + " could not start: " + std::strerror(error)};
    }
    ::close(pipe.ends[1]);
    // Our write end was just closed, so read_all sees end of file once the child exits; -1 keeps
    // Pipe's destructor from closing it a second time.
    pipe.ends[1] = -1;
    // Everything is read before waiting, because a tool that fills the pipe would otherwise block
    // while we wait for it to exit.
    result.output = read_all(pipe.ends[0]);
    const int status = wait_for(pid);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (result.ok) return result;
    const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                              : "ended by signal " + std::to_string(WTERMSIG(status));
    const std::string gist = gist_of(result.output);
    // Example: what "making the DVD-Video folder", with dvdauthor exiting with 1 after printing
    // "ERR: no titles", gives "making the DVD-Video folder failed (dvdauthor, exit status 1): ERR:
    // no titles".
    result.error = what + " failed (" + program + ", " + how + ")" + (gist.empty() ? "" : ": " + gist);
    return result;
}

} // namespace quillon::disc

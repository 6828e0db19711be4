/*
 * Runs a program as a child process and gathers its stdout and stderr through two pipes until both
 * close. ChildSetup builds argv and the environment before the fork. exec_child then applies the
 * resource caps, working folder and redirections in the child. run_program polls the pipes under
 * the deadline and the optional SIGINT, then reaps the child for its exit status and peak memory.
 */
#include "cli/quillon_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <sstream>

#include "support/test_support.h"

namespace quillon::test {

std::vector<std::string> ProgramResult::out_lines() const
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::filesystem::path quillon_program() { return build_dir() / "bin" / "quillon"; }

namespace {

// Everything the child needs is made before the fork: after it, only
// async-signal-safe calls.
struct ChildSetup {
    std::vector<std::string> args, environment;
    std::vector<char*> argv, envp;

    ChildSetup(const std::filesystem::path& program, const ProgramRun& run)
    {
        args.push_back(program.string());
        args.insert(args.end(), run.args.begin(), run.args.end());
        // The sanitizer builds of the program need the same setting as the suites.
        std::string asan = "ASAN_OPTIONS=intercept_tls_get_addr=0";
        // An inherited ASAN_OPTIONS keeps its own settings with ours appended, so
        // ASAN_OPTIONS=detect_leaks=0 becomes
        // ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0; without one the plain setting is
        // added.
        for (char** e = environ; *e; ++e) {
            if (std::string_view(*e).rfind("ASAN_OPTIONS=", 0) == 0) asan = std::string(*e) + ":intercept_tls_get_addr=0";
            else environment.emplace_back(*e);
        }
        environment.push_back(asan);
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
};

[[noreturn]] void exec_child(ChildSetup& setup, const ProgramRun& run, int out, int err)
{
    // Soft and hard limits both get the value; 0 keeps the inherited limit, and a failure exits
    // with 127, the same status as a failed execve.
    const auto cap = [](int resource, int64_t value) {
        const rlimit both{rlim_t(value), rlim_t(value)};
        if (value > 0 && setrlimit(resource, &both) != 0) _exit(127);
    };
    cap(RLIMIT_AS, run.address_space);
    cap(RLIMIT_NOFILE, run.open_files);
    // The pipes were made with O_CLOEXEC; the copies dup2 puts on 1 and 2 lack that flag, so only
    // they survive execve.
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    // chdir comes before execve, so a relative program path is resolved from run.directory, not
    // from ours.
    if (!run.directory.empty() && chdir(run.directory.c_str()) != 0) _exit(127);
    execve(setup.argv[0], setup.argv.data(), setup.envp.data());
    _exit(127);
}

bool read_some(int fd, std::string& into)
{
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, std::size_t(n));
    return true;
}

} // namespace

ProgramResult run_program(const std::filesystem::path& program, const ProgramRun& run)
{
    ProgramResult result;
    ChildSetup setup(program, run);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return result;
    const pid_t child = fork();
    if (child == 0) exec_child(setup, run, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + run.timeout;
    bool out_open = true, err_open = true, interrupted = false;
    // The loop ends only when both pipes reach end of file, that is, when every process holding a
    // write end, including the child's own children, has closed it.
    while (out_open || err_open) {
        if (std::chrono::steady_clock::now() > deadline) {
            result.timed_out = true;
            kill(child, SIGKILL);
            break;
        }
        pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
        // poll skips descriptors set to -1, and its 100 ms wait bounds how late the deadline is
        // noticed.
        if (poll(fds, 2, 100) <= 0) continue;
        if (fds[0].revents && !read_some(out[0], result.out)) out_open = false;
        if (fds[1].revents && !read_some(err[0], result.err)) err_open = false;
        if (!interrupted && run.interrupt_when && run.interrupt_when(result.out)) {
            kill(child, SIGINT);
            interrupted = true;
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    rusage usage{};
    // Reaps the child, after a SIGKILL too; a child ended by a signal leaves exit_code at -1.
    wait4(child, &status, 0, &usage);
    result.peak_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

} // namespace quillon::test

// A folder converted with GNU parallel, one `quillon convert --json` call per
// file, as the README shows for many machines; here on this machine alone
// (`--sshlogin :`). The outputs come back, the sources stay, every file's
// result is gathered, and one failed file makes the exit status 1.
#include <unistd.h>

#include <fstream>
#include <map>

#include "cli/cli_test_support.h"

using namespace quillon;
using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

const fs::path parallel_program = "/usr/bin/parallel";

// Job log lines: the command's last word (the file) to its exit value.
std::map<std::string, int> exit_values(const fs::path& job_log)
{
    std::map<std::string, int> values;
    std::ifstream in(job_log);
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        for (std::size_t start = 0, tab; start <= line.size(); start = tab + 1) {
            tab = line.find('\t', start);
            if (tab == std::string::npos) tab = line.size();
            fields.push_back(line.substr(start, tab - start));
        }
        if (fields.size() < 9) continue; // Seq Host Starttime JobRuntime Send Receive Exitval Signal Command
        values[fields[8].substr(fields[8].rfind(' ') + 1)] = std::stoi(fields[6]);
    }
    return values;
}

TEST_F(CliTest, GnuParallelConvertsAFolderOneCallPerFileAndReportsTheFailure)
{
    if (access(parallel_program.c_str(), X_OK) != 0) GTEST_SKIP() << "GNU parallel is not installed (scripts/setup)";
    fs::create_directories(scratch / "videos");
    for (const char* name : {"a.mp4", "b.mp4"}) fs::copy_file(clip("tiny.mp4", tiny_clip()), scratch / "videos" / name);
    fixtures::damage_file({}, scratch / "videos" / "broken.mp4", fixtures::Damage::not_media);

    // The README's command, with the machines list reduced to this one.
    const std::string quillon = quillon_program().string();
    ProgramRun run{{"--will-cite", "--sshlogin", ":", "--trc", "out/{/.}_dvd.mpg", "--joblog", "jobs.log",
                    quillon, "convert", "--json", "-f", "dvd", "-x", "threads=1", "-O", "out", "{}", ":::",
                    "videos/a.mp4", "videos/broken.mp4", "videos/b.mp4"}};
    run.directory = scratch.path();
    const ProgramResult r = run_program(parallel_program, run);

    EXPECT_EQ(r.exit_code, 1) << "one file failed\n" << shown(r);
    for (const char* name : {"a", "b"}) {
        const fs::path output = scratch / "out" / (std::string(name) + "_dvd.mpg");
        EXPECT_EQ(count_decoded_video_frames(output), 25) << output;
        EXPECT_TRUE(fs::exists(scratch / "videos" / (std::string(name) + ".mp4"))) << "the source stays";
    }
    EXPECT_FALSE(fs::exists(scratch / "out" / "broken_dvd.mpg"));

    // Gathered results: one summary per file, in the JSON lines of every call.
    std::map<std::string, std::string> statuses;
    for (const QJsonObject& event : json_lines(r))
        if (text(event["event"]) == "end") statuses[text(event["file"])] = text(event["status"]);
    EXPECT_EQ(statuses, (std::map<std::string, std::string>{
                            {"videos/a.mp4", "done"}, {"videos/b.mp4", "done"}, {"videos/broken.mp4", "failed"}}))
        << shown(r);
    EXPECT_EQ(exit_values(scratch / "jobs.log"),
              (std::map<std::string, int>{{"videos/a.mp4", 0}, {"videos/b.mp4", 0}, {"videos/broken.mp4", 1}}));
}

} // namespace

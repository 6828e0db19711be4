// The option table of the quillon command line, its parser and its help.
#include "cli/cli_args.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

#include "Disc/disc_plan.h"
#include "ChoiceMapping/encoder_settings.h"

namespace quillon::cli {
namespace {

using R = CliRequest&;
using V = const std::string&;

// Each command is one bit, so an option's commands field is a mask and one row can serve several
// commands; kNone stands for the bare program with no command word.
constexpr unsigned bit(Command c) { return 1u << unsigned(c); }
constexpr unsigned kNone = bit(Command::none), kConvert = bit(Command::convert), kEngine = bit(Command::engine),
                   kProbe = bit(Command::probe), kFrame = bit(Command::frame), kDisc = bit(Command::disc);
constexpr unsigned kAll = kNone | kConvert | kEngine | kProbe | kFrame | kDisc;

// Bytes go through unsigned char so those above 127 never reach tolower as negative values.
std::string lower(std::string text)
{
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The whole text must be one decimal integer within low..high inclusive. An empty string, trailing
// characters ("12k" stops at 'k'), a leading '+' or space, or a value beyond int's range all raise
// a usage error naming the option.
int whole_number(V text, std::string_view option, int low, int high)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw UsageError("--" + std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    return value;
}

// A loudness target in LUFS, from the quietest the meter gates to full scale.
double loudness_target(V text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The negated range test also refuses NaN, which from_chars parses from "nan".
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value >= -70 && value <= 0))
        throw UsageError("--loudness takes a loudness from -70 to 0 LUFS, not '" + text + "'");
    return value;
}

// The index of `text` among `names` (compared without case), or a usage error.
template <typename Names>
int one_of(V text, std::string_view option, const Names& names)
{
    // The "a|b|c" list for the error is built during the scan, so the message names every choice.
    // The returned index points into `names`, and callers rely on it matching their own list's
    // order.
    std::string list;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (lower(std::string(names[i])) == lower(text)) return int(i);
        list.append(i ? "|" : "").append(names[i]);
    }
    throw UsageError("--" + std::string(option) + " takes " + list + ", not '" + text + "'");
}

// Names in OutputFormats order, so the index from one_of is the format's position there.
std::vector<std::string_view> format_names()
{
    std::vector<std::string_view> names;
    for (const FormatItem& format : OutputFormats()) names.push_back(format.Name);
    return names;
}

// Frame rates and sample rates as typed: "auto" for the list's "Auto".
template <typename List>
std::vector<std::string_view> typed_names(const List& list)
{
    // Only the first name is replaced, so the list must not be empty and its first entry must be
    // the automatic choice.
    std::vector<std::string_view> names(list.begin(), list.end());
    names[0] = "auto";
    return names;
}

void set_size(R r, V v)
{
    // "auto" leaves FrameSize empty. Any other text is kept as typed once both sides of the first
    // lower-case 'x' are plain digits: "720x576" passes, while "720X576", "x576" and "720x" fail.
    if (lower(v) == "auto") return void(r.choices.FrameSize.clear());
    const auto x = v.find('x');
    const auto digits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (x == std::string::npos || !digits(std::string_view(v).substr(0, x)) || !digits(std::string_view(v).substr(x + 1)))
        throw UsageError("--size takes auto or WIDTHxHEIGHT, not '" + v + "'");
    r.choices.FrameSize = v;
}

void set_quality(R r, V v)
{
    // auto is stored as 0, the same value check_request uses when --quality was never given.
    // Presets are checked here only against 1..6 and narrowed per format later.
    if (lower(v) == "auto") r.quality = 0;
    else r.quality = whole_number(v, "quality", 1, 6);
}

void set_at(R r, V v)
{
    double seconds = 0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), seconds);
    // Any finite, non-negative number of seconds, fractions included; "inf" and "nan" parse but
    // are refused.
    if (v.empty() || error != std::errc() || end != v.data() + v.size() || !std::isfinite(seconds) || seconds < 0)
        throw UsageError("--at takes a position in seconds, not '" + v + "'");
    r.at_seconds = seconds;
}

void set_chapters(R r, V v)
{
    double minutes = 0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), minutes);
    // The minutes must be above zero and at most 600: 0.5 passes, while 0 and 601 fail.
    if (v.empty() || error != std::errc() || end != v.data() + v.size() || !std::isfinite(minutes) || minutes <= 0 ||
        minutes > 600)
        throw UsageError("--chapters takes minutes between chapters (0.5, 5, ...), not '" + v + "'");
    r.chapter_minutes = minutes;
}

// These are the upper bounds for the rate and millisecond options; 2000000000 stays below the
// largest 32-bit int.
constexpr int max_kbps = 100000;
constexpr int max_ms = 2000000000;

// One row per option and command set, whose apply lambda stores the value in the request. Rows
// sharing a name (format, tv, output) are told apart only by their masks. Lookup returns the first
// row whose mask holds the current command, so same-named rows must not share a command. An empty
// value text marks a flag; one starting with '[' marks an optional value.
constexpr CliOption options[] = {
    {"help", 'h', "", kAll, "show this help", [](R r, V) { r.help = true; }},
    {"version", 0, "", kNone, "print the version", [](R r, V) { r.version = true; }},
    {"output-dir", 'O', "DIR", kConvert, "write the outputs into DIR (default: next to each source)",
     [](R r, V v) { r.output_dir = v; }},
    {"format", 'f', "FORMAT", kConvert, "mpeg1 (default), mpeg2, m1v, m2v, vcd, svcd or dvd",
     [](R r, V v) { r.choices.Format = one_of(v, "format", format_names()); }},
    {"quality", 'q', "Q", kConvert, "auto (the source's bit rates, default) or a preset: 1-5 (mpeg1, m1v, vcd, svcd), 1-6 (mpeg2, m2v, dvd)",
     set_quality},
    {"size", 0, "WxH", kConvert, "picture size, or auto (the source's; disc formats: the norm's)", set_size},
    {"rate", 0, "FPS", kConvert, "auto (the source's, or the nearest MPEG rate), 23.976, 24, 25, 29.97 or 30 (disc formats: the norm's)",
     [](R r, V v) { r.choices.FrameRate = one_of(v, "rate", typed_names(FrameRates())); }},
    {"aspect", 0, "RATIO", kConvert,
     "auto (the picture keeps its shape, with black bands where the format cannot show it), 4:3 or 16:9 (vcd: 4:3)",
     [](R r, V v) { r.choices.Aspect = one_of(v, "aspect", std::vector<std::string_view>{"auto", "4:3", "16:9"}); }},
    {"tv", 0, "NORM", kConvert, "disc formats: auto (from the source), pal or ntsc",
     [](R r, V v) { r.choices.TVType = one_of(v, "tv", std::vector<std::string_view>{"auto", "pal", "ntsc"}); }},
    {"volume", 0, "N", kConvert, "audio volume 0..512, 256 = unchanged",
     [](R r, V v) {
         // AdjustVolume is set for any given value, even 256, the unchanged level.
         r.choices.AdjustVolume = true;
         r.choices.Volume = whole_number(v, "volume", 0, 512);
     }},
    {"video-kbps", 0, "N", kConvert, "video bit rate in kbit/s, wins over the quality preset (disc formats: within the disc's limits)",
     [](R r, V v) {
         // The flag records that the option was given, apart from VideoKbps, whose range starts at
         // 0.
         r.choices.SetVideoBitRate = true;
         r.choices.VideoKbps = whole_number(v, "video-kbps", 0, max_kbps);
     }},
    {"audio-kbps", 0, "N", kConvert, "audio bit rate in kbit/s (disc formats keep the disc's)",
     [](R r, V v) {
         // As with the video rate, the flag marks the option as given.
         r.choices.SetAudioBitRate = true;
         r.choices.AudioKbps = whole_number(v, "audio-kbps", 0, max_kbps);
     }},
    {"sample-rate", 0, "HZ", kConvert, "auto (the source's, or the nearest MP3 rate), 8000, 11025, 22050 or 44100 (disc formats keep the disc's)",
     [](R r, V v) { r.choices.SampleRate = one_of(v, "sample-rate", typed_names(SampleRates())); }},
    {"channels", 0, "N", kConvert, "auto (the source's, mixed down to stereo for MP3), mono or stereo (disc formats: stereo)",
     [](R r, V v) { r.choices.Channels = one_of(v, "channels", std::vector<std::string_view>{"auto", "mono", "stereo"}); }},
    {"effort", 0, "EFFORT", kConvert | kDisc, "fast, balanced (default) or best: the encoder's work per picture",
     [](R r, V v) { r.choices.Effort = one_of(v, "effort", Efforts()); }},
    {"loudness", 0, "[=LUFS]", kConvert | kDisc,
     "normalise the loudness (EBU R128) to LUFS, -23 unless given; the true peak stays at or below -1 dBTP",
     [](R r, V v) {
         // A bare --loudness passes an empty value and keeps the target already held;
         // "--loudness=-16" sets -16.
         r.choices.NormaliseLoudness = true;
         if (!v.empty()) r.choices.LoudnessTarget = loudness_target(v);
     }},
    {"avi", 0, "", kConvert, "use an AVI container (mpeg1, mpeg2, m1v, m2v)", [](R r, V) { r.choices.AviContainer = true; }},
    {"start", 0, "MS", kConvert, "start this many milliseconds into each source",
     [](R r, V v) { r.start_ms = whole_number(v, "start", 0, max_ms); }},
    {"duration", 0, "MS", kConvert, "convert at most this many milliseconds",
     [](R r, V v) { r.duration_ms = whole_number(v, "duration", 1, max_ms); }},
    {"option", 'x', "NAME=VALUE", kConvert, "an engine option for the outputs (repeatable)",
     [](R r, V v) { r.output_options.push_back(v); }},
    {"input-option", 0, "NAME=VALUE", kConvert, "an engine option for the inputs (repeatable)",
     [](R r, V v) { r.input_options.push_back(v); }},
    {"jobs", 'j', "N", kConvert, "convert N files at once (default 1)",
     [](R r, V v) { r.jobs = whole_number(v, "jobs", 1, 64); }},
    {"format", 'f', "FORMAT", kDisc, "dvd (default), svcd or vcd",
     [](R r, V v) {
         // The table's lower-case spelling is stored, so "DVD" becomes "dvd", the text
         // check_disc_request compares against.
         static constexpr std::string_view discs[] = {"dvd", "svcd", "vcd"};
         r.disc_format = std::string(discs[one_of(v, "format", discs)]);
     }},
    {"tv", 0, "NORM", kDisc, "auto (the norm of most sources, default), pal or ntsc; every title is converted to it",
     [](R r, V v) { r.disc_tv = one_of(v, "tv", std::vector<std::string_view>{"auto", "pal", "ntsc"}); }},
    {"medium", 0, "MEDIUM", kDisc,
     "dvd5 (4.7 GB, default for dvd), dvd9 (8.5 GB), cd700 (default for svcd, vcd), cd800, or a size such as 500M or 4.3G",
     [](R r, V v) { r.medium = v; }},
    {"chapters", 0, "MINUTES", kDisc, "a chapter every MINUTES (default 5; fractions such as 0.5 allowed)",
     set_chapters},
    {"menu", 0, "", kDisc, "a title menu played first (dvd; default)", [](R r, V) { r.menu = true; }},
    {"no-menu", 0, "", kDisc, "no menu: the disc plays every title in order", [](R r, V) { r.menu = false; }},
    {"title", 0, "TEXT", kDisc, "the disc's title, shown on the menu", [](R r, V v) { r.disc_title = v; }},
    {"keep-files", 0, "", kDisc, "keep the converted files and the authoring folder beside the image",
     [](R r, V) { r.keep_files = true; }},
    {"folder", 0, "DIR", kDisc, "write the DVD-Video folder into DIR instead of an image (dvd)",
     [](R r, V v) { r.dvd_folder = v; }},
    {"output", 'o', "IMAGE", kDisc, "the image to write: IMAGE.iso (dvd) or IMAGE.cue (svcd, vcd)",
     [](R r, V v) { r.image = v; }},
    {"log-level", 0, "LEVEL", kConvert | kEngine | kDisc,
     "quiet, error (default; errors only), info (with warnings), debug or all",
     [](R r, V v) {
         // The stored level is the table's spelling, not the typed one.
         static constexpr std::string_view levels[] = {"quiet", "error", "info", "debug", "all"};
         r.log_level = std::string(levels[one_of(v, "log-level", levels)]);
     }},
    {"json", 0, "", kConvert | kEngine | kProbe | kDisc, "print one JSON object per line", [](R r, V) { r.json = true; }},
    {"at", 0, "SECONDS", kFrame, "the position of the frame", set_at},
    {"output", 'o', "FILE", kFrame, "the PNG file to write", [](R r, V v) { r.picture_file = v; }},
};

// Command::none has no name here, so command_name gives it an empty string.
constexpr std::pair<Command, std::string_view> command_names[] = {
    {Command::convert, "convert"}, {Command::engine, "engine"}, {Command::probe, "probe"}, {Command::frame, "frame"},
    {Command::disc, "disc"}};

// Returns nullptr when the name exists only for another command, which apply_option then reports
// as unknown.
const CliOption* find_long(std::string_view name, Command command)
{
    for (const CliOption& o : options)
        if (o.long_name == name && (o.commands & bit(command))) return &o;
    return nullptr;
}

const CliOption* find_short(char name, Command command)
{
    // The name test stops rows without a short letter (0) from ever matching.
    for (const CliOption& o : options)
        if (name && o.short_name == name && (o.commands & bit(command))) return &o;
    return nullptr;
}

// A cursor shared by the readers and apply_option: an option that consumes the next argument as
// its value moves the cursor, and the reading loop resumes after it. It holds a reference, so the
// argument vector must outlive it.
class ArgumentWalk {
public:
    ArgumentWalk(const std::vector<std::string>& args, std::size_t from) : args_(args), next_(from) {}
    bool done() const { return next_ >= args_.size(); }
    const std::string& take() { return args_[next_++]; }
    // The next argument is taken whatever it looks like, so "-O -x" makes "-x" the folder. At the
    // end of the list it is a usage error naming the option.
    std::string value_for(const std::string& option)
    {
        if (done()) throw UsageError(option + " needs a value");
        return take();
    }

private:
    const std::vector<std::string>& args_;
    std::size_t next_;
};

// "--name", "--name=value", "-n value", "-nvalue"; false when `arg` is no option.
bool apply_option(CliRequest& request, const std::string& arg, ArgumentWalk& walk)
{
    // A lone "-" or anything not starting with a dash is not an option; the caller keeps it as a
    // file.
    if (arg.size() < 2 || arg[0] != '-') return false;
    const CliOption* option = nullptr;
    std::optional<std::string> inline_value;
    if (arg[1] == '-') {
        const auto equals = arg.find('=');
        // The long name is the text between "--" and the first '=': "--effort=best" looks up
        // "effort" with the value "best".
        option = find_long(std::string_view(arg).substr(2, equals == std::string::npos ? std::string::npos : equals - 2),
                           request.command);
        if (equals != std::string::npos) inline_value = arg.substr(equals + 1);
    } else {
        // Only the letter after '-' is looked up and the rest is its value. So "-q3" sets quality
        // 3, while "-hx" fails because help takes no value.
        option = find_short(arg[1], request.command);
        if (arg.size() > 2) inline_value = arg.substr(2);
    }
    // This also catches options that exist only for another command.
    if (!option) throw UsageError("unknown option '" + arg + "'");
    if (option->value.empty()) {
        if (inline_value) throw UsageError(arg + " takes no value");
        option->apply(request, {});
    } else if (option->value.front() == '[') { // an optional value comes only after '='
        // Without '=', an optional value is empty and the next argument is left for the loop.
        option->apply(request, inline_value ? *inline_value : std::string());
    } else {
        // A required value comes inline or else from the next argument.
        option->apply(request, inline_value ? *inline_value : walk.value_for(arg));
    }
    return true;
}

// The engine's own arguments pass through untouched; only quillon's
// double-dash options are read here.
void read_engine_arguments(CliRequest& request, ArgumentWalk& walk)
{
    // Only "--NAME" where NAME is an engine-command option is applied, so "--log-level info"
    // consumes both words. Everything else, including single-dash engine options and their values,
    // stays in files in its original order.
    while (!walk.done()) {
        const std::string& arg = walk.take();
        const bool ours = arg.rfind("--", 0) == 0 && arg.size() > 2 &&
                          find_long(std::string_view(arg).substr(2, arg.find('=') - 2), Command::engine);
        if (ours) apply_option(request, arg, walk);
        else request.files.push_back(arg);
    }
}

void read_arguments(CliRequest& request, ArgumentWalk& walk)
{
    bool options_end = false;
    while (!walk.done()) {
        const std::string& arg = walk.take();
        // After "--" every argument is a file, even one starting with a dash or a second "--".
        if (!options_end && arg == "--") options_end = true;
        else if (options_end || !apply_option(request, arg, walk)) request.files.push_back(arg);
    }
}

// A case-insensitive suffix test. `end` must already be lower case, since only the text is folded.
bool ends_with(const std::string& text, std::string_view end)
{
    return text.size() >= end.size() && lower(text.substr(text.size() - end.size())) == end;
}

void check_disc_request(CliRequest& request)
{
    if (request.files.empty()) throw UsageError("disc needs at least one file");
    // A medium text for which disc::medium_bytes gives no size is refused here, before any
    // conversion.
    if (!request.medium.empty() && !disc::medium_bytes(request.medium))
        throw UsageError("--medium takes dvd5, dvd9, cd700, cd800 or a size such as 500M or 4.3G, not '" +
                         request.medium + "'");
    const bool dvd = request.disc_format == "dvd";
    if (dvd && request.files.size() > 99) throw UsageError("a DVD holds at most 99 titles, one per file");
    // --folder replaces the image, so the image-name checks below are skipped.
    if (!request.dvd_folder.empty()) {
        if (!dvd) throw UsageError("--folder is for dvd only");
        if (!request.image.empty()) throw UsageError("give either -o IMAGE or --folder DIR, not both");
        return;
    }
    if (request.image.empty()) throw UsageError(std::string("disc needs -o IMAGE") + (dvd ? ".iso" : ".cue"));
    if (dvd && !ends_with(request.image, ".iso")) throw UsageError("a DVD image's name ends in .iso");
    if (!dvd && !ends_with(request.image, ".cue")) throw UsageError("a VCD or SVCD image's name ends in .cue");
    if (!dvd && request.image.find('"') != std::string::npos)
        throw UsageError("a .cue image's name cannot hold a double quote (the .cue names its .bin in quotes)");
}

void check_request(CliRequest& request)
{
    // Help and version skip every check, so "quillon convert --help" needs no file.
    if (request.help || request.version) return;
    switch (request.command) {
    case Command::none: throw UsageError("no command given");
    case Command::convert: {
        if (request.files.empty()) throw UsageError("convert needs at least one file");
        // Format is an index into OutputFormats, and quality an index into its Quality list: 0 for
        // auto (also when --quality is absent), presets up to size-1. With 6 entries, -q 6 fails.
        const FormatItem& format = OutputFormats()[request.choices.Format];
        const int quality = request.quality.value_or(0);
        if (quality >= int(format.Quality.size()))
            throw UsageError("--quality for " + std::string(format.Name) + " is auto or 1 to " +
                             std::to_string(format.Quality.size() - 1));
        request.choices.Quality = quality;
        break;
    }
    case Command::engine:
        if (request.files.empty()) throw UsageError("engine needs options, inputs (-i FILE) and outputs");
        break;
    case Command::probe:
        if (request.files.size() != 1) throw UsageError("probe takes one file");
        break;
    case Command::frame:
        if (request.files.size() != 1) throw UsageError("frame takes one file");
        // at_seconds is optional, so "--at 0" counts as given.
        if (!request.at_seconds) throw UsageError("frame needs --at SECONDS");
        if (request.picture_file.empty()) throw UsageError("frame needs -o FILE.png");
        break;
    case Command::disc: check_disc_request(request); break;
    }
}

} // namespace

std::span<const CliOption> cli_options() { return options; }

// Returns an empty string for a command with no entry in command_names.
std::string_view command_name(Command command)
{
    for (const auto& [c, name] : command_names)
        if (c == command) return name;
    return "";
}

// A first argument not starting with '-' must be a command name. Otherwise the options are read
// for Command::none, where only --help and --version exist, and any leftover argument is an error.
CliRequest parse_command_line(const std::vector<std::string>& args)
{
    CliRequest request;
    std::size_t first = 0;
    if (!args.empty() && args[0].rfind("-", 0) != 0) {
        for (const auto& [c, name] : command_names)
            if (args[0] == name) request.command = c;
        if (request.command == Command::none) throw UsageError("unknown command '" + args[0] + "'");
        first = 1;
    }
    ArgumentWalk walk(args, first);
    if (request.command == Command::engine) read_engine_arguments(request, walk);
    else read_arguments(request, walk);
    if (request.command == Command::none && !request.files.empty())
        throw UsageError("unexpected argument '" + request.files[0] + "'");
    // Help is set after reading, so an empty argument list passes check_request, which returns
    // early on help.
    if (args.empty()) request.help = true;
    check_request(request);
    return request;
}

namespace {

// Indexed by int(Command), so the entries must keep the Command enum's order, beginning with the
// bare program's text.
constexpr std::string_view usages[] = {
    "usage: quillon COMMAND [OPTIONS] ...\n"
    "\n"
    "commands:\n"
    "  convert [OPTIONS] FILE...      convert files into MPEG, VCD, SVCD or DVD compatible MPEG\n"
    "  engine [OPTIONS] -i IN ... OUT run the conversion engine with its own option vocabulary\n"
    "  probe FILE [--json]            describe a media file\n"
    "  frame FILE --at S -o OUT.png   write one picture of a video as PNG\n"
    "  disc -o IMAGE [OPTIONS] FILE... plan, convert and author a DVD, SVCD or VCD image\n"
    "\n"
    "'quillon COMMAND --help' describes a command.\n",
    "usage: quillon convert [OPTIONS] FILE...\n"
    "\n"
    "Converts each FILE. Exit status: 0 when every file was converted, 1 when\n"
    "any failed, 2 for a usage error, 130 when stopped with Ctrl-C.\n",
    "usage: quillon engine [GLOBAL-OPTIONS] [INPUT-OPTIONS] -i IN ... [OUTPUT-OPTIONS] OUT ...\n"
    "\n"
    "Each -NAME VALUE pair goes to the engine's option parser: options before -i IN\n"
    "apply to that input, options before an output name to that output. Options\n"
    "that the engine reads without a value take none (-an, -vn, -y, ...). Names the\n"
    "engine does not know go to the libraries' codec and container options.\n"
    "Example: quillon engine -i in.avi -target pal-dvd out.mpg\n",
    "usage: quillon probe FILE [--json]\n"
    "\n"
    "Prints the file's container, duration, bit rate and streams.\n",
    "usage: quillon frame FILE --at SECONDS -o OUT.png\n"
    "\n"
    "Writes the first picture at or after the position as a PNG file.\n",
    "usage: quillon disc -f dvd|svcd|vcd [OPTIONS] -o IMAGE FILE...\n"
    "\n"
    "Plans a video rate for every FILE that fills the medium, converts the files,\n"
    "corrects the plan from each file's real size, and writes a DVD-Video image\n"
    "(.iso, one title per file) or VCD/SVCD images (.cue and .bin, one track per\n"
    "file; a list longer than one CD gives IMAGE-1.cue, IMAGE-2.cue, ...). A file\n"
    "that fails is left out. Exit status: 0 when the image was written, 1 when\n"
    "not (the list does not fit, nothing converted, authoring failed, or the image\n"
    "came out larger than the medium, when it is kept), 2 for a\n"
    "usage error.\n",
};

} // namespace

// Prints the command's usage, then each option for that command in table order. The left column is
// padded to 30 characters; a longer one puts the help on the next line, indented by 30. "  -O,
// --output-dir DIR" is 22 characters, so 8 spaces follow.
std::string help_text(Command command)
{
    std::ostringstream text;
    text << usages[int(command)];
    bool header = false;
    for (const CliOption& o : options) {
        if (!(o.commands & bit(command))) continue;
        // The heading appears only when the command has at least one option.
        if (!header) text << "\noptions:\n";
        header = true;
        std::string left = "  ";
        left += o.short_name ? std::string("-") + o.short_name + ", " : "    ";
        left.append("--").append(o.long_name);
        // An optional value is joined to the name without a space, giving "--loudness[=LUFS]".
        if (!o.value.empty()) left.append(o.value.front() == '[' ? "" : " ").append(o.value);
        text << left;
        if (left.size() < 30) text << std::string(30 - left.size(), ' ');
        else text << "\n" << std::string(30, ' ');
        text << o.help << "\n";
    }
    return text.str();
}

} // namespace quillon::cli

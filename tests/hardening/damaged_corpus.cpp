/*
 * Builds the damaged-file corpus: for a container, a list of labelled cases, each holding a
 * function that writes one damaged copy of a good clip. A case either applies whole-file damage
 * through fx::damage_file at a fractional position with a seed, or copies the clip and writes
 * bytes after a marker through fx::patch_after. cases() puts the six common cases first, then the
 * container's header patches. make_files() runs each case into a named file in a folder, and
 * make_not_media() adds empty files, non-media files and folders named like videos. source_spec()
 * describes the good clip each container starts from.
 */
#include "hardening/damaged_corpus.h"

#include <initializer_list>
#include <string_view>

namespace fs = std::filesystem;
namespace fx = quillon::fixtures;
using fx::Container;
using fx::Damage;

namespace quillon::test::corpus {

namespace {


// `where` is a fraction of the file, so 0.5 is the middle. The lambda captures every argument by
// copy, so the case can run after this call has returned.
Case damaged(const std::string& label, Damage damage, double where, unsigned seed = 1)
{
    return {label, [=](const fs::path& good, const fs::path& out) { fx::damage_file(good, out, damage, where, seed); }};
}

// A copy of the good clip with `bytes` written `offset` bytes after `marker`.
Case patched(const std::string& label, std::string_view marker, size_t offset, std::string_view bytes, bool every = false)
{
    // The marker and bytes are copied into strings because the string_view arguments may point at
    // temporaries that are gone by the time the case runs. The good clip is copied first,
    // overwriting any earlier output, and the copy is then patched in place.
    return {label, [=, marker = std::string(marker), bytes = std::string(bytes)](const fs::path& good, const fs::path& out) {
                fs::copy_file(good, out, fs::copy_options::overwrite_existing);
                fx::patch_after(out, marker, offset, bytes, every);
            }};
}

// Building the string from a value list keeps zero bytes. A string literal passed as std::string
// would stop at the first zero, cutting markers such as {0, 0, 1, 0xb3} short.
std::string raw(std::initializer_list<unsigned char> values) { return {values.begin(), values.end()}; }

// Damage that fits every container: cuts, inverted bytes, zeros and garbage.
std::vector<Case> common_damage()
{
    // Where a fourth argument is given it is the seed; the cases without one use the default seed
    // 1.
    return {
        damaged("cut-at-3%", Damage::truncated, 0.03),      damaged("cut-at-60%", Damage::truncated, 0.6),
        damaged("flipped-header", Damage::flipped, 0.0, 3), damaged("flipped-middle", Damage::flipped, 0.5, 4),
        damaged("zeroed-middle", Damage::zeroed, 0.5),      damaged("garbage-at-30%", Damage::garbage_middle, 0.3, 5),
    };
}

// The MPEG video sequence header: 12-bit width and height, then aspect and rate codes.
std::vector<Case> sequence_header_patches()
{
    // The offsets 4 and 7 count from the first byte of this four-byte marker, so offset 4 is the
    // byte just after it. Each of these cases passes `true` as `every`.
    const std::string header = raw({0, 0, 1, 0xb3});
    return {
        patched("size-4095x4095", header, 4, raw({0xff, 0xff, 0xff}), true),
        patched("size-0x0", header, 4, raw({0, 0, 0}), true),
        patched("forbidden-rate-code", header, 7, raw({0x1f}), true),
    };
}

// Absurd header values, per container.
std::vector<Case> header_patches(Container container)
{
    // Offsets in every case count from the first byte of the marker.
    switch (container) {
    case Container::mp4: {
        // Adding the eight bytes after the four-character code makes the marker longer, so it
        // matches fewer places in the file. The size patch lands 28 bytes after the start of this
        // combined marker.
        const std::string video_entry = "avc1" + raw({0, 0, 0, 0, 0, 0, 0, 1});
        return {
            patched("timescale-1", "mdhd", 16, raw({0, 0, 0, 1}), true),
            patched("timescale-0", "mdhd", 16, raw({0, 0, 0, 0}), true),
            patched("size-65535x65535", video_entry, 28, raw({0xff, 0xff, 0xff, 0xff})),
            patched("sample-delta-huge", "stts", 16, raw({0x7f, 0xff, 0xff, 0xff}), true),
        };
    }
    // The markers here are raw byte sequences, and none of these cases passes `every`.
    case Container::matroska:
        return {
            patched("frame-duration-1ns", raw({0x23, 0xe3, 0x83, 0x84}), 4, raw({0, 0, 0, 1})),
            patched("width-65535", raw({0xb0, 0x82, 0x01, 0x40}), 2, raw({0xff, 0xff})),
            patched("timecode-scale-1", raw({0x2a, 0xd7, 0xb1, 0x83, 0x0f, 0x42, 0x40}), 4, raw({0, 0, 1})),
            patched("sample-rate-max-double", raw({0xb5, 0x88, 0x40, 0xe7, 0x70}), 2,
                    raw({0x7f, 0xef, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})),
            patched("channels-255", raw({0x9f, 0x81, 0x02}), 2, raw({0xff})),
        };
    // The values are little-endian. The rate case writes {1, 0, 0, 0} and then {0xff, 0xff, 0xff,
    // 0x7f}, which read back as 1 and 2147483647.
    case Container::avi:
        return {
            patched("1us-per-frame", "avih", 8, raw({1, 0, 0, 0})),
            patched("rate-2147483647", "strh", 28, raw({1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f})),
            patched("rate-scale-0", "strh", 28, raw({0, 0, 0, 0})),
            patched("size-2147483647", "strf", 12, raw({0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0x7f})),
        };
    case Container::mpeg_ps:
    case Container::mpeg1_system: return sequence_header_patches();
    // A transport stream gets the same sequence header cases plus one patch found by its own
    // three-byte marker.
    case Container::mpeg_ts: {
        std::vector<Case> cases = sequence_header_patches();
        cases.push_back(patched("unknown-stream-type", raw({0x47, 0x50, 0x00}), 17, raw({0xff})));
        return cases;
    }
    case Container::wav:
        return {
            patched("channels-0", "fmt ", 10, raw({0, 0})),
            patched("rate-2147483647", "fmt ", 12, raw({0xff, 0xff, 0xff, 0x7f})),
            patched("block-align-0", "fmt ", 20, raw({0, 0})),
            patched("bits-65535", "fmt ", 22, raw({0xff, 0xff})),
        };
    case Container::mp3:
        return {
            patched("bad-frame-header", raw({0xff, 0xfb}), 2, raw({0xfc})),
            patched("frame-count-huge", "Info", 8, raw({0x7f, 0xff, 0xff, 0xff})),
            patched("tag-size-huge", "ID3", 6, raw({0x7f, 0x7f, 0x7f, 0x7f})),
        };
    // PNG values are big-endian: {0x7f, 0xff, 0xff, 0xff} reads as 2147483647 for the width and
    // again for the height.
    case Container::png:
        return {
            patched("size-2147483647", "IHDR", 4, raw({0x7f, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff})),
            patched("width-0", "IHDR", 4, raw({0, 0, 0, 0})),
            patched("bit-depth-3", "IHDR", 12, raw({3})),
        };
    case Container::asf: {
        // The File Properties object: play duration at 64, preroll at 80, packet sizes at 92 and 96.
        const std::string file_properties =
            raw({0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11, 0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65});
        // Read little-endian, these eight bytes are 0x7fffffffffffffff, the largest signed 64-bit
        // value.
        const std::string largest = raw({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f});
        return {
            patched("play-duration-huge", file_properties, 64, largest),
            patched("preroll-huge", file_properties, 80, largest),
            patched("packet-size-0", file_properties, 92, raw({0, 0, 0, 0, 0, 0, 0, 0})),
        };
    }
    case Container::jpeg:
        return {
            patched("size-65535x65535", raw({0xff, 0xc0}), 5, raw({0xff, 0xff, 0xff, 0xff})),
            patched("size-0x0", raw({0xff, 0xc0}), 5, raw({0, 0, 0, 0})),
            patched("quant-table-length-huge", raw({0xff, 0xdb}), 2, raw({0xff, 0xff})),
        };
    }
    // Reached only for a container outside the switch; such a container gets the common damage
    // alone.
    return {};
}

} // namespace

std::vector<Container> containers()
{
    return {Container::mp4,     Container::matroska, Container::avi, Container::mpeg_ps, Container::mpeg1_system,
            Container::mpeg_ts, Container::asf,      Container::wav, Container::mp3,     Container::png,
            Container::jpeg};
}

// Every clip lasts one second. A container whose content is audio only gets no video stream, and a
// still-image container gets no audio stream.
fx::ClipSpec source_spec(Container container)
{
    fx::ClipSpec spec{.container = container, .duration = 1.0};
    const auto content = fx::container_info(container).content;
    if (content == fx::Content::audio_only) spec.video = false;
    if (content == fx::Content::still) spec.audio = false;
    return spec;
}

// Because the common damage comes first, the first six labels are the same for every container.
std::vector<Case> cases(Container container)
{
    std::vector<Case> all = common_damage();
    for (Case& c : header_patches(container)) all.push_back(std::move(c));
    return all;
}

std::vector<fs::path> make_files(Container container, const fs::path& good, const fs::path& folder)
{
    const std::string_view extension = fx::container_info(container).extension;
    std::vector<fs::path> files;
    for (const Case& c : cases(container)) {
        // The size is read before push_back, so it is this case's own index. Odd indexes get a
        // non-ASCII suffix before the extension: case 0 writes "cut-at-3%" plus the extension, and
        // case 1 writes "cut-at-60%" plus the suffix and extension.
        const std::string name = c.label + (files.size() % 2 ? "-\xc3\xa9t\xc3\xa9" : "") + std::string(extension);
        files.push_back(folder / name);
        c.make(good, files.back());
    }
    return files;
}

// Returns eight paths, all with video extensions: two zero-length files, four non-media files and
// two folders.
std::vector<fs::path> make_not_media(const fs::path& good, const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const char* name : {"empty.mp4", "empty-\xc3\xa9.mpg"}) {
        files.push_back(folder / name);
        fx::damage_file(good, files.back(), Damage::zero_length);
    }
    for (const char* name : {"notes.avi", "notes.mkv", "notes-\xc3\xa9.vob", "notes.ts"}) {
        files.push_back(folder / name);
        fx::damage_file(good, files.back(), Damage::not_media);
    }
    // create_directories does not fail when the folder already exists.
    for (const char* name : {"folder.mkv", "folder-\xc3\xa9.mp4"}) {
        files.push_back(folder / name);
        fs::create_directories(files.back());
    }
    return files;
}

} // namespace quillon::test::corpus

// Test-only: reads the disc file with the libraries linked directly and with
// a small reader of MPEG start codes for what the libraries do not report
// (pack layout, mux rate, the sequence header's rate and buffer fields).
#include "support/disc_rules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace quillon::test {

// Builds the expected values for a disc type, norm and aspect: the norm sets the frame rate and
// the longest group of pictures, and the type sets the size, rates, audio and packet layout.
DiscRules disc_rules(DiscType type, DiscNorm norm, DisplayAspect aspect)
{
    const bool pal = norm == DiscNorm::pal;
    DiscRules rules;
    rules.rate_num = pal ? 25 : 30000;
    rules.rate_den = pal ? 1 : 1001;
    // A group of pictures may hold at most 15 frames in PAL and 18 in NTSC, as read_video counts
    // them.
    rules.max_gop = pal ? 15 : 18;
    rules.aspect = aspect;
    rules.channels = 2;
    switch (type) {
    case DiscType::vcd:
        // Only VCD is set to MPEG-1; the other types keep the DiscRules default for mpeg2.
        rules.mpeg2 = false;
        rules.width = 352;
        rules.height = pal ? 288 : 240;
        // The sequence header stores the bit rate in units of 400, so 1150000 is 2875 units; the
        // 327680-bit buffer is 20 units of 16384.
        rules.max_bit_rate = 1150000;
        rules.buffer_size = 327680;
        rules.audio_codec = "mp2";
        rules.sample_rate = 44100;
        rules.audio_bit_rate = 224000;
        rules.packet_size = 2324;
        rules.mux_rate = 1411200;
        // 47104 bytes, which a system header gives as 46 units of 1024 bytes.
        rules.video_buffer_bound = 46 * 1024;
        break;
    // SVCD sets no mux rate, and check_packs compares pack mux rates only when mux_rate is
    // nonzero.
    case DiscType::svcd:
        rules.width = 480;
        rules.height = pal ? 576 : 480;
        rules.max_bit_rate = 2516000;
        rules.buffer_size = 1835008;
        rules.scan_offset = true;
        rules.audio_codec = "mp2";
        rules.sample_rate = 44100;
        rules.audio_bit_rate = 224000;
        rules.packet_size = 2324;
        rules.video_buffer_bound = 230 * 1024;
        break;
    case DiscType::dvd:
        rules.width = 720;
        rules.height = pal ? 576 : 480;
        // 9000000 bits/s is 22500 units of 400; the 1835008-bit buffer is 112 units of 16384.
        rules.max_bit_rate = 9000000;
        rules.buffer_size = 1835008;
        rules.audio_codec = "ac3";
        rules.sample_rate = 48000;
        rules.audio_bit_rate = 448000;
        rules.packet_size = 2048;
        // 10080000 bits/s is 25200 units of 50 bytes/s in the pack headers.
        rules.mux_rate = 10080000;
        rules.video_buffer_bound = 230 * 1024;
        break;
    }
    return rules;
}

namespace {

// Collects one text line for each failed check, so a caller gets every broken rule and not only
// the first.
class Violations {
public:
    template <typename A, typename B>
    void expect_equal(const char* what, const A& actual, const B& expected)
    {
        // A and B must compare with == and both must print to a stream; matching values add
        // nothing.
        if (actual == expected) return;
        std::ostringstream line;
        line << what << ": " << actual << ", expected " << expected;
        lines.push_back(line.str());
    }
    void add(const std::string& line) { lines.push_back(line); }
    std::vector<std::string> lines;
};

class BitReader {
public:
    BitReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Reads bits most significant first, carrying on from where the last read stopped; bits past
    // the end read as 0 instead of reaching beyond the buffer. Example: on bytes 0x16 0x01,
    // read(12) gives 0x160 and the following read(4) gives 1.
    uint32_t read(int bits)
    {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++position_) {
            const std::size_t byte = position_ / 8;
            const int bit = byte < size_ ? (data_[byte] >> (7 - position_ % 8)) & 1 : 0;
            value = (value << 1) | uint32_t(bit);
        }
        return value;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Offset of the first start code 00 00 01 `code` at or after `from`; npos when none.
std::size_t find_start_code(const std::vector<uint8_t>& bytes, uint8_t code, std::size_t from = 0)
{
    // Stops when fewer than four bytes remain; the not-found value is string's npos, the largest
    // size_t.
    for (std::size_t i = from; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code) return i;
    return std::string::npos;
}

// What the first video sequence header (with its MPEG-2 extension) says.
struct SequenceHeader {
    bool found = false;
    int width = 0, height = 0;
    int aspect_code = 0, rate_code = 0;
    int64_t bit_rate = 0;    // bits/s
    int64_t buffer_size = 0; // bits
    bool extension = false;
    int profile_and_level = 0;
    int chroma_format = 1; // 1 4:2:0 (MPEG-1 has no other), 2 4:2:2, 3 4:4:4
};

SequenceHeader read_sequence_header(const std::vector<uint8_t>& video)
{
    SequenceHeader header;
    // The fields after the 0xB3 start code come in order: 12 bits of width, 12 of height, 4 of
    // aspect code, 4 of rate code, 18 of bit rate, a marker bit and 10 bits of buffer size.
    const std::size_t at = find_start_code(video, 0xB3);
    if (at == std::string::npos) return header;
    BitReader bits(video.data() + at + 4, video.size() - at - 4);
    header.found = true;
    header.width = int(bits.read(12));
    header.height = int(bits.read(12));
    header.aspect_code = int(bits.read(4));
    header.rate_code = int(bits.read(4));
    int64_t rate = bits.read(18);
    bits.read(1); // marker
    int64_t buffer = bits.read(10);
    const std::size_t ext = find_start_code(video, 0xB5, at + 4);
    // An extension begins with a 4-bit identifier, where 1 marks a sequence extension; its fields
    // supply the high bits of the size, bit rate and buffer size.
    if (ext != std::string::npos && (video[ext + 4] >> 4) == 1) { // sequence extension
        BitReader e(video.data() + ext + 4, video.size() - ext - 4);
        e.read(4); // extension identifier
        header.profile_and_level = int(e.read(8));
        e.read(1); // progressive sequence
        header.chroma_format = int(e.read(2));
        header.width |= int(e.read(2)) << 12;
        header.height |= int(e.read(2)) << 12;
        rate |= int64_t(e.read(12)) << 18;
        e.read(1);
        buffer |= int64_t(e.read(8)) << 10;
        header.extension = true;
    }
    // With the units applied, a DVD header holding 22500 and 112 gives 9000000 bits/s and 1835008
    // bits.
    header.bit_rate = rate * 400;
    header.buffer_size = buffer * 16384;
    return header;
}

// MPEG-1 pixel shapes (height / width of one pixel) by aspect code.
constexpr double mpeg1_pixel_shape[] = {0,      1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                        0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015, 0};

void check_sequence_header(const SequenceHeader& header, const DiscRules& rules, Violations& v)
{
    if (!header.found) return v.add("no video sequence header");
    v.expect_equal("sequence header width", header.width, rules.width);
    v.expect_equal("sequence header height", header.height, rules.height);
    v.expect_equal("MPEG-2 sequence extension", header.extension, rules.mpeg2);
    const int rate_code = rules.rate_den == 1 ? 3 : 4; // 25 or 30000/1001
    v.expect_equal("frame rate code", header.rate_code, rate_code);
    v.expect_equal("sequence header bit rate", header.bit_rate, rules.max_bit_rate);
    v.expect_equal("video buffer size", header.buffer_size, rules.buffer_size);
    v.expect_equal("chroma format (1: 4:2:0)", header.chroma_format, 1);
    // Main profile (4) at main level (8), or simpler (higher numbers); the
    // 4:2:2 profile has the escape bit (0x80) set.
    const int profile = header.profile_and_level >> 4, level = header.profile_and_level & 0xF;
    // profile_and_level 0x48 (72) is main profile at main level and passes; a level number below 8
    // is a higher level and fails.
    if (header.extension && (profile < 4 || profile > 5 || level < 8))
        v.add("profile and level " + std::to_string(header.profile_and_level) + ", not main profile at main level or below");
    const double wanted = rules.aspect == DisplayAspect::four_three ? 4.0 / 3.0 : 16.0 / 9.0;
    if (rules.mpeg2) {
        // MPEG-2 stores the display aspect directly: code 2 for 4:3 and 3 for 16:9.
        v.expect_equal("display aspect code", header.aspect_code, rules.aspect == DisplayAspect::four_three ? 2 : 3);
    } else {
        // MPEG-1 stores a pixel shape, so the display aspect is width / (height * shape) and must
        // be within 1% of the wanted one: 352x288 with code 8 (0.9157) gives 1.3347 against
        // 1.3333. Codes 0 and 15 give 0 and always fail.
        const double shape = header.aspect_code < 16 ? mpeg1_pixel_shape[header.aspect_code] : 0;
        const double display = shape > 0 ? double(header.width) / (header.height * shape) : 0;
        if (std::fabs(display / wanted - 1) > 0.01)
            v.add("display aspect " + std::to_string(display) + ", expected " + std::to_string(wanted));
    }
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& file)
{
    // A file that cannot be read gives an empty vector, which check_packs reports as no pack
    // header.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Mux rate in bits/s of the pack header at `at`, MPEG-1 or MPEG-2 layout.
int64_t pack_mux_rate(const std::vector<uint8_t>& bytes, std::size_t at, bool mpeg2)
{
    // p points past the start code. MPEG-2 keeps the 22-bit rate in p[6..8] above two marker bits,
    // and MPEG-1 keeps it in p[5..7] between marker bits; the units are 50 bytes/s, so 25200 units
    // give 10080000 bits/s.
    const uint8_t* p = bytes.data() + at + 4;
    const int64_t units = mpeg2 ? (int64_t(p[6]) << 14) | (p[7] << 6) | (p[8] >> 2)
                                : (int64_t(p[5] & 0x7F) << 15) | (p[6] << 7) | (p[7] >> 1);
    return units * 50 * 8;
}

// Every pack is exactly the packet size: each one begins with a start code
// (pack header, system header or stream packet); pack headers carry the mux rate.
void check_packs(const std::vector<uint8_t>& bytes, const DiscRules& rules, Violations& v)
{
    if (bytes.size() < 16 || find_start_code(bytes, 0xBA) != 0) return v.add("no pack header at the start");
    // The byte after a pack start code begins with the bits 01 in MPEG-2 and 0010 in MPEG-1.
    const bool mpeg2_pack = (bytes[4] & 0xC0) == 0x40;
    const bool mpeg1_pack = (bytes[4] & 0xF0) == 0x20;
    if (rules.mpeg2 ? !mpeg2_pack : !mpeg1_pack) v.add(rules.mpeg2 ? "not an MPEG-2 program stream" : "not an MPEG-1 system stream");
    const std::size_t size = std::size_t(rules.packet_size);
    if (bytes.size() % size != 0)
        v.add("file size " + std::to_string(bytes.size()) + " is not a multiple of the packet size " + std::to_string(size));
    int bad_packs = 0, bad_rates = 0;
    // Walks the file at packet_size offsets; each one must hold a start code of 0xB9 or above, and
    // pack headers (0xBA) with at least 16 bytes left also have their mux rate compared.
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += size) {
        const bool start = bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && bytes[at + 3] >= 0xB9;
        bad_packs += !start;
        if (start && bytes[at + 3] == 0xBA && rules.mux_rate && at + 16 <= bytes.size())
            bad_rates += pack_mux_rate(bytes, at, rules.mpeg2) != rules.mux_rate;
    }
    if (bad_packs) v.add(std::to_string(bad_packs) + " packs do not start at a multiple of the packet size");
    if (bad_rates) v.add(std::to_string(bad_rates) + " pack headers have a mux rate other than " + std::to_string(rules.mux_rate));
}

// The video stream's buffer bound in every system header: a scale bit (1:
// units of 1024 bytes, 0: of 128 bytes) and 13 bits of size, per stream entry.
std::vector<int> video_buffer_bounds(const std::vector<uint8_t>& bytes)
{
    std::vector<int> bounds;
    // Each system header (0xBB) has a 2-byte length after its start code, then six fixed bytes,
    // then 3-byte stream entries; entries are read while their first byte has the top bit set and
    // they stay inside the length.
    for (std::size_t at = find_start_code(bytes, 0xBB); at != std::string::npos; at = find_start_code(bytes, 0xBB, at + 4)) {
        const std::size_t length = std::size_t(bytes[at + 4]) << 8 | bytes[at + 5];
        const std::size_t end = std::min(bytes.size(), at + 6 + length);
        for (std::size_t entry = at + 12; entry + 3 <= end && (bytes[entry] & 0x80); entry += 3) {
            if (bytes[entry] != 0xE0 && bytes[entry] != 0xB9) continue; // the video stream, or all video streams
            const int scale = (bytes[entry + 1] & 0x20) ? 1024 : 128;
            // 230 units at the 1024 scale give the DVD bound of 235520 bytes.
            bounds.push_back(((bytes[entry + 1] & 0x1F) << 8 | bytes[entry + 2]) * scale);
        }
    }
    return bounds;
}

void check_system_headers(const std::vector<uint8_t>& bytes, const DiscRules& rules, Violations& v)
{
    const std::vector<int> bounds = video_buffer_bounds(bytes);
    // Every bound found must match, and a file with no bound at all is a violation of its own.
    for (const int bound : bounds) v.expect_equal("video buffer bound in a system header", bound, rules.video_buffer_bound);
    if (bounds.empty()) v.add("no system header bounds the video buffer");
}

// Totals that read_video gathers over all video packets; first_packet is what the sequence header
// and user data checks read.
struct DemuxedVideo {
    std::vector<uint8_t> first_packet;
    int longest_gop = 0;
    int frames = 0;
    int64_t bytes = 0;
    int bad_slice_pictures = 0;
};

// The slices of every picture in the packet, by their vertical positions
// (macroblock rows from 1): in order, within the picture, and for MPEG-2 a
// slice begins every row.
int pictures_with_bad_slices(const uint8_t* data, int size, int rows, bool mpeg2)
{
    int bad = 0;
    std::vector<int> positions;
    const auto check_picture = [&] {
        if (positions.empty()) return;
        // A picture is good when its first slice is row 1, its last is within rows and the rows
        // never go back; MPEG-1 may skip rows.
        bool ok = positions.front() == 1 && positions.back() <= rows &&
                  std::is_sorted(positions.begin(), positions.end());
        if (mpeg2)
            for (int row = 1; ok && row <= rows; ++row)
                ok = std::binary_search(positions.begin(), positions.end(), row);
        bad += !ok;
        positions.clear();
    };
    // The picture start code 0x00 closes the slices gathered for the picture before it; codes 0x01
    // to 0xAF are slices whose code is their row. Example: a 576-line MPEG-2 picture has 36 rows
    // and must list each of 1 to 36.
    for (int i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const int code = data[i + 3];
        if (code == 0x00) check_picture();
        else if (code >= 0x01 && code <= 0xAF) positions.push_back(code);
    }
    // The last picture in the packet has no picture code after it, so it is checked here.
    check_picture();
    return bad;
}

// Frames counted from each key frame up to the next one (decoding order).
DemuxedVideo read_video(AVFormatContext* context, int video, const DiscRules& rules)
{
    // Rows of 16-line macroblocks, rounded up: 480 gives 30 and 288 gives 18.
    const int rows = (rules.height + 15) / 16;
    DemuxedVideo result;
    AVPacket* packet = av_packet_alloc();
    int run = 0;
    while (av_read_frame(context, packet) >= 0) {
        if (packet->stream_index == video) {
            if (result.first_packet.empty()) result.first_packet.assign(packet->data, packet->data + packet->size);
            // A key packet starts a new group counted from 1, so a key followed by 14 others gives
            // 15.
            if (packet->flags & AV_PKT_FLAG_KEY) run = 0;
            result.longest_gop = std::max(result.longest_gop, ++run);
            ++result.frames;
            result.bytes += packet->size;
            result.bad_slice_pictures += pictures_with_bad_slices(packet->data, packet->size, rows, rules.mpeg2);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return result;
}

bool has_scan_offset_data(const std::vector<uint8_t>& video)
{
    const std::size_t at = find_start_code(video, 0xB2); // user data
    // Looks only at the first user data in the first video packet, comparing its two bytes after
    // the start code.
    return at != std::string::npos && at + 6 <= video.size() && video[at + 4] == 0x10 && video[at + 5] == 0x0E;
}

void check_video(AVFormatContext* context, const DiscRules& rules, Violations& v)
{
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return v.add("no video stream");
    const AVStream* stream = context->streams[index];
    v.expect_equal("video codec", std::string(avcodec_get_name(stream->codecpar->codec_id)),
                   std::string(rules.mpeg2 ? "mpeg2video" : "mpeg1video"));
    v.expect_equal("frame size", std::to_string(stream->codecpar->width) + "x" + std::to_string(stream->codecpar->height),
                   std::to_string(rules.width) + "x" + std::to_string(rules.height));
    // r_frame_rate is compared as num/den text, such as 25/1 or 30000/1001.
    v.expect_equal("frame rate", std::to_string(stream->r_frame_rate.num) + "/" + std::to_string(stream->r_frame_rate.den),
                   std::to_string(rules.rate_num) + "/" + std::to_string(rules.rate_den));
    const DemuxedVideo video = read_video(context, index, rules);
    if (video.frames == 0) return v.add("no video frames");
    if (video.bad_slice_pictures)
        v.add(std::to_string(video.bad_slice_pictures) + " pictures whose slices do not cover their macroblock rows in order");
    if (video.longest_gop > rules.max_gop)
        v.add("group of pictures of " + std::to_string(video.longest_gop) + " frames, at most " + std::to_string(rules.max_gop));
    // The header and the scan offset data are looked for only in the first video packet.
    check_sequence_header(read_sequence_header(video.first_packet), rules, v);
    if (rules.scan_offset && !has_scan_offset_data(video.first_packet)) v.add("no scan offset user data");
    // Seconds come from the frame count and the rate, so 250 PAL frames are 10 s; the average may
    // exceed max_bit_rate by 5%, so DVD video passes up to 9450000 bits/s.
    const double seconds = video.frames * double(rules.rate_den) / rules.rate_num;
    const double average = video.bytes * 8 / seconds;
    if (average > rules.max_bit_rate * 1.05)
        v.add("video bit rate " + std::to_string(int64_t(average)) + " above " + std::to_string(rules.max_bit_rate));
}

void check_audio(AVFormatContext* context, const DiscRules& rules, Violations& v)
{
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return v.add("no audio stream");
    const AVCodecParameters* audio = context->streams[index]->codecpar;
    // The audio fields are compared with the stream parameters the demuxer reports, bit rate
    // included.
    v.expect_equal("audio codec", std::string(avcodec_get_name(audio->codec_id)), rules.audio_codec);
    v.expect_equal("audio sample rate", audio->sample_rate, rules.sample_rate);
    v.expect_equal("audio channels", audio->ch_layout.nb_channels, rules.channels);
    v.expect_equal("audio bit rate", audio->bit_rate, rules.audio_bit_rate);
}

} // namespace

std::vector<std::string> disc_rule_violations(const std::filesystem::path& file, const DiscRules& rules)
{
    Violations v;
    const std::vector<uint8_t> bytes = read_bytes(file);
    // The pack and system header checks use the raw bytes, so they run even when the libraries
    // cannot open the file.
    check_packs(bytes, rules, v);
    check_system_headers(bytes, rules, v);
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) {
        v.add("the file cannot be opened");
        return v.lines;
    }
    // Missing stream information is reported, and the checks go on.
    if (avformat_find_stream_info(context, nullptr) < 0) v.add("no stream information");
    v.expect_equal("container", std::string(context->iformat->name), std::string("mpeg"));
    check_audio(context, rules, v); // before the video check reads every packet
    check_video(context, rules, v);
    avformat_close_input(&context);
    return v.lines;
}

// Reads the first sequence header's intra quantiser matrix: skipping 62 bits of fixed fields
// reaches the load flag, and when it is set, 64 bytes follow. Empty when there is no header or no
// loaded matrix.
std::vector<int> loaded_intra_matrix(const std::filesystem::path& file)
{
    const std::vector<uint8_t> bytes = read_bytes(file);
    const std::size_t at = find_start_code(bytes, 0xB3);
    if (at == std::string::npos) return {};
    BitReader bits(bytes.data() + at + 4, bytes.size() - at - 4);
    bits.read(12 + 12 + 4 + 4 + 18 + 1 + 10 + 1); // size, aspect, rate, bit rate, marker, buffer, constrained
    std::vector<int> matrix;
    if (bits.read(1))
        for (int i = 0; i < 64; ++i) matrix.push_back(int(bits.read(8)));
    return matrix;
}

VideoBufferFacts video_buffer_facts(const std::filesystem::path& file)
{
    const std::vector<uint8_t> bytes = read_bytes(file);
    const std::vector<int> bounds = video_buffer_bounds(bytes);
    // Pairs the buffer size in bits from the first sequence header found anywhere in the file with
    // the video bound in bytes from the first system header, or 0 when there is no bound.
    return {read_sequence_header(bytes).buffer_size, bounds.empty() ? 0 : bounds.front()};
}

} // namespace quillon::test

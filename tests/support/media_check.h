// Reading back what a conversion wrote, through the libraries, for assertions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quillon::test {

struct StreamFacts {
    int type = -1; // AVMediaType
    std::string codec;
    int width = 0, height = 0;
    int sar_num = 0, sar_den = 1;
    double frame_rate = 0;
    int sample_rate = 0, channels = 0;
    std::string sample_format;
    int64_t packets = 0;
    int64_t bytes = 0;    // of all its packets
    double first_time = -1, last_end = 0; // seconds, from packet timestamps
    bool timestamps_monotonic = true;
    int64_t bit_rate = 0;
    std::string language;
};

struct MediaFacts {
    bool opened = false;
    std::string error;
    std::string format;
    double duration = 0; // seconds
    int programs = 0;
    std::vector<StreamFacts> streams;
    std::string title;

    const StreamFacts* first(int type) const;
    int count(int type) const;
};

// Opens the file, reads every packet, and reports what it holds.
MediaFacts read_media(const std::filesystem::path& file);

// Decodes the video frame nearest to `seconds` (after seeking) and reads the
// fixture's frame number from it; -1 when it cannot.
int frame_number_at(const std::filesystem::path& file, double seconds);

// The fixture's frame number shown by the k-th decoded picture (from 0); -1 when none.
int frame_number_of_picture(const std::filesystem::path& file, int k);

// Decodes every frame of the first video stream; counts them.
int count_decoded_video_frames(const std::filesystem::path& file);

// The picture types of the first video stream, in display order: how many
// B-pictures, the most of them in a row, and the longest run of pictures
// from one I-picture to the next.
struct PictureTypes {
    int pictures = 0;
    int b_pictures = 0;
    int longest_b_run = 0;
    int longest_group = 0;
};
PictureTypes read_picture_types(const std::filesystem::path& file);

// How the first video stream says it is scanned: the field order its
// parameters state (AVFieldOrder) and its pictures' own flags.
struct FieldFacts {
    int stream_field_order = 0;
    int pictures = 0;
    int interlaced = 0; // pictures that say they are interlaced
    int top_first = 0;  // ... and show the top field first
};
FieldFacts read_field_facts(const std::filesystem::path& file);

// How much the pictures comb: the mean over every picture of one plane's
// second difference across neighbouring rows, |2Y(y) - Y(y-1) - Y(y+1)|
// (plane 0 the luma, 1 and 2 the chroma, each at its own rows). High where
// each row's neighbours belong to a field of another instant.
double comb_level(const std::filesystem::path& file, int plane = 0);

// Decodes the first audio stream; the largest sample magnitude, 0..1.
double peak_audio_level(const std::filesystem::path& file);

// Decodes the first audio stream: the samples of each channel, -1..1 (empty
// when the file holds no decodable sound).
std::vector<std::vector<double>> decoded_audio_channels(const std::filesystem::path& file);

// The amplitude of a sine of `frequency` in the samples (about 0.5 for a sine
// of amplitude 0.5 that fills them).
double tone_level(const std::vector<double>& samples, int sample_rate, double frequency);

// Decodes the first video frame and returns the Y, U, V values at (x, y).
bool pixel_yuv_at(const std::filesystem::path& file, int x, int y, int yuv[3]);

// A decoded picture in packed BGR 24-bit: rows of width * 3 bytes.
struct BgrPicture {
    int index = 0;     // decoding order, from 0
    double time = -1;  // seconds, -1 without a timestamp
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* at(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 3; }
    int stride() const { return width * 3; }
};

// Calls `use` with every decoded picture of the first video stream, in order,
// until it returns false. False when the file cannot be decoded.
bool for_each_bgr_picture(const std::filesystem::path& file, const std::function<bool(const BgrPicture&)>& use);

} // namespace quillon::test

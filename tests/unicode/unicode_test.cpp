// File names for the libraries and the "unicode:utf8:" I/O layer: conversion
// under an ASCII and a UTF-8 locale, reading and writing non-ASCII names, the
// registration, and the engine's release of such files.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FFmpeg/custom_ffmpeg.h"
#include "FFmpegLoader/loader.h"
#include "Formatting/formatting.h"
#include "UnicodeProtocol/unicode_protocol.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace quillon;

namespace {

// Runs the test under the given character set, back to "C" afterwards.
class LocaleScope {
public:
    // setlocale returns null when the named locale is not installed, so ok_ lets a test assert on
    // it instead of running under the wrong character set; the destructor resets to "C" even when
    // setting failed.
    explicit LocaleScope(const char* locale) { ok_ = std::setlocale(LC_ALL, locale) != nullptr; }
    ~LocaleScope() { std::setlocale(LC_ALL, "C"); }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// A short mono 16-bit PCM WAV file.
void write_wav(const fs::path& path, int samples = 8000)
{
    // Writes the low `bytes` bytes of value, least significant first, as WAV fields require: 16000
    // in four bytes gives 0x80, 0x3e, 0x00, 0x00.
    auto le = [](std::ofstream& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    std::ofstream out(path, std::ios::binary);
    // Two bytes per mono 16-bit sample, so the default 8000 samples give 16000 data bytes; the
    // RIFF size adds the 36 header bytes after "RIFF" and its own field, making a 44-byte header
    // in all.
    const uint32_t data_size = static_cast<uint32_t>(samples) * 2;
    out << "RIFF";
    le(out, 36 + data_size, 4);
    out << "WAVEfmt ";
    // The fmt chunk: size 16, format 1 (PCM), one channel, 8000 Hz, 16000 bytes per second (8000 ×
    // 2), block align 2, 16 bits; the comma operator keeps the calls in this order.
    le(out, 16, 4), le(out, 1, 2), le(out, 1, 2), le(out, 8000, 4), le(out, 16000, 4), le(out, 2, 2), le(out, 16, 2);
    out << "data";
    le(out, data_size, 4);
    // The mask keeps each value within 15 bits, so every sample is non-negative; the tests only
    // count bytes and never look at the sound.
    for (int i = 0; i < samples; ++i) le(out, static_cast<uint32_t>((i * 37) & 0x7fff), 2);
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string file_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class UnicodeNames : public ::testing::Test {
protected:
    // Forces the ASCII "C" locale, under which the wrapping cases below are expected.
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(UnicodeNames, AsciiLocaleWrapsOnlyNamesItCannotCarry)
{
    struct Case {
        std::string name;
        std::string library_name;
    };
    // Over 3000 bytes long, yet it is wrapped because of the two-byte é, not because of its
    // length.
    const std::string long_name = "/tmp/" + std::string(3000, 'a') + "\xc3\xa9.mp4";
    const Case cases[] = {
        {"/videos/clip 1.mp4", "/videos/clip 1.mp4"},
        {"/videos/caf\xc3\xa9.mp4", "unicode:utf8:/videos/caf\xc3\xa9.mp4"},
        {"\xe6\x97\xa5\xe6\x9c\xac.avi", "unicode:utf8:\xe6\x97\xa5\xe6\x9c\xac.avi"},
        // URLs of known protocols pass as they are, whatever they hold.
        {"http://example.com/caf\xc3\xa9.mp4", "http://example.com/caf\xc3\xa9.mp4"},
        {"udp://239.0.0.1:1234", "udp://239.0.0.1:1234"},
        // Other schemes are not known protocols.
        {"ftp://example.com/caf\xc3\xa9.mp4", "unicode:utf8:ftp://example.com/caf\xc3\xa9.mp4"},
        {"HTTP://example.com/caf\xc3\xa9.mp4", "unicode:utf8:HTTP://example.com/caf\xc3\xa9.mp4"},
        {"", ""},
        {long_name, "unicode:utf8:" + long_name},
    };
    // Each case checks three rules together: the library form, that NeedsUnicodeProtocol is true
    // exactly when that form differs from the name, and that FromLibraryFileName turns the library
    // form back into the name. The empty name passes unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(ToLibraryFileName(c.name), c.library_name) << c.name;
        EXPECT_EQ(NeedsUnicodeProtocol(c.name), c.name != c.library_name) << c.name;
        EXPECT_EQ(FromLibraryFileName(c.library_name), c.name) << c.library_name;
    }
    // A name already in library form is not wrapped twice.
    EXPECT_EQ(ToLibraryFileName("unicode:utf8:/videos/caf\xc3\xa9.mp4"), "unicode:utf8:/videos/caf\xc3\xa9.mp4");
    // The bare prefix names no file and is left alone.
    EXPECT_EQ(FromLibraryFileName("unicode:utf8:"), "unicode:utf8:");
}

TEST_F(UnicodeNames, Utf8LocaleCarriesEveryName)
{
    // ASSERT stops the test when the C.UTF-8 locale is not installed.
    LocaleScope utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    for (const std::string name : {"/videos/caf\xc3\xa9.mp4", "\xe6\x97\xa5\xe6\x9c\xac.avi", "plain.mpg"}) {
        EXPECT_FALSE(NeedsUnicodeProtocol(name)) << name;
        EXPECT_EQ(ToLibraryFileName(name), name);
        EXPECT_EQ(FromLibraryFileName(name), name);
    }
}

class UnicodeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::setlocale(LC_ALL, "C");
        test::load_libraries();
    }
    // Each test gets its own scratch directory; path() joins a file name onto it.
    test::ScratchDir dir{"unicode"};
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

TEST_F(UnicodeFiles, NonAsciiInputIsReadThroughTheLayer)
{
    const std::string name = path("caf\xc3\xa9 \xe6\x97\xa5.wav");
    write_wav(name);
    AVFormatContext* context = nullptr;
    // The name holds both a two-byte and a three-byte UTF-8 character, so the open must go through
    // the layer under the "C" locale.
    ASSERT_EQ(open_input_context(&context, name, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(context->url), "unicode:utf8:" + name);
    EXPECT_EQ(FromLibraryFileName(context->url), name);
    // The custom-I/O flag shows that the layer, not the libraries' own file protocol, supplied the
    // byte stream.
    EXPECT_TRUE(context->flags & AVFMT_FLAG_CUSTOM_IO);
    EXPECT_STREQ(context->iformat->name, "wav");
    ASSERT_GE(lib::avformat_find_stream_info(context, nullptr), 0);
    EXPECT_EQ(context->streams[0]->codecpar->sample_rate, 8000);
    // 44 header bytes plus 16000 data bytes, as write_wav lays them out.
    EXPECT_EQ(lib::avio_size(context->pb), 44 + 16000);

    // Read everything, seek back to the start and read again.
    AVPacket* packet = lib::av_packet_alloc();
    int64_t bytes = 0;
    // Reads until av_read_frame fails at the end; 16000 bytes means every data byte came through
    // the layer, and the seek back to pts 0 then checks the layer's seek.
    while (lib::av_read_frame(context, packet) >= 0) {
        bytes += packet->size;
        lib::av_packet_unref(packet);
    }
    EXPECT_EQ(bytes, 16000);
    ASSERT_GE(lib::av_seek_frame(context, 0, 0, AVSEEK_FLAG_BACKWARD), 0);
    ASSERT_GE(lib::av_read_frame(context, packet), 0);
    EXPECT_EQ(packet->pts, 0);
    lib::av_packet_free(&packet);
    close_input_context(&context);
    // close_input_context also sets the caller's pointer to null.
    EXPECT_EQ(context, nullptr);
}

TEST_F(UnicodeFiles, AsciiInputUsesTheLibrariesOwnFileProtocol)
{
    const std::string name = path("plain.wav");
    write_wav(name);
    // Opening must also work when the caller passes an already allocated context.
    AVFormatContext* context = lib::avformat_alloc_context(); // preallocated, as the engine does
    ASSERT_EQ(open_input_context(&context, name, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(context->url), name);
    EXPECT_FALSE(context->flags & AVFMT_FLAG_CUSTOM_IO);
    close_input_context(&context);
}

TEST_F(UnicodeFiles, MissingOrUnreadableNonAsciiInputsFailCleanly)
{
    AVFormatContext* context = nullptr;
    const std::string missing = path("absent \xc3\xa9.wav");
    // A missing file gives ENOENT and leaves the context null, and format_open_error turns that
    // code into the message below.
    const int result = open_input_context(&context, missing, nullptr, nullptr);
    EXPECT_EQ(result, AVERROR(ENOENT));
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(format_open_error(missing, result), missing + ": no such file or directory");

    const std::string folder = path("folder \xc3\xa9");
    fs::create_directory(folder);
    // A directory is refused with the same ENOENT as a missing file.
    EXPECT_EQ(open_input_context(&context, folder, nullptr, nullptr), AVERROR(ENOENT));

    // Opened by the layer, then refused by every demuxer: the stream is freed.
    const std::string notes = path("notes \xc3\xa9.bin");
    // The temporary stream is flushed and closed at the end of this statement, before the open
    // below.
    std::ofstream(notes) << "no media here\n";
    // The file opens but no demuxer accepts its text, so the result is AVERROR_INVALIDDATA and the
    // context is again left null.
    EXPECT_EQ(open_input_context(&context, notes, nullptr, nullptr), AVERROR_INVALIDDATA);
    EXPECT_EQ(context, nullptr);
}

TEST_F(UnicodeFiles, ImageMuxerWritesItsFilesThroughTheLayer)
{
    const std::string pattern = path("gr\xc3\xa9y%d.pgm");
    AVFormatContext* output = nullptr;
    ASSERT_GE(lib::avformat_alloc_output_context2(&output, nullptr, "image2", nullptr), 0);
    // The url must be set before install_unicode_io, since the image2 muxer opens one file per
    // packet from this pattern; its numbering starts at 1, giving grey1 and grey2 below.
    output->url = lib::av_strdup(ToLibraryFileName(pattern).c_str());
    install_unicode_io(output);
    AVStream* stream = lib::avformat_new_stream(output, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_PGM;
    stream->codecpar->width = stream->codecpar->height = 4;
    stream->time_base = {1, 25};
    ASSERT_GE(lib::avformat_write_header(output, nullptr), 0);
    // A binary PGM header followed by the 16 one-byte pixels of a 4x4 picture.
    const std::string picture = "P5\n4 4\n255\n0123456789abcdef";
    AVPacket* packet = lib::av_packet_alloc();
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_GE(lib::av_new_packet(packet, static_cast<int>(picture.size())), 0);
        std::memcpy(packet->data, picture.data(), picture.size());
        packet->pts = packet->dts = frame;
        ASSERT_GE(lib::av_write_frame(output, packet), 0);
        lib::av_packet_unref(packet);
    }
    lib::av_packet_free(&packet);
    EXPECT_GE(lib::av_write_trailer(output), 0);
    // The two files are compared only after the muxer has been freed.
    lib::avformat_free_context(output);
    EXPECT_EQ(file_text(path("gr\xc3\xa9y1.pgm")), picture);
    EXPECT_EQ(file_text(path("gr\xc3\xa9y2.pgm")), picture);
}

TEST_F(UnicodeFiles, WritingReplacesAnExistingFile)
{
    // Checked both through the layer (é) and through the libraries' own protocol: the longer old
    // content must be cut, leaving only "new".
    for (const std::string& name : {path("out \xc3\xa9.bin"), path("out.bin")}) {
        std::ofstream(name) << "an older and much longer content";
        AVIOContext* stream = nullptr;
        ASSERT_EQ(open_byte_stream(&stream, name, AVIO_FLAG_WRITE), 0) << name;
        lib::avio_write(stream, reinterpret_cast<const unsigned char*>("new"), 3);
        EXPECT_EQ(close_byte_stream(&stream), 0);
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(file_text(name), "new") << name;
    }
}

TEST_F(UnicodeFiles, ByteStreamsSeekAndReportTheirSize)
{
    const std::string name = path("bytes \xc3\xa9.bin");
    std::ofstream(name) << "0123456789";
    AVIOContext* stream = nullptr;
    ASSERT_EQ(open_byte_stream(&stream, name, AVIO_FLAG_READ), 0);
    EXPECT_EQ(lib::avio_size(stream), 10);
    EXPECT_EQ(lib::avio_seek(stream, 7, SEEK_SET), 7);
    unsigned char bytes[8] = {};
    // The read asks for 8 bytes but only 3 remain after position 7 of 10, and the stream then
    // reports its end.
    EXPECT_EQ(lib::avio_read(stream, bytes, sizeof bytes), 3);
    EXPECT_EQ(std::memcmp(bytes, "789", 3), 0);
    EXPECT_TRUE(lib::avio_feof(stream));
    EXPECT_EQ(close_byte_stream(&stream), 0);

    // Read and write: the file is created empty, written, then read back.
    ASSERT_EQ(open_byte_stream(&stream, name, AVIO_FLAG_READ_WRITE), 0);
    EXPECT_EQ(lib::avio_size(stream), 0);
    lib::avio_write(stream, reinterpret_cast<const unsigned char*>("abc"), 3);
    EXPECT_EQ(close_byte_stream(&stream), 0);
    EXPECT_EQ(file_text(name), "abc");

    // A missing file opened for reading gives ENOENT and leaves the stream pointer null.
    EXPECT_EQ(open_byte_stream(&stream, path("none \xc3\xa9"), AVIO_FLAG_READ), AVERROR(ENOENT));
    EXPECT_EQ(stream, nullptr);
}

TEST_F(UnicodeFiles, RegisteringAgainKeepsOneEntry)
{
    // SetUp's load_libraries has already registered the protocol once; loading again and
    // registering directly must not add a second entry.
    EXPECT_EQ(UnicodeProtocolRegistrations(), 1);
    test::load_libraries();
    RegisterUnicodeProtocol();
    EXPECT_EQ(UnicodeProtocolRegistrations(), 1);
}

TEST_F(UnicodeFiles, EngineReleaseDeletesAnEmptyNonAsciiOutputOnly)
{
    const std::string empty = path("empty \xc3\xa9.wav");
    const std::string written = path("written \xc3\xa9.wav");
    // Both outputs are handed to the engine's job; release_job must delete the one with no bytes
    // and keep the one holding "data".
    TCustomFFmpeg engine;
    engine.prepare_job();
    for (const std::string& name : {empty, written}) {
        AVFormatContext* output = nullptr;
        ASSERT_GE(lib::avformat_alloc_output_context2(&output, nullptr, "wav", nullptr), 0);
        output->url = lib::av_strdup(ToLibraryFileName(name).c_str());
        ASSERT_EQ(open_byte_stream(&output->pb, name, AVIO_FLAG_WRITE), 0);
        // Only the second file gets bytes; the first stays empty.
        if (name == written) lib::avio_write(output->pb, reinterpret_cast<const unsigned char*>("data"), 4);
        engine.files().add_output(output);
    }
    engine.release_job();
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_EQ(file_text(written), "data");
}

} // namespace

// Number reading of option values and the value parsers: frame rate and size,
// aspect, crop and pad bands, quality scale, matrices, time values, pad colour.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "FFmpeg/option_numbers.h"
#include "FFmpeg/value_parsers.h"
#include "engine/engine_fixture.h"

using namespace quillon;

namespace {

// Each case pairs a text with the value read_int32 must return for it.
struct IntegerCase {
    const char* text;
    int64_t expected;
};

TEST(OptionNumbers, IntegerFormsAreRead)
{
    // Leading blanks (space or tab) and a sign are accepted; "$", "x", "X", "0x" and "0X" mark
    // hexadecimal, so "$1F" is 1*16+15 = 31; a sign may come before the hex mark, as in "-$10" =
    // -16; leading zeros stay decimal, so "00012" is 12. "-0x80000000" reaches INT32_MIN, although
    // the next test refuses "0x80000000" without the sign.
    const IntegerCase cases[] = {
        {"12", 12},      {"  -7", -7},     {"\t+5", 5},         {"$1F", 31},         {"x1f", 31},
        {"X1F", 31},     {"0x1F", 31},     {"0X1f", 31},        {"-$10", -16},       {"00012", 12},
        {"2147483647", INT32_MAX},         {"-2147483648", INT32_MIN},               {"-0x80000000", INT32_MIN},
    };
    // "n" is only the option name used in error messages; streaming the text names the failing
    // case in the test output.
    for (const auto& c : cases) EXPECT_EQ(read_int32(c.text, "n"), c.expected) << c.text;
    // read_int64 accepts the full 64-bit range, both in decimal and with the $ mark.
    EXPECT_EQ(read_int64("9223372036854775807", "n"), INT64_MAX);
    EXPECT_EQ(read_int64("-9223372036854775808", "n"), INT64_MIN);
    EXPECT_EQ(read_int64("$7FFFFFFFFFFFFFFF", "n"), INT64_MAX);
}

TEST(OptionNumbers, TextsThatAreNotIntegersAreRefused)
{
    // Refused: empty or blank text, trailing letters or a trailing blank (leading blanks pass),
    // doubled or bare signs, a hex mark with no digits, decimals, one past either 32-bit limit, a
    // 26-digit number, and non-ASCII bytes such as full-width digits, an accented letter or an
    // invalid byte pair.
    const char* cases[] = {"",    " ",   "abc",        "12abc",       "12 ",  "1 2",  "--1",
                           "+",   "$",   "0x",         "1.5",         "2147483648", "-2147483649",
                           "0x80000000", "99999999999999999999999999", "\xEF\xBC\x91\xEF\xBC\x92", "\xC3\xA9",
                           "\xFF\xFE"};
    // parse_integer signals refusal with an empty optional instead of throwing, and takes its
    // bounds from each call.
    for (const char* text : cases) EXPECT_FALSE(parse_integer(text, INT32_MIN, INT32_MAX).has_value()) << text;
    // One past INT64_MAX must still be refused when the bounds are the 64-bit limits.
    EXPECT_FALSE(parse_integer("9223372036854775808", INT64_MIN, INT64_MAX).has_value());
}

TEST(OptionNumbers, DecimalsUseThePointWhateverTheLocale)
{
    // Blanks on both sides are allowed, "1e3" gives 1000, and ".5" gives 0.5.
    const std::pair<const char*, double> cases[] = {{"1.5", 1.5}, {" 2 ", 2}, {"-0.25", -0.25}, {"1e3", 1000},
                                                    {"+3", 3},    {".5", 0.5}};
    // value_or(-99) turns a refusal into a value that no case expects, so the comparison fails
    // visibly.
    for (const auto& [text, expected] : cases) EXPECT_DOUBLE_EQ(parse_decimal(text).value_or(-99), expected) << text;
    // The comma is refused in every locale; nan, inf and infinity, trailing text, doubled signs
    // and 1e400 (beyond double's range) are refused too.
    for (const char* text : {"", "1,5", "nan", "inf", "-infinity", "1.5x", "++1", "+-1", "1e400", "\xC3\xA9"})
        EXPECT_FALSE(parse_decimal(text).has_value()) << text;
}

TEST(OptionNumbers, ConversionErrorNamesTheOptionAndTheText)
{
    // message runs one reader and returns the text of the FFmpegException it throws, or "no error"
    // when nothing is thrown, so a missing throw shows up as a mismatch.
    const auto message = [](auto read) {
        try {
            read();
        } catch (const FFmpegException& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    // Each message quotes the text, names the kind of number (integer, 64-bit integer or number)
    // and names the option; an empty text shows as ''.
    EXPECT_EQ(message([] { read_int32("abc", "vframes"); }), "'abc' is not a valid integer value for option vframes");
    EXPECT_EQ(message([] { read_int64("", "fs"); }), "'' is not a valid 64-bit integer value for option fs");
    // 1e39 is a valid double but lies above float's largest value (about 3.4e38), so read_float
    // refuses it.
    EXPECT_EQ(message([] { read_float("1e39", "qscale"); }), "'1e39' is not a valid number value for option qscale");
}

TEST(ValueParsers, RoundedSecondsTakeHalvesToTheEvenSecond)
{
    // Exact halves go to the even second, so 2.5 s gives 2 and 3.5 s gives 4, with the same rule
    // for negatives; anything above a half rounds up (2500001 gives 3) and below a half rounds
    // down; -1 microsecond gives 0.
    const std::pair<int64_t, int64_t> cases[] = {{2500000, 2},   {3500000, 4},   {2500001, 3}, {2499999, 2},
                                                 {-2500000, -2}, {-3500000, -4}, {-1, 0},      {0, 0}};
    for (const auto& [microseconds, seconds] : cases) EXPECT_EQ(rounded_seconds(microseconds), seconds) << microseconds;
    // INT64_MAX microseconds is 9223372036854.775807 s, which rounds up by one; INT64_MIN likewise
    // rounds down by one, and neither may overflow.
    EXPECT_EQ(rounded_seconds(INT64_MAX), INT64_MAX / 1000000 + 1);
    EXPECT_EQ(rounded_seconds(INT64_MIN), INT64_MIN / 1000000 - 1);
}

TEST(ValueParsers, PadColourUsesTheFixedPointWeights)
{
    // A packed int becomes {Y, U, V}: 0 gives {0,128,128} and 0xFFFFFF gives {255,128,128}, and -1
    // gives the same as 0xFFFFFF; the low byte alone (255) gives Y 76, while the high byte alone
    // (0xFF0000) gives Y 29.
    const std::pair<int, std::array<int, 3>> cases[] = {
        {0, {0, 128, 128}},         {255, {76, 85, 255}},       {16777215, {255, 128, 128}},
        {-1, {255, 128, 128}},      {0x00FF00, {150, 43, 21}},  {0xFF0000, {29, 255, 107}},
    };
    for (const auto& [rgb, yuv] : cases) EXPECT_EQ(pad_color_of_rgb(rgb), yuv) << rgb;
}

// numbers builds "1,2,...,count" with the given separator; 3 gives "1,2,3" and 0 gives "".
std::string numbers(int count, const char* separator = ",")
{
    std::string text;
    // The separator goes before every number except the first.
    for (int i = 1; i <= count; ++i) text.append(i > 1 ? separator : "").append(std::to_string(i));
    return text;
}

// gtest builds a new fixture for each test, so each test starts from PreparedEngine's fresh
// engine.
class ValueParserTest : public test::PreparedEngine {};

TEST_F(ValueParserTest, MatrixTakesSixtyFourCoefficients)
{
    // Sixty-four values fill the matrix in order, so coefficient i holds i+1.
    engine.parse_option("intra_matrix", numbers(64));
    ASSERT_EQ(engine.options().intra_matrix.size(), 64u);
    EXPECT_EQ(engine.options().intra_matrix[0], 1);
    EXPECT_EQ(engine.options().intra_matrix[63], 64);

    engine.parse_option("inter_matrix", numbers(65));
    ASSERT_EQ(engine.options().inter_matrix.size(), 64u);
    EXPECT_EQ(engine.options().inter_matrix[63], 64) << "the 65th value is ignored";

    const std::string ten = numbers(10);
    // Ten values are too few; the error reports position 9 for them, and position 0 for an empty
    // text.
    EXPECT_EQ(option_error("intra_matrix", ten), "Syntax error in matrix \"" + ten + "\" at coeff 9");
    EXPECT_EQ(engine.options().intra_matrix[63], 64) << "a rejected matrix keeps the earlier one";
    EXPECT_EQ(option_error("intra_matrix", ""), "Syntax error in matrix \"\" at coeff 0");
}

TEST_F(ValueParserTest, MatrixCoefficientsAreKeptInSixteenBits)
{
    // The fields are " 65537", "-1", "x", a 23-digit number and "8", followed by 120 commas, which
    // give more than enough empty fields to reach 64 coefficients.
    std::string text = " 65537, -1,x,99999999999999999999999" + std::string(",8") + std::string(60 * 2, ',');
    engine.parse_option("intra_matrix", text);
    EXPECT_EQ(engine.options().intra_matrix[0], 1);
    // 65537 keeps only its low 16 bits, 1, and -1 wraps to 65535.
    EXPECT_EQ(engine.options().intra_matrix[1], 65535);
    EXPECT_EQ(engine.options().intra_matrix[2], 0) << "no digits give 0";
    // Index 4 is the "8"; the 23-digit field at index 3 is not checked.
    EXPECT_EQ(engine.options().intra_matrix[4], 8);
}

TEST_F(ValueParserTest, FrameSizeIsReadAndMustBeEven)
{
    engine.parse_option("s", "720x576");
    EXPECT_EQ(engine.options().frame_width, 720);
    EXPECT_EQ(engine.options().frame_height, 576);
    engine.parse_option("s", "");
    EXPECT_EQ(engine.options().frame_width, 720) << "an empty size changes nothing";
    // Named sizes are accepted; "vga" gives a width of 640.
    engine.parse_option("s", "vga");
    EXPECT_EQ(engine.options().frame_width, 640);

    // Zero, negative, missing or non-ASCII parts are all refused, and each refusal keeps the
    // previous size.
    for (const char* bad : {"nonsense", "0x0", "-720x576", "x576", "\xC3\xA9x1", "720x"}) {
        EXPECT_EQ(option_error("s", bad), "Incorrect frame size") << bad;
        EXPECT_EQ(engine.options().frame_width, 640) << bad;
    }
    // An odd width and an odd height are each refused with this message rather than "Incorrect
    // frame size".
    EXPECT_EQ(option_error("s", "721x576"), "Frame size must be a multiple of 2");
    EXPECT_EQ(option_error("s", "720x575"), "Frame size must be a multiple of 2");
}

TEST_F(ValueParserTest, FrameRateIsReadByTheLibrary)
{
    // The rate is kept as the given fraction, not turned into a double.
    engine.parse_option("r", "30000/1001");
    EXPECT_EQ(engine.options().frame_rate.num, 30000);
    EXPECT_EQ(engine.options().frame_rate.den, 1001);
    // The named rate "pal" is 25 per second.
    engine.parse_option("r", "pal");
    EXPECT_EQ(av_q2d(engine.options().frame_rate), 25.0);
    engine.parse_option("r", "");
    EXPECT_EQ(av_q2d(engine.options().frame_rate), 25.0);
    // Besides non-numbers, 0/0, a negative rate and a zero denominator are refused.
    for (const char* bad : {"abc", "0/0", "-25", "25/0", "\xFF"}) {
        EXPECT_EQ(option_error("r", bad), "Incorrect frame rate") << bad;
        EXPECT_EQ(av_q2d(engine.options().frame_rate), 25.0) << bad;
    }
}

TEST_F(ValueParserTest, AspectForms)
{
    // "W:H" is stored as the float W/H, so 16:9 gives 1.7777778; a plain number is taken as the
    // ratio itself, and a leading blank is allowed.
    const std::pair<const char*, float> good[] = {{"16:9", 1.7777778f}, {"4:3", 1.3333334f}, {"1.85", 1.85f},
                                                  {" 16:9", 1.7777778f}, {"2", 2.0f}};
    for (const auto& [text, ratio] : good) {
        engine.parse_option("aspect", text);
        EXPECT_FLOAT_EQ(engine.options().frame_aspect_ratio, ratio) << text;
    }
    // Refused: a zero denominator or a zero ratio, a missing or non-numeric side, a comma, a
    // negative side, values too small or too large, and nan.
    for (const char* bad : {"4:0", "abc", "0", ":", "16:x", "x:9", "1,85", "4:-3", "1e-50", "1e300", "nan", "\xC3\xA9"}) {
        EXPECT_EQ(option_error("aspect", bad), "Incorrect aspect ratio specification.") << bad;
        // After each refusal the last good ratio, 2 from the "2" case, is still in force.
        EXPECT_FLOAT_EQ(engine.options().frame_aspect_ratio, 2.0f) << bad;
    }
    // Calling set_aspect directly with an empty text raises no error and keeps the ratio.
    engine.options().set_aspect("");
    EXPECT_FLOAT_EQ(engine.options().frame_aspect_ratio, 2.0f);
}

// These texts are the parser's exact range errors, shared by the crop tests.
const char* const vertical_range =
    "Vertical crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.";
const char* const horizontal_range =
    "Horizontal crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.";

TEST_F(ValueParserTest, CropIsTakenFromTheSizeInForce)
{
    // Before any size is set the frame has no rows or columns, so even a crop of 0 is out of
    // range.
    EXPECT_EQ(option_error("cropleft", "0"), horizontal_range) << "no size known yet";
    EXPECT_EQ(option_error("croptop", "0"), vertical_range);

    engine.parse_option("s", "720x576");
    // A crop shrinks the stored frame at once: 576 - 16 = 560 rows.
    engine.parse_option("croptop", "16");
    EXPECT_EQ(engine.options().crop_top, 16);
    EXPECT_EQ(engine.options().frame_height, 560);
    EXPECT_EQ(option_error("croptop", "576"), vertical_range);
    // A bottom crop of 560 would leave none of the 560 rows that remain after the top crop.
    EXPECT_EQ(option_error("cropbottom", "560"), vertical_range) << "tested against the size after the top crop";
    EXPECT_EQ(option_error("croptop", "15"), "Top crop size must be a multiple of 2");
    // A negative crop is skipped without an error, so both the crop and the height stay as they
    // were.
    engine.parse_option("croptop", "-1");
    EXPECT_EQ(engine.options().crop_top, 16);
    EXPECT_EQ(engine.options().frame_height, 560);

    // A left crop of 8 leaves 712 columns and a right crop of 710 leaves 2; that is accepted, so a
    // crop may leave a frame 2 columns wide.
    engine.options().set_crop_left(8);
    engine.options().set_crop_right(712 - 2);
    EXPECT_EQ(engine.options().frame_width, 2);
    EXPECT_EQ(engine.options().crop_right, 710);
    // With only 2 columns left, a right crop of 2 is refused.
    EXPECT_EQ(option_error("cropright", "2"), horizontal_range);
}

TEST_F(ValueParserTest, OddBandsNameTheirSide)
{
    // With a 720x576 frame every band of 3 is in range, so only the parity check can fail.
    engine.parse_option("s", "720x576");
    const std::pair<const char*, const char*> cases[] = {
        {"croptop", "Top crop size must be a multiple of 2"},    {"cropbottom", "Bottom crop size must be a multiple of 2"},
        {"cropleft", "Left crop size must be a multiple of 2"},  {"cropright", "Right crop size must be a multiple of 2"},
        {"padtop", "Top pad size must be a multiple of 2"},      {"padbottom", "Bottom pad size must be a multiple of 2"},
        {"padleft", "Left pad size must be a multiple of 2"},    {"padright", "Right pad size must be a multiple of 2"},
    };
    for (const auto& [option, message] : cases) {
        EXPECT_EQ(option_error(option, "3"), message);
        // option_error returns an empty string when the option raises no error.
        EXPECT_EQ(option_error(option, "-3"), "") << option << ": negative values change nothing";
    }
    // Odd bands are refused and negative ones are skipped, so the frame keeps its size.
    EXPECT_EQ(engine.options().frame_width, 720);
    EXPECT_EQ(engine.options().frame_height, 576);
}

TEST_F(ValueParserTest, PadsAreStoredWithoutASize)
{
    // Pads need no frame size: they are stored while the width is still 0, a pad of 0 is kept,
    // 2000000000 is checked against nothing, and -2 leaves the earlier 8.
    engine.parse_option("padtop", "16");
    engine.parse_option("padbottom", "0");
    engine.options().set_pad_left(2000000000);
    engine.options().set_pad_right(8);
    engine.options().set_pad_right(-2);
    EXPECT_EQ(engine.options().pad_top, 16);
    EXPECT_EQ(engine.options().pad_bottom, 0);
    EXPECT_EQ(engine.options().pad_left, 2000000000);
    EXPECT_EQ(engine.options().pad_right, 8);
    EXPECT_EQ(engine.options().frame_width, 0);
}

TEST_F(ValueParserTest, QualityScaleBounds)
{
    // 255 is the top of the accepted range, and fractions below it are kept.
    engine.parse_option("qscale", "255");
    EXPECT_FLOAT_EQ(engine.options().video_qscale, 255);
    engine.parse_option("qscale", "0.5");
    EXPECT_FLOAT_EQ(engine.options().video_qscale, 0.5f);
    // 0 and -1 fail the lower bound, 255.5 and 1e30 fail the upper one; every refusal leaves 0.5.
    for (const char* bad : {"0", "255.5", "-1", "1e30"}) {
        EXPECT_EQ(option_error("qscale", bad), "qscale must be > 0.0 and <= 255") << bad;
        EXPECT_FLOAT_EQ(engine.options().video_qscale, 0.5f);
    }
}

TEST_F(ValueParserTest, TimeOptionsReadDurationsAndDates)
{
    // Durations are stored in microseconds, so 1 min 30 s is 90,000,000, while the progress report
    // holds the total in milliseconds, 90,000.
    engine.parse_option("t", "00:01:30");
    EXPECT_EQ(engine.options().recording_time, 90000000);
    EXPECT_EQ(engine.progress_report().total_duration_ms(), 90000);
    engine.parse_option("t", "0");
    engine.parse_option("t", "-5");
    EXPECT_EQ(engine.options().recording_time, 90000000) << "a recording time of 0 or less is ignored";

    // Unlike the recording time, the start time may be negative, so -5 s is kept as -5,000,000.
    engine.parse_option("ss", "-5");
    EXPECT_EQ(engine.options().start_time, -5000000);
    engine.parse_option("itsoffset", "1.5");
    EXPECT_EQ(engine.options().input_ts_offset, 1500000);
    // Dates are stored as whole seconds since 1970, so 10.5 s becomes 10, and 2000-01-01 gives
    // 946684800.
    engine.parse_option("timestamp", "1970-01-01 00:00:10.5Z");
    EXPECT_EQ(engine.options().rec_timestamp, 10);
    engine.parse_option("timestamp", "2000-01-01T00:00:00Z");
    EXPECT_EQ(engine.options().rec_timestamp, 946684800);

    // The errors name the option and echo the text, and the two checks after them show the earlier
    // values are kept.
    EXPECT_EQ(option_error("t", "bad"), "Invalid duration specification for t: bad");
    EXPECT_EQ(option_error("ss", ""), "Invalid duration specification for ss: ");
    EXPECT_EQ(option_error("timestamp", "garbage"), "Invalid date specification for timestamp: garbage");
    EXPECT_EQ(engine.options().recording_time, 90000000);
    EXPECT_EQ(engine.options().rec_timestamp, 946684800);
}

TEST_F(ValueParserTest, LongRecordingTimeKeepsTheLengthCounterInRange)
{
    // 9,999,999,999 s is 9,999,999,999,000,000 µs, which fits in int64; in milliseconds it is
    // above INT_MAX, so the progress total is held at INT_MAX.
    engine.parse_option("t", "9999999999");
    EXPECT_EQ(engine.options().recording_time, 9999999999000000);
    EXPECT_EQ(engine.progress_report().total_duration_ms(), INT_MAX);
}

} // namespace

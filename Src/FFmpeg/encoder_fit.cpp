/*
 * Fits a stream to what an encoder accepts. fit_channel_layout ranks the encoder's zero-terminated
 * layout list with distance, which compares the speaker masks that speaker_mask gives.
 * closest_sample_rate scans the zero-terminated rate list. mpeg_video_buffer picks an entry from a
 * fixed level table. The three functions share no state and can be called in any order.
 */
#include "FFmpeg/encoder_fit.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iterator>
#include <tuple>

namespace quillon {
namespace {

// The speaker positions of a layout; a layout of unknown order counts as the
// usual one for its number of channels.
uint64_t speaker_mask(const AVChannelLayout& layout)
{
    // Only a native-order layout carries its own mask; any other order falls back to the default
    // layout for its channel count, or to 0 when even that is not native.
    if (layout.order == AV_CHANNEL_ORDER_NATIVE) return layout.u.mask;
    AVChannelLayout usual{};
    lib::av_channel_layout_default(&usual, layout.nb_channels);
    const uint64_t mask = usual.order == AV_CHANNEL_ORDER_NATIVE ? usual.u.mask : 0;
    lib::av_channel_layout_uninit(&usual);
    return mask;
}

// Smaller is closer: wider than wanted, speakers lost, speakers added, width.
auto distance(const AVChannelLayout& candidate, const AVChannelLayout& wanted)
{
    const uint64_t have = speaker_mask(candidate), want = speaker_mask(wanted);
    // Tuples compare key by key, so a layout no wider than wanted always beats a wider one. With
    // 5.1 wanted, stereo scores (false, 4, 0, 2) and 7.1 scores (true, 0, 2, 8), so stereo wins.
    return std::make_tuple(candidate.nb_channels > wanted.nb_channels, std::popcount(want & ~have),
                           std::popcount(have & ~want), candidate.nb_channels);
}

} // namespace

bool fit_channel_layout(const AVCodec* codec, AVChannelLayout& layout)
{
    if (!codec || !codec->ch_layouts || codec->ch_layouts[0].nb_channels == 0) return false;
    const AVChannelLayout* best = &codec->ch_layouts[0];
    for (const AVChannelLayout* c = codec->ch_layouts; c->nb_channels != 0; ++c) {
        // An exact match anywhere in the list returns false and leaves layout untouched, even when
        // a best was already picked; the strict < keeps the earlier entry on a tie.
        if (lib::av_channel_layout_compare(c, &layout) == 0) return false;
        if (distance(*c, layout) < distance(*best, layout)) best = c;
    }
    // Uninit first so that whatever the old layout held is released before the copy overwrites it.
    lib::av_channel_layout_uninit(&layout);
    lib::av_channel_layout_copy(&layout, best);
    return true;
}

int closest_sample_rate(const AVCodec* codec, int rate)
{
    if (!codec || !codec->supported_samplerates || codec->supported_samplerates[0] == 0) return rate;
    int best = codec->supported_samplerates[0];
    for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
        if (*r == rate) return rate;
        const int nearer = std::abs(*r - rate) - std::abs(best - rate);
        // Ties go to the higher rate: for 46050 with 44100 and 48000 listed, both are 1950 away,
        // so 48000 is returned; for 46000 it is 44100 (1900 against 2000).
        if (nearer < 0 || (nearer == 0 && *r > best)) best = *r;
    }
    return best;
}

VideoBufferModel mpeg_video_buffer(AVCodecID codec, int width, int height, int64_t bit_rate, bool fixed_quality)
{
    struct Level {
        int width, height;
        int64_t max_rate;
        int buffer_bits;
    };
    constexpr Level constrained_mpeg1{768, 576, 1856000, 327680};
    constexpr Level mpeg2_levels[] = {
        {720, 576, 15000000, 1835008},   // Main Level
        {1440, 1152, 60000000, 7340032}, // High-1440 Level
        {1920, 1152, 80000000, 9781248}, // High Level
    };
    const auto holds = [&](const Level& level) {
        return width <= level.width && height <= level.height && bit_rate <= level.max_rate;
    };
    // A fixed-quality MPEG-1 stream skips the constrained parameters and is sized by the MPEG-2
    // levels.
    if (codec == AV_CODEC_ID_MPEG1VIDEO && !fixed_quality && holds(constrained_mpeg1))
        return {constrained_mpeg1.buffer_bits, constrained_mpeg1.max_rate};
    for (const Level& level : mpeg2_levels)
        if (holds(level)) return {level.buffer_bits, level.max_rate};
    // Nothing holds the stream, so it gets the last level's buffer with the peak rate raised to
    // bit_rate. A 1280x720 stream at 20 Mbit/s does not reach here: it fails Main Level on width
    // and gets High-1440's 7340032 bits and 60000000.
    const Level& top = std::end(mpeg2_levels)[-1];
    return {top.buffer_bits, std::max(top.max_rate, bit_rate)};
}

} // namespace quillon

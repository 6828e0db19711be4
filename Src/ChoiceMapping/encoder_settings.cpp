#include "ChoiceMapping/encoder_settings.h"

namespace quillon {
namespace {

constexpr std::string_view effort_names[] = {"Fast", "Balanced", "Best"};

// Per effort: macroblock decision by rate and distortion, trellis
// quantisation, the comparison functions of the motion search (2: sum of
// Hadamard-transformed differences), and MPEG-2's second table of intra codes.
// Best also evens the quantiser between pictures (qcomp 0.7 instead of 0.5):
// the same PSNR at equal rate, but the worst picture of noisy camera footage
// no longer starves (its SSIM 0.946 -> 0.969 on a DVD at 2000 kbit/s).
struct EffortSettings {
    std::string_view any_codec;
    std::string_view mpeg2_only;
};
constexpr EffortSettings effort_settings[] = {
    {"", ""},
    {"mbd=2\ntrellis=1\n", "intra_vlc=1\n"},
    {"mbd=2\ntrellis=1\ncmp=2\nsubcmp=2\nqcomp=0.7\n", "intra_vlc=1\n"},
};

// From this MPEG-2 rate up, the finest quantiser (1 instead of 2) is let
// in: without it, B-pictures leave a 5000 kbit/s DVD of camera footage at
// 3600 kbit/s. On MPEG-1 at VCD rates it costs 1.6 dB.
constexpr int fine_quantiser_rate = 4000000;

// From this MPEG-2 rate up to the finest quantiser's, the floor goes down to
// 1.27 (lambda 150): easy footage otherwise stops at the library's floor of 2
// below its rate (the film trailer's DVD at 2100 kbit/s when 3000 is asked,
// 2087 of 2400); with it the film spends 2964 and 2387 kbit/s (+1.1 and
// +0.4 dB), and the camera, which never reaches the floor, loses 0.1 dB.
// The finest quantiser's floor of 1 would cost the camera 0.3 dB at 2400.
constexpr int lower_floor_rate = 2400000;

// Below this MPEG-2 rate, the rate control moves each picture type's
// quantiser by at most one step per picture (the library's three). Its first
// guesses are poor: on noisy camera footage the first P-pictures came out at
// the floor, several times their share, and the rest of the first seconds
// starved. The camera's DVD gains 1.2 dB at 1200 kbit/s, 0.3 at 1600 with
// Best and 0.5 with Fast, nothing at 2000 and 2400 with Balanced; the film
// 0.1 to 0.3 dB. At 2700 kbit/s it costs the camera 0.1 dB, at 3000 0.2.
// Best stops at the lower floor's rate: at 2400 kbit/s its quantiser search
// leaves the film short of the rate either way, and shorter still with this
// (2025 against 2092 kbit/s, 0.14 dB less), for no gain on the camera.
constexpr int gentle_quantiser_rate = 2500000;

// MPEG-2 below the finest quantiser's rate codes every intra coefficient at
// the same step, where the default matrix quantises high frequencies up to
// five times coarser (for the eye): noisy camera footage at DVD 2000 kbit/s
// gains 1.0 dB at Fast and 0.4 dB at Balanced and Best read at equal rate,
// the film trailer is unchanged; at 3000 kbit/s it still gains 0.07 dB, at
// 5000 it would cost 0.1 dB. On MPEG-1 at VCD's rate it gains 0.1 dB but
// lowers the camera's worst picture, so VCD keeps the default.
// Best also codes I-pictures at 0.6 of the P-pictures' quantiser (the
// library's 0.8): +0.16 dB on the camera, -0.06 on the film; at Balanced it
// costs the film 0.03 to 0.07 dB, and at 5000 kbit/s Balanced 0.6 dB.
// And Best chooses each macroblock's quantiser by rate and distortion, which
// with the rest here brings it from +0.24 to +0.32 dB over Balanced on the
// camera at DVD 2000 kbit/s (read at equal rate). Alone, that leaves easy
// footage below its rate (the film trailer at 1846 of 2000 kbit/s, its
// quantisers at the floor), so Best has the lower floor at every rate here:
// the film spends its rate and keeps its quality. From 2400 kbit/s that
// choice stopped at the macroblocks' own floor of 2 (the film at 2092 of
// 2400 and of 3000 kbit/s), so there it gets the pictures' floor too: the
// film spends 2413 and 2895 kbit/s (+0.6 and +1.4 dB), the camera loses
// 0.15 and 0.11 dB. Below 2400 the film spends its rate without it, and it
// would cost the camera 0.16 dB at 1600. The choice per macroblock
// doubles the time per picture, so these rates get two B-pictures instead
// of three (0.03 dB less on the camera, a third less time).
std::string low_rate_mpeg2_lines(const EncoderTarget& target)
{
    std::string lines = "intra_matrix=16";
    for (int i = 1; i < 64; ++i) lines += ",16";
    lines += "\n";
    if (target.Level == Effort::best) lines += "i_qfactor=-0.6\nmpv_flags=+qp_rd\n";
    if (target.Level == Effort::best || target.BitRate >= lower_floor_rate) lines += "qmin=1\nlmin=150\n";
    if (target.Level == Effort::best && target.BitRate >= lower_floor_rate) lines += "mblmin=150\n";
    const int gentle_below = target.Level == Effort::best ? lower_floor_rate : gentle_quantiser_rate;
    if (target.BitRate < gentle_below) lines += "qdiff=1\n";
    return lines;
}

// Lines that depend on the rate: keeping the average on the chosen one, the
// quantiser's finest step and how fast it moves, and the quantisers of intra
// blocks.
std::string rate_lines(const EncoderTarget& target)
{
    if (target.BitRate <= 0) return {};
    if (!target.Mpeg1 && target.BitRate >= fine_quantiser_rate) return "qmin=1\nlmin=118\n";
    // Below that, files drift above their rate at the library's tolerance of
    // 4 Mbit (MPEG-1 +3.2 % over 30 s at Best; 8 s of noisy camera footage
    // at DVD 2000 kbit/s +7 %); one second of the rate keeps them within 1 %
    // and 3 %, for the same quality at the same rate.
    const std::string tolerance = "bt=" + std::to_string(target.BitRate) + "\n";
    return target.Mpeg1 ? tolerance : tolerance + low_rate_mpeg2_lines(target);
}

} // namespace

std::span<const std::string_view> Efforts() { return effort_names; }

// Two B-pictures placed by the quick look pay on every footage measured; on
// MPEG-2, Best places them by trial encodes at half size, up to three where
// the rate is high or unknown (below, its quantiser search takes their time).
PictureStructure PictureStructureFor(const EncoderTarget& target)
{
    if (target.Level != Effort::best || target.Mpeg1) return {2, 1};
    const bool low_rate = target.BitRate > 0 && target.BitRate < fine_quantiser_rate;
    return {low_rate ? 2 : 3, 2};
}

std::string EncoderOptionLines(const EncoderTarget& target)
{
    const PictureStructure structure = PictureStructureFor(target);
    std::string lines = "bf=" + std::to_string(structure.BFrames) + "\n";
    if (structure.BFrames > 0) lines += "b_strategy=" + std::to_string(structure.BStrategy) + "\n";
    if (structure.BStrategy == 2) lines += "brd_scale=2\n";
    const int level = int(target.Level);
    const EffortSettings& settings = effort_settings[level >= 0 && level < 3 ? level : 1];
    lines += settings.any_codec;
    if (!target.Mpeg1) lines += settings.mpeg2_only;
    return lines + rate_lines(target);
}

} // namespace quillon

/*
 * Chooses the slider's step by growing a power of ten until the duration fits in 32767 units, then
 * derives ticks and key steps from those units.
 */
#include "options/preview_scale.h"

#include <algorithm>

namespace quillon::app {

PreviewScale PreviewScaleFor(int64_t duration_us, int slider_width)
{
    constexpr int64_t most_units = 32767;
    PreviewScale scale;
    int64_t units = 0;
    scale.Step = 1;
    // A 60 s file (60'000'000 µs) stops at step 10'000 with 6000 units; ticks every 6000 / 23 =
    // 260 units on a 250-px slider, single step 100, page step 500.
    do {
        scale.Step *= 10;
        units = duration_us / scale.Step;
    } while (units > most_units);
    scale.Units = int(std::max<int64_t>(units, 0));
    scale.TickInterval = scale.Units / std::max(1, (slider_width - 12) / 10);
    scale.SingleStep = scale.Units > 10000 ? 1000 : scale.Units > 1000 ? 100 : scale.Units > 100 ? 10 : 1;
    scale.PageStep = 5 * scale.SingleStep;
    return scale;
}

QString FormatSeconds(int64_t microseconds)
{
    // Milliseconds are zero-padded to three digits: 5'007'000 µs gives "5.007".
    return QStringLiteral("%1.%2")
        .arg(microseconds / 1000000)
        .arg((microseconds / 1000) % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace quillon::app

// The preview slider's scale: how much of the file one slider unit stands
// for, and the slider's range, steps and ticks for a file's duration.
#pragma once

#include <QString>
#include <cstdint>

namespace quillon::app {

struct PreviewScale {
    int64_t Step = 10;    // microseconds per slider unit: a power of ten, at least 10
    int Units = 0;        // slider maximum
    int TickInterval = 0; // slider units between ticks
    int SingleStep = 1;   // arrow keys
    int PageStep = 5;     // page keys
};

// The smallest power of ten (at least 10) that keeps the slider within
// 32767 units; ten ticks per ten pixels of groove. No duration (or a
// negative one) gives a slider of one position.
PreviewScale PreviewScaleFor(int64_t duration_us, int slider_width);

// "12.345": whole seconds, a point and three digits of milliseconds.
QString FormatSeconds(int64_t microseconds);

} // namespace quillon::app

/*
 * Reads a stream's display-matrix side data and turns the library's counterclockwise angle into a
 * clockwise quarter turn, rounding to whole degrees first.
 */
#include "Formatting/display_rotation.h"

#include <cmath>

namespace quillon {

int display_rotation(const AVStream* stream)
{
    size_t size = 0;
    const uint8_t* data = lib::av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // Nine 32-bit entries make the full 3×3 matrix, so any shorter side data counts as no matrix.
    if (!data || size < 9 * sizeof(int32_t)) return 0;
    // The library gives the counterclockwise angle of the matrix.
    const double angle = -lib::av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
    if (!std::isfinite(angle)) return 0;
    // Folds negative angles into 0 to 359: an angle of -90 gives ((-90 % 360) + 360) % 360 = 270.
    const long turn = ((std::lround(angle) % 360) + 360) % 360;
    return turn % 90 == 0 ? static_cast<int>(turn) : 0;
}

} // namespace quillon

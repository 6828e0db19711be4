/*
 * Scores a picture's luma against a reference: the mean squared error over every sample, and SSIM
 * averaged over 8x8 windows stepped by 4 both ways. Each plane is read through its own stride, so
 * row padding is skipped.
 */
#include "picture_scores.h"

#include <cmath>

namespace quillon::bench {

double mean_squared_error(LumaPlane a, LumaPlane b, int width, int height)
{
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int d = a.pixels[y * a.stride + x] - b.pixels[y * b.stride + x];
            sum += d * d;
        }
    // The error is averaged per sample, so a 352x288 picture divides the sum by 101376.
    return sum / (double(width) * height);
}

namespace {

// The usual SSIM of one 8x8 window, with the constants for 8-bit samples.
double window_similarity(LumaPlane a, LumaPlane b, int x0, int y0)
{
    constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255), n = 64;
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x) {
            const double p = a.pixels[y * a.stride + x], q = b.pixels[y * b.stride + x];
            sa += p, sb += q, saa += p * p, sbb += q * q, sab += p * q;
        }
    const double ma = sa / n, mb = sb / n;
    const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
    return (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
}

} // namespace

double structural_similarity(LumaPlane a, LumaPlane b, int width, int height)
{
    double sum = 0;
    int windows = 0;
    // Windows start every 4 pixels while 8 still fit: a width of 20 gives starts 0, 4, 8 and 12.
    for (int y = 0; y + 8 <= height; y += 4)
        for (int x = 0; x + 8 <= width; x += 4, ++windows) sum += window_similarity(a, b, x, y);
    // A picture smaller than 8x8 has no window and counts as a perfect match.
    return windows ? sum / windows : 1.0;
}

// A zero error would divide by zero, so it maps to the fixed 100 dB.
double psnr_of_mse(double mse) { return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 100.0; }

} // namespace quillon::bench

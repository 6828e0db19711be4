// Luma scores of a decoded picture against its reference: the squared error
// (for PSNR-Y) and SSIM-Y over 8x8 windows placed every 4 pixels.
#pragma once

#include <cstdint>

namespace quillon::bench {

struct LumaPlane {
    const uint8_t* pixels;
    int stride;
};

double mean_squared_error(LumaPlane a, LumaPlane b, int width, int height);
double structural_similarity(LumaPlane a, LumaPlane b, int width, int height);
double psnr_of_mse(double mse); // dB for 8-bit samples; 100 for a perfect match

} // namespace quillon::bench

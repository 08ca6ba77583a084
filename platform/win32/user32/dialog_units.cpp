#include "dialog_units.h"

#include <cstdint>

namespace ntsim::user {
namespace {

// value * numerator / denominator, rounded half away from zero, as the platform scales.
int ScaleRounded(int value, int numerator, int denominator)
{
    int64_t product = int64_t(value) * numerator;
    int64_t half = denominator / 2;
    return int(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

int CeilDiv(int value, int divisor)
{
    return value <= 0 ? 0 : (value + divisor - 1) / divisor;
}

} // namespace

int DialogXToPixels(int x) { return ScaleRounded(x, kBaseUnitX, 4); }
int DialogYToPixels(int y) { return ScaleRounded(y, kBaseUnitY, 8); }
int PixelsToDialogX(int pixels) { return CeilDiv(pixels * 4, kBaseUnitX); }
int PixelsToDialogY(int pixels) { return CeilDiv(pixels * 8, kBaseUnitY); }

} // namespace ntsim::user

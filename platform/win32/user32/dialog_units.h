// Dialog units: a quarter of the dialog font's average character width across, an eighth of its
// height down. Every conversion between dialog units and pixels goes through here.
#pragma once

#include <QRect>

namespace ntsim::user {

// The base units of the 8-point dialog font at 96 DPI.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

int DialogXToPixels(int x);
int DialogYToPixels(int y);
// The least number of dialog units that covers `pixels`.
int PixelsToDialogX(int pixels);
int PixelsToDialogY(int pixels);

inline QRect DialogRectToPixels(int x, int y, int cx, int cy)
{
    return QRect(DialogXToPixels(x), DialogYToPixels(y), DialogXToPixels(cx), DialogYToPixels(cy));
}

} // namespace ntsim::user

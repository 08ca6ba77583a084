// Device contexts and painting.
#pragma once

#include "test_interface.h"

#include <windows.h>

#include <QImage>
#include <QSize>

#include <vector>

namespace ntsim::user {

// Sees what paintings draw (for the test interface).
class PaintObserver {
public:
    virtual ~PaintObserver() = default;
    virtual void IconDrawn(HDC dc, int x, int y, HICON icon) = 0;
    virtual void BackgroundErased() = 0;
    // What a painting made on an image of the client area (a minimised window's).
    virtual void Painted(const QImage &image) = 0;
};
// Installs the observer (null: none); returns the one installed before.
USER32_TEST_INTERFACE PaintObserver *SetPaintObserver(PaintObserver *observer);

// What WM_ICONERASEBKGND's default processing paints: the desktop behind a minimised window.
void EraseIconBackground(HDC dc);

} // namespace ntsim::user

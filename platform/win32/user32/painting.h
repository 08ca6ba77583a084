// Icons and device contexts.
#pragma once

#include <windows.h>

#include <QImage>
#include <QSize>

#include <vector>

namespace ntsim::user {

// An icon's images, the large (SM_CXICON) one first.
std::vector<QImage> IconImages(HICON icon);
QImage IconImage(HICON icon, QSize size);

// What WM_ICONERASEBKGND's default processing paints: the desktop behind a minimised window.
void EraseIconBackground(HDC dc);

} // namespace ntsim::user

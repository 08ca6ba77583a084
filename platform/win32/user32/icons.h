// Icons: the images an icon handle stands for.
#pragma once

#include <windows.h>

#include <QImage>
#include <QSize>

#include <vector>

namespace ntsim::user {

// An icon's images, the large (SM_CXICON) one first.
std::vector<QImage> IconImages(HICON icon);
QImage IconImage(HICON icon, QSize size);

} // namespace ntsim::user

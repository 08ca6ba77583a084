// The system's own icons (IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK,
// IDI_APPLICATION), drawn in the classic colours at the sizes icons come in.
#pragma once

#include <QImage>

#include <cstdint>

namespace ntsim::user {

// The picture of system icon `id` at `side` pixels, or a null image for an id that is none.
QImage SystemIconImage(uint16_t id, int side);

} // namespace ntsim::user

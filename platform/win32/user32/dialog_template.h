// Dialog templates in the platform's two formats, read alike: the ordinary one (DLGTEMPLATE
// followed by DLGITEMTEMPLATEs) and the extended one (DLGTEMPLATEEX, DLGITEMTEMPLATEEX), with
// the font given by DS_SETFONT.
#pragma once

#include "test_interface.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ntsim::user {

// A class, text or icon given either by number or by name.
struct NameOrOrdinal {
    bool isOrdinal = false;
    uint16_t ordinal = 0;
    std::u16string name;
};

struct DialogItem {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t id = 0;
    NameOrOrdinal windowClass;
    NameOrOrdinal text;
};

struct DialogTemplate {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::u16string caption;
    uint16_t pointSize = 0;
    std::u16string fontFace;
    std::vector<DialogItem> items;
};

// The predefined window classes that templates name by number.
enum : uint16_t { kButtonClass = 0x0080, kEditClass = 0x0081, kStaticClass = 0x0082 };

USER32_TEST_INTERFACE std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> bytes,
                                                                    std::string &error);

} // namespace ntsim::user

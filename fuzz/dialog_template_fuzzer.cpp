// The dialog template reader on any bytes, in either format: the answer is a template, or an
// error that says what is wrong in one line; never both, never neither, never a crash. What it
// accepts lies within the bytes it was given.
#include "byte_stream.h"

#include "dialog_template.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string error;
    std::optional<ntsim::user::DialogTemplate> dialog =
        ntsim::user::ParseDialogTemplate(std::span<const uint8_t>(data, size), error);
    if (!dialog) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(error.empty());
    // Every item takes at least its fixed part (18 bytes, 24 in the extended format).
    FUZZ_CHECK(dialog->items.size() * 18 <= size);
    size_t text = dialog->caption.size() + dialog->fontFace.size();
    for (const ntsim::user::DialogItem &item : dialog->items)
        text += item.text.name.size() + item.windowClass.name.size();
    FUZZ_CHECK(text * 2 <= size);
    return 0;
}

// What `ntsim ui` runs once its words are parsed: in ntsim-ui alone, which links Qt for the JSON
// of its talk with programs, so that ntsim itself links none of Qt.
#include "ui_cli.h"

#include "line_syntax.h"

#include <chrono>
#include <cstdio>

namespace ntsim::tool {

std::optional<int> UiCommandLine::Run()
{
    if (!ui_->parsed())
        return std::nullopt;
    if (!timeout_.empty()) {
        constexpr uint64_t kDay = 86'400'000'000'000;
        auto timeout = ParseSpan(timeout_);
        if (!timeout || *timeout > kDay) {
            fprintf(stderr, "ntsim: --timeout %s: a duration is 2s, 500ms or a number of seconds\n", timeout_.c_str());
            return kUsage;
        }
        settings_.timeout = std::chrono::round<std::chrono::milliseconds>(std::chrono::nanoseconds(*timeout));
    }
    if (list_->parsed())
        return RunUiList(settings_);
    if (tree_->parsed())
        return RunUiTree(settings_);
    if (click_->parsed())
        return RunUiClick(settings_, control_, at_);
    if (key_->parsed())
        return RunUiKey(settings_, keys_);
    if (text_->parsed())
        return RunUiText(settings_, control_);
    if (state_->parsed())
        return RunUiState(settings_, control_);
    if (shot_->parsed())
        return RunUiShot(settings_, file_, control_);
    if (wait_command_->parsed())
        return RunUiWait(settings_, wait_);
    return RunUiClose(settings_);
}

} // namespace ntsim::tool

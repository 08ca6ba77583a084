/*
 * Registers `ui` and its commands on the CLI11 parser, with the options they share added by one
 * helper. The options are bound to this object's members, which the parse fills in later, so the
 * object must stay where it is until the parse is over. Several commands write to the same
 * members, such as control_ and timeout_; that works because one command is chosen per call.
 */
#include "ui_cli.h"

namespace ntsim::tool {

// Adds a command under ui_, which must be set by then, with the options for socket, program and
// window. `prints` marks the commands whose output can also be JSON.
CLI::App *UiCommandLine::Command(const char *name, const char *description, bool prints)
{
    CLI::App *command = ui_->add_subcommand(name, description);
    command->add_option("--socket", settings_.socketOption,
                        "the host's socket (default: NTSIM_HOST, else the default socket)");
    command->add_option("--program", settings_.program,
                        "the program, by process id or name (default: the only one with windows)");
    command->add_option("--window", settings_.window,
                        "the window, by title or handle (default: the one that takes input: the open modal box "
                        "or dialog, else the main window)");
    if (prints)
        command->add_flag("--json", settings_.json, "one line of JSON, for scripts");
    // `wait` registers a --timeout of its own with another meaning and default; CLI11 throws when
    // one command gets the same option name twice.
    if (std::string(name) != "wait")
        command->add_option("--timeout", timeout_,
                            "how long the program may take to answer: 10s, 500ms, 1.5 (seconds); default 10s");
    return command;
}

UiCommandLine::UiCommandLine(CLI::App &app)
{
    // The parser owns the commands it returns; the pointers kept here only refer to them.
    ui_ = app.add_subcommand("ui", "See and drive the windows of programs on a host, as a person would: list, tree, "
                                   "click, key, text, state, shot, wait, close.");
    // At least one and at most one: a bare `ntsim ui` is a usage error.
    ui_->require_subcommand(1, 1);
    ui_->footer("Exit status 0: done (a wait: its state holds); 1: the program could not do it (no such window or "
                "control, input that the window refused, a wait that timed out, a program that ended before it "
                "answered); 2: a usage error; 3: a setting names nothing usable (no host on the socket, no such "
                "program, a file that cannot be written).");

    list_ = Command("list", "The programs on the host that have windows, and their top-level windows (message boxes "
                            "with their text and buttons).",
                    true);
    tree_ = Command("tree", "The window's controls in tab order: ID, kind, text, state, and the place in dialog units "
                            "and in pixels.",
                    true);
    click_ = Command("click", "Click a control (by ID or text) as the mouse would, at its centre or --at X,Y.", false);
    click_->add_option("control", control_, "the control's ID or text")->required();
    // Taken as plain text; RunUiClick splits it into numbers and refuses other forms.
    click_->add_option("--at", at_, "the point in the control, X,Y in pixels from its top left corner");
    key_ = Command("key", "Type keys into the window: \"Tab Tab Space\", \"Alt+Space\", \"Shift+Tab\", \"Enter\", "
                          "\"Escape\".",
                   false);
    // One string, so a sequence of keys has to be quoted into a single argument.
    key_->add_option("keys", keys_, "the keys, apart by blanks")->required();
    text_ = Command("text", "Print a control's text (the window's title, or a message box's text, without ID).", true);
    // Not required, unlike for click and state: an empty control stands for the window, and
    // Request leaves it out of the message.
    text_->add_option("control", control_, "the control's ID or text");
    state_ = Command("state", "Print a control's state: checked, enabled, visible, focused, default.", true);
    state_->add_option("control", control_, "the control's ID or text")->required();
    shot_ = Command("shot", "Write the window (or one control of it) as drawn to a PNG file, with a display or "
                            "without one.",
                    false);
    // Positionals are filled in the order they are added, so the file has to come before the
    // optional control.
    shot_->add_option("file", file_, "the PNG file to write")->required();
    shot_->add_option("control", control_, "the control's ID or text (default: the whole window)");
    wait_command_ = Command("wait", "Wait until a state holds (true at once when it already does): a control's text "
                                    "matches, it is checked, enabled or visible, or it (or the window) exists or is gone.",
                            false);
    wait_command_->add_option("control", wait_.control, "the control's ID or text (default: the window itself)");
    // The parser takes these conditions in any combination; RunUiWait is what insists on exactly
    // one.
    wait_command_->add_option("--text", wait_.text, "a regular expression that the text must match");
    wait_command_->add_flag("--checked", wait_.checked, "until it is checked");
    wait_command_->add_flag("--enabled", wait_.enabled, "until it is enabled");
    wait_command_->add_flag("--visible", wait_.visible, "until it is visible");
    wait_command_->add_flag("--exists", wait_.exists, "until it exists");
    wait_command_->add_flag("--gone", wait_.gone, "until it is gone");
    // Shares timeout_ with the other commands, but here it is the length of the wait itself and
    // not the time allowed for an answer.
    wait_command_->add_option("--timeout", timeout_, "how long to wait: 2s, 500ms, 1.5 (seconds); default 2s");
    close_ = Command("close", "Press the window's close box.", false);
}

} // namespace ntsim::tool

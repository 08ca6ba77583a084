// What a program of the platform hands a process that it starts: this process's environment with
// some variables set or taken out, and the argument words, each as the NULL-terminated array that
// posix_spawn takes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ntsim {

class SpawnEnvironment {
public:
    // This process's own environment, as it stands.
    SpawnEnvironment();

    // Sets `name` to `value`, in place of what it was.
    SpawnEnvironment &Set(std::string_view name, std::string_view value);
    // Takes `name` out.
    SpawnEnvironment &Unset(std::string_view name);
    // Takes out every variable whose name begins with `prefix`.
    SpawnEnvironment &UnsetStartingWith(std::string_view prefix);

    // "NAME=value" entries and a null, valid until this changes or goes.
    char *const *Envp();

private:
    std::vector<std::string> entries_;
    std::vector<char *> pointers_;
};

// The words of a command and a null, valid as long as this lives.
class SpawnArguments {
public:
    explicit SpawnArguments(std::vector<std::string> words);
    char *const *Argv() { return pointers_.data(); }
    const char *Program() const { return words_.empty() ? "" : words_[0].c_str(); }

private:
    std::vector<std::string> words_;
    std::vector<char *> pointers_;
};

} // namespace ntsim

#include "spawn_environment.h"

#include <algorithm>
#include <utility>

extern char **environ;

namespace ntsim {
namespace {

bool Names(const std::string &entry, std::string_view name)
{
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

} // namespace

SpawnEnvironment::SpawnEnvironment()
{
    for (char **entry = environ; *entry != nullptr; ++entry)
        entries_.emplace_back(*entry);
}

SpawnEnvironment &SpawnEnvironment::Set(std::string_view name, std::string_view value)
{
    Unset(name);
    entries_.push_back(std::string(name).append("=").append(value));
    return *this;
}

SpawnEnvironment &SpawnEnvironment::Unset(std::string_view name)
{
    std::erase_if(entries_, [&](const std::string &entry) { return Names(entry, name); });
    return *this;
}

SpawnEnvironment &SpawnEnvironment::UnsetStartingWith(std::string_view prefix)
{
    std::erase_if(entries_, [&](const std::string &entry) { return entry.starts_with(prefix); });
    return *this;
}

char *const *SpawnEnvironment::Envp()
{
    pointers_.clear();
    for (std::string &entry : entries_)
        pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
}

SpawnArguments::SpawnArguments(std::vector<std::string> words) : words_(std::move(words))
{
    for (std::string &word : words_)
        pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
}

} // namespace ntsim

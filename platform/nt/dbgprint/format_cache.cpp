#include "format_cache.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

namespace ntsim::dbgprint {
namespace {

// Past this many different texts, a print's own text is no longer kept for later.
constexpr size_t kMaxFormats = 4096;

struct FormatTable {
    std::mutex lock;
    std::unordered_map<std::string_view, std::unique_ptr<DebugFormat>> formats; // keyed by their own text
};

FormatTable &Formats()
{
    // Never destroyed: prints from other libraries' exit handlers still find their formats.
    static FormatTable *table = new FormatTable;
    return *table;
}

const DebugFormat *LookUpInTable(const char *text)
{
    FormatTable &table = Formats();
    std::lock_guard guard(table.lock);
    auto found = table.formats.find(text);
    if (found != table.formats.end())
        return found->second.get();
    if (table.formats.size() >= kMaxFormats)
        return nullptr;
    std::unique_ptr<DebugFormat> format = ParseDebugFormat(text);
    const DebugFormat *kept = format.get();
    table.formats.emplace(kept->text, std::move(format));
    return kept;
}

} // namespace

std::atomic<const DebugFormat *> g_formatCache[kFormatCacheSlots];

void LockFormatsForFork()
{
    Formats().lock.lock();
}

void UnlockFormatsAfterFork()
{
    Formats().lock.unlock();
}

const DebugFormat *LookUpUncachedFormat(const char *format)
{
    std::atomic<const DebugFormat *> &slot = g_formatCache[FormatCacheSlot(format)];
    const DebugFormat *found = LookUpInTable(format);
    if (found != nullptr)
        slot.store(found, std::memory_order_release);
    return found;
}

} // namespace ntsim::dbgprint

#include "format_cache.h"

#include "debug_output.h"

#include <link.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ntsim::dbgprint {
namespace {

// Past this many different texts, a print's own text is no longer kept for later.
constexpr size_t kMaxFormats = 4096;
// Past this many texts seen at addresses, a print's address is no longer cached (its format still
// is). A driver loaded again where it was before prints the same texts at the same addresses.
constexpr size_t kMaxAddresses = 4 * kMaxFormats;

// The read-only images of the loaded modules, as [start, end) address ranges in order.
using Ranges = std::vector<std::pair<uintptr_t, uintptr_t>>;

Ranges ReadOnlyImages()
{
    Ranges ranges;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto &found = *static_cast<Ranges *>(data);
            for (int at = 0; at < info->dlpi_phnum; ++at) {
                const ElfW(Phdr) &segment = info->dlpi_phdr[at];
                if (segment.p_type == PT_LOAD && !(segment.p_flags & PF_W) && segment.p_memsz > 0) {
                    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                    found.emplace_back(start, start + segment.p_memsz);
                }
            }
            return 0;
        },
        &ranges);
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

bool InRanges(const Ranges &ranges, const char *text)
{
    const auto address = reinterpret_cast<uintptr_t>(text);
    auto after = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(address, UINTPTR_MAX));
    if (after == ranges.begin())
        return false;
    const auto &range = *(after - 1);
    // The whole text, its end included, lies in the image.
    return address < range.second && strlen(text) < range.second - address;
}

struct FormatTable {
    std::mutex lock;
    std::unordered_map<std::string_view, std::unique_ptr<DebugFormat>> formats; // keyed by their own text
    std::deque<FormatAtAddress> addresses; // never moved nor freed
    std::map<std::pair<const char *, const DebugFormat *>, FormatAtAddress *> byAddress;
    Ranges images;
    uint64_t imagesGeneration = UINT64_MAX; // none read yet
};

FormatTable &Formats()
{
    // Never destroyed: prints from other libraries' exit handlers still find their formats.
    static FormatTable *table = new FormatTable;
    return *table;
}

const DebugFormat *FormatOfText(FormatTable &table, const char *text)
{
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

std::atomic<const FormatAtAddress *> g_formatCache[kFormatCacheSlots];
std::atomic<uint64_t> g_moduleGeneration{0};

void ModulesChanged()
{
    g_moduleGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void LockFormatsForFork()
{
    Formats().lock.lock();
}

void UnlockFormatsAfterFork()
{
    Formats().lock.unlock();
}

const DebugFormat *LookUpUncachedFormat(const char *text)
{
    FormatTable &table = Formats();
    const uint64_t modules = g_moduleGeneration.load(std::memory_order_acquire);
    std::unique_lock guard(table.lock);
    if (table.imagesGeneration != modules) {
        // The loader's lock is taken to list the modules: never while holding the table's, as a
        // module's constructor may print while the loader holds its own.
        guard.unlock();
        Ranges images = ReadOnlyImages();
        guard.lock();
        table.images = std::move(images);
        table.imagesGeneration = modules;
    }
    const DebugFormat *format = FormatOfText(table, text);
    if (format == nullptr)
        return nullptr;
    // Two addresses that share a slot take it in turn, and a module loaded again prints the same
    // texts where it did before: each finds its entry again.
    FormatAtAddress *&seen = table.byAddress[{text, format}];
    if (seen == nullptr) {
        if (table.addresses.size() >= kMaxAddresses) {
            table.byAddress.erase({text, format});
            return format;
        }
        seen = &table.addresses.emplace_back(text, format);
    }
    seen->seen.store(FormatAtAddress::Seen(modules, InRanges(table.images, text)), std::memory_order_release);
    g_formatCache[FormatCacheSlot(text)].store(seen, std::memory_order_release);
    return format;
}

} // namespace ntsim::dbgprint

#include "format_cache.h"

#include "debug_output.h"

#include <link.h>

#include <algorithm>
#include <cstring>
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
    uint64_t modules = 0; // counts the loads and unloads of modules
    Ranges images;
    uint64_t imagesOfModules = UINT64_MAX; // none read yet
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

std::atomic_ref<const FormatAtAddress *> Slot(size_t slot)
{
    return std::atomic_ref<const FormatAtAddress *>(g_formatCache[slot]);
}

const FormatAtAddress &CachedFormat(const char *format)
{
    return *Slot(FormatCacheSlot(format)).load(std::memory_order_acquire);
}

// Looks at the text's address and keeps what it found in its slot.
const DebugFormat *LookUpUncachedFormat(const char *text)
{
    FormatTable &table = Formats();
    std::unique_lock guard(table.lock);
    while (table.imagesOfModules != table.modules) {
        // The loader's lock is taken to list the modules: never while holding the table's, as a
        // module's constructor may print while the loader holds its own. A change meanwhile
        // lists them again.
        const uint64_t modules = table.modules;
        guard.unlock();
        Ranges images = ReadOnlyImages();
        guard.lock();
        table.images = std::move(images);
        table.imagesOfModules = modules;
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
    const FormatAtAddress::How how = !InRanges(table.images, text) ? FormatAtAddress::kCompare
                                     : format->deferred           ? FormatAtAddress::kDeferredLiteral
                                                                  : FormatAtAddress::kLiteral;
    seen->how.store(how, std::memory_order_relaxed);
    seen->deferredAt.store(how == FormatAtAddress::kDeferredLiteral ? text : FormatAtAddress::kNoText,
                           std::memory_order_release);
    Slot(FormatCacheSlot(text)).store(seen, std::memory_order_release);
    return format;
}

} // namespace

constinit const char FormatAtAddress::kNoText[1] = "";
constinit const FormatAtAddress kNoFormat{nullptr, nullptr};
constinit std::array<const FormatAtAddress *, kFormatCacheSlots> g_formatCache = [] {
    std::array<const FormatAtAddress *, kFormatCacheSlots> slots{};
    slots.fill(&kNoFormat);
    return slots;
}();

void ModulesChanged()
{
    FormatTable &table = Formats();
    std::lock_guard guard(table.lock);
    ++table.modules;
    for (size_t slot = 0; slot < kFormatCacheSlots; ++slot)
        Slot(slot).store(&kNoFormat, std::memory_order_relaxed);
}

void LockFormatsForFork()
{
    Formats().lock.lock();
}

void UnlockFormatsAfterFork()
{
    Formats().lock.unlock();
}

const DebugFormat *LookUpFormat(const char *text)
{
    const FormatAtAddress &cached = CachedFormat(text);
    if (cached.address == text && (cached.how.load(std::memory_order_relaxed) != FormatAtAddress::kCompare ||
                                   strcmp(cached.format->text.c_str(), text) == 0))
        return cached.format;
    return LookUpUncachedFormat(text);
}

} // namespace ntsim::dbgprint

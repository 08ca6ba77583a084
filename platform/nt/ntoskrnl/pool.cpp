#include "pool.h"

#include "bugcheck.h"

#include <ntsim/faults.h>
#include <ntsim/process.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace ntsim::kernel::detail {
namespace {

struct PoolBlock {
    ULONG tag;
    size_t size;
};

struct PoolState {
    std::mutex lock;
    std::unordered_map<void *, PoolBlock> blocks;
};

PoolState &Pool()
{
    static constexpr process::Hooks kHooks{
        .prepareFork = [] { Pool().lock.lock(); },
        .parentAfterFork = [] { Pool().lock.unlock(); },
        .childAfterFork = [] { Pool().lock.unlock(); },
    };
    static PoolState &state = process::Enter<PoolState>(process::Room::Pool, kHooks);
    return state;
}

std::string TagText(ULONG tag)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        text[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

} // namespace

void *AllocatePool(POOL_TYPE, size_t size, ULONG tag)
{
    // A zero-byte request still gets a block of its own, as every allocation must be freeable.
    void *block = calloc(1, size == 0 ? 1 : size);
    if (block == nullptr)
        return nullptr;
    PoolState &pool = Pool();
    std::lock_guard guard(pool.lock);
    pool.blocks.emplace(block, PoolBlock{tag, size});
    return block;
}

void FreePool(void *block)
{
    PoolState &pool = Pool();
    {
        std::lock_guard guard(pool.lock);
        auto found = pool.blocks.find(block);
        if (found != pool.blocks.end()) {
            pool.blocks.erase(found);
            free(block);
            return;
        }
    }
    BugCheck("BAD_POOL_CALLER: ExFreePool(%p) of a block the pool did not hand out", block);
}

void FreeAllPool()
{
    PoolState &pool = Pool();
    std::lock_guard guard(pool.lock);
    for (auto &[block, info] : pool.blocks)
        free(block);
    pool.blocks.clear();
}

} // namespace ntsim::kernel::detail

namespace ntsim::kernel {

std::vector<PoolBlockInfo> PoolBlocks()
{
    auto &pool = detail::Pool();
    std::lock_guard guard(pool.lock);
    std::vector<PoolBlockInfo> blocks;
    for (auto &[block, info] : pool.blocks)
        blocks.push_back({detail::TagText(info.tag), info.size});
    return blocks;
}

} // namespace ntsim::kernel

extern "C" PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag)
{
    if (ntsim::FaultPlan::Instance().ShouldFail(ntsim::Failable::ExAllocatePoolWithTag))
        return nullptr;
    void *block = ntsim::kernel::detail::AllocatePool(PoolType, NumberOfBytes, Tag);
    if (block != nullptr)
        // Pool is not cleared on the platform: make that visible to drivers that rely on it.
        memset(block, 0xCD, NumberOfBytes);
    return block;
}

extern "C" VOID NTAPI ExFreePool(PVOID P)
{
    if (P == nullptr) {
        ntsim::kernel::detail::BugCheck("BAD_POOL_CALLER: ExFreePool(NULL)");
    }
    ntsim::kernel::detail::FreePool(P);
}

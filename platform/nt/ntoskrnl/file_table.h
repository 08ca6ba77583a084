// The open files of the kernel, by handle. Every request finds its file here, and many clients'
// requests do so at once: the table is cut into shards by handle, each with a lock of its own,
// so that a lookup waits only for another on the same shard. Whatever adds or takes files also
// holds the kernel's lock, which comes first.
#pragma once

#include <ntsim/kernel.h>
#include <ntsim/short_lock.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ntsim::kernel::detail {

struct FileObject;

class FileTable {
public:
    // The file of `handle` if `client` opened it. Every request asks: inline.
    std::shared_ptr<FileObject> Find(uint64_t handle, ClientId client) const
    {
        const Shard &shard = ShardOf(handle);
        std::lock_guard guard(shard.lock);
        auto found = shard.files.find(handle);
        if (found == shard.files.end() || found->second.client != client)
            return nullptr;
        return found->second.file;
    }
    void Insert(uint64_t handle, std::shared_ptr<FileObject> file);
    // Takes the file of `handle` out if `client` opened it.
    std::shared_ptr<FileObject> Take(uint64_t handle, ClientId client);
    // Takes out the files of `client`, or every file; they end when the caller drops them.
    std::vector<std::shared_ptr<FileObject>> TakeAll(bool everyClient, ClientId client);
    size_t Count(bool everyClient, ClientId client) const;

    // Around fork, after the kernel's lock.
    void LockForFork();
    void UnlockAfterFork();

private:
    static constexpr size_t kShards = 16;
    // The client beside its file, so that a lookup need not reach into the file.
    struct Entry {
        ClientId client;
        std::shared_ptr<FileObject> file;
    };
    struct alignas(64) Shard {
        mutable ShortLock lock;
        std::unordered_map<uint64_t, Entry> files;
    };

    Shard &ShardOf(uint64_t handle) { return shards_[(handle >> 2) % kShards]; }
    const Shard &ShardOf(uint64_t handle) const { return shards_[(handle >> 2) % kShards]; }

    Shard shards_[kShards];
};

} // namespace ntsim::kernel::detail

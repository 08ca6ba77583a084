#include "file_table.h"

#include "kernel_state.h"

namespace ntsim::kernel::detail {

void FileTable::Insert(uint64_t handle, std::shared_ptr<FileObject> file)
{
    Shard &shard = ShardOf(handle);
    std::lock_guard guard(shard.lock);
    const ClientId client = file->client;
    shard.files.emplace(handle, Entry{client, std::move(file)});
}

std::shared_ptr<FileObject> FileTable::Take(uint64_t handle, ClientId client)
{
    Shard &shard = ShardOf(handle);
    std::lock_guard guard(shard.lock);
    auto found = shard.files.find(handle);
    if (found == shard.files.end() || found->second.client != client)
        return nullptr;
    std::shared_ptr<FileObject> file = std::move(found->second.file);
    shard.files.erase(found);
    return file;
}

std::vector<std::shared_ptr<FileObject>> FileTable::TakeAll(bool everyClient, ClientId client)
{
    std::vector<std::shared_ptr<FileObject>> taken;
    for (Shard &shard : shards_) {
        std::lock_guard guard(shard.lock);
        for (auto entry = shard.files.begin(); entry != shard.files.end();) {
            if (everyClient || entry->second.client == client) {
                taken.push_back(std::move(entry->second.file));
                entry = shard.files.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    return taken;
}

size_t FileTable::Count(bool everyClient, ClientId client) const
{
    size_t count = 0;
    for (const Shard &shard : shards_) {
        std::lock_guard guard(shard.lock);
        for (const auto &[handle, entry] : shard.files)
            count += everyClient || entry.client == client ? 1 : 0;
    }
    return count;
}

void FileTable::LockForFork()
{
    for (Shard &shard : shards_)
        shard.lock.lock();
}

void FileTable::UnlockAfterFork()
{
    for (Shard &shard : shards_)
        shard.lock.unlock();
}

} // namespace ntsim::kernel::detail

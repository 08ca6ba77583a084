// Counters that many threads change at once are kept in shards, each on a line of its own, so
// that no two threads write one line: a thread's shard is fixed at its first ask, in turn.
#pragma once

#include <atomic>

// What this header declares is the library's interface: visible to those who link it.
#pragma GCC visibility push(default)

namespace ntsim {

namespace detail {
inline std::atomic<unsigned> g_threadsSharded{0};
// The calling thread's number plus one, 0 until it first asks. Initial-exec: the libraries that
// shard are loaded with the program, and this is asked per request.
inline __attribute__((tls_model("initial-exec"))) thread_local unsigned t_threadShard = 0;
} // namespace detail

// The calling thread's shard among `shards`.
inline unsigned ThreadShard(unsigned shards)
{
    if (detail::t_threadShard == 0)
        detail::t_threadShard = detail::g_threadsSharded.fetch_add(1, std::memory_order_relaxed) + 1;
    return (detail::t_threadShard - 1) % shards;
}

} // namespace ntsim

#pragma GCC visibility pop

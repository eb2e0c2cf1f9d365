#pragma once
// A fixed ring of N slots between exactly one producer thread and one consumer
// thread, for handing events to the audio thread: neither side ever waits, locks
// or allocates. push() gives false when the ring is full; pop() gives nothing
// when it is empty.
//
// Each side owns one index and only reads the other's: the producer fills a slot
// and then publishes its index with release, the consumer reads the index with
// acquire before it reads the slot (and the same the other way round, so that a
// slot is refilled only after it has been taken). The indices count up without
// wrapping into the ring; their difference is the fill level.

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>

namespace platform {

template <class T, std::size_t N>
class SpscQueue {
  static_assert(N > 0 && (N & (N - 1)) == 0, "the ring's size is a power of two, so that the indices may wrap");
  static_assert(std::atomic<std::size_t>::is_always_lock_free);

 public:
  // Producer side. Never blocks.
  bool push(const T& item) {
    std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == N) return false;
    slots_[tail % N] = item;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer side. Never blocks.
  std::optional<T> pop() {
    std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    std::optional<T> item(std::move(slots_[head % N]));
    head_.store(head + 1, std::memory_order_release);
    return item;
  }

  static constexpr std::size_t capacity() { return N; }

 private:
  // Apart, so that the two threads do not share a cache line they both write.
  static constexpr std::size_t cache_line = 64;
  alignas(cache_line) std::atomic<std::size_t> head_{0};  // next slot to take; written by the consumer
  alignas(cache_line) std::atomic<std::size_t> tail_{0};  // next slot to fill; written by the producer
  alignas(cache_line) std::array<T, N> slots_{};
};

}  // namespace platform

// The lock-free ring between the machine's thread and the audio thread.

#include "util/spsc_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

TEST(SpscQueue, KeepsOrderRefusesWhenFullAndWrapsAround) {
  platform::SpscQueue<int, 4> q;
  EXPECT_FALSE(q.pop());
  int next_in = 0, next_out = 0;
  // Several rounds, each filling the ring to the brim at a different offset.
  for (int round = 0; round < 5; ++round) {
    while (q.push(next_in)) ++next_in;
    EXPECT_EQ(next_in - next_out, 4) << "a full ring holds its whole size";
    for (int i = 0; i <= round % 4; ++i) {
      std::optional<int> v = q.pop();
      ASSERT_TRUE(v);
      EXPECT_EQ(*v, next_out++);
    }
  }
  while (std::optional<int> v = q.pop()) EXPECT_EQ(*v, next_out++);
  EXPECT_EQ(next_out, next_in) << "nothing lost, nothing twice";
}

// Several words, so that a slot read while it is being written would show.
struct Event {
  std::uint64_t seq;
  std::uint64_t check;
};

TEST(SpscQueue, TwoThreadsHandOverEveryItemOnceAndInOrder) {
  constexpr std::uint64_t items = 200000;
  platform::SpscQueue<Event, 8> q;  // small, so that it is often full and often empty
  std::thread producer([&] {
    for (std::uint64_t i = 0; i < items; ++i) {
      while (!q.push({i, ~i * 0x9E3779B97F4A7C15ull})) std::this_thread::yield();
    }
  });
  std::uint64_t expected = 0, wrong = 0;
  while (expected < items) {
    std::optional<Event> e = q.pop();
    if (!e) {
      std::this_thread::yield();
      continue;
    }
    if (e->seq != expected || e->check != ~expected * 0x9E3779B97F4A7C15ull) ++wrong;
    expected = e->seq + 1;
  }
  producer.join();
  EXPECT_EQ(wrong, 0u);
  EXPECT_FALSE(q.pop());
}

}  // namespace

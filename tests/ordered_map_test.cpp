// The insertion-ordered map: order, assignment in place, lookups on either side of the size
// where the index takes over, copies, and lookups on a shared map from many threads.

#include "platform/ordered_map.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Map = platform::OrderedMap<int>;

std::string key(int i) { return std::string("k").append(std::to_string(i)); }

Map map_of(int size) {
  Map map;
  for (int i = 0; i < size; ++i) map.set(key(i), i);
  return map;
}

// Every key present with its value, in insertion order, and nothing else found.
void expect_holds(const Map& map, int size) {
  ASSERT_EQ(map.size(), static_cast<std::size_t>(size));
  int i = 0;
  for (const auto& [k, v] : map) {
    EXPECT_EQ(k, key(i));
    EXPECT_EQ(v, i);
    ++i;
  }
  for (int j = 0; j < size; ++j) {
    const int* found = map.find(key(j));
    ASSERT_NE(found, nullptr) << key(j);
    EXPECT_EQ(*found, j);
  }
  EXPECT_EQ(map.find(key(size)), nullptr);
  EXPECT_FALSE(map.contains("absent"));
}

TEST(OrderedMap, LookupsHoldOnEitherSideOfTheIndexSize) {
  for (const int size : {0, 1, 15, 16, 17, 100}) {
    SCOPED_TRACE(size);
    Map map = map_of(size);
    expect_holds(map, size);
    // Assigning a present key keeps its position; a new one goes last and is found.
    if (size > 0) {
      map.set(key(0), -1);
      EXPECT_EQ(map.begin()->second, -1);
      EXPECT_EQ(map.size(), static_cast<std::size_t>(size));
    }
    map.get_or_insert("late", 7);
    EXPECT_EQ((map.end() - 1)->first, "late");
    EXPECT_EQ(map.at("late"), 7);
  }
}

TEST(OrderedMap, CopiesAreWholeAndIndependent) {
  for (const int size : {3, 40}) {
    SCOPED_TRACE(size);
    const Map original = map_of(size);
    Map copied(original);
    Map assigned;
    assigned.set("stale", 1);
    assigned = original;
    expect_holds(copied, size);
    expect_holds(assigned, size);
    copied.set("extra", 1);
    assigned.set(key(1), 99);
    expect_holds(original, size);
    EXPECT_EQ(copied.at("extra"), 1);
    EXPECT_EQ(assigned.at(key(1)), 99);
  }
}

TEST(OrderedMap, ConstLookupsFromManyThreadsAgree) {
  const Map original = map_of(200);
  for (int round = 0; round < 20; ++round) {
    // A fresh copy each round, so no thread finds the map already looked up by another.
    const Map shared(original);
    std::vector<std::thread> readers;
    std::vector<int> found_counts(8, 0);
    for (int t = 0; t < 8; ++t) {
      readers.emplace_back([&shared, &found_counts, t] {
        for (int i = 0; i < 200; ++i)
          if (const int* v = shared.find(key(i)); v && *v == i) ++found_counts[t];
      });
    }
    for (std::thread& reader : readers) reader.join();
    for (const int count : found_counts) EXPECT_EQ(count, 200);
  }
}

}  // namespace

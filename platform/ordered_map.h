#pragma once
// A map from text keys that keeps insertion order: assigning to a present key keeps its
// position, a new key is appended. Lookups stay O(1) on large maps through an index that
// grows with the map, so parsing an object with a million members is not quadratic. A
// lookup changes nothing, so a map that is not being changed may be read from many threads.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;
  using const_iterator = typename std::vector<Entry>::const_iterator;
  using iterator = typename std::vector<Entry>::iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) set(e.first, e.second);
  }
  OrderedMap(const OrderedMap& other)
      : entries_(other.entries_),
        index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) *this = OrderedMap(other);
    return *this;
  }
  OrderedMap& operator=(OrderedMap&&) noexcept = default;

  // Assigns `value` to `key`: a present key keeps its position, a new one goes last.
  V& set(std::string key, V value) {
    if (V* present = find(key)) {
      *present = std::move(value);
      return *present;
    }
    return append(std::move(key), std::move(value));
  }

  // The value under `key`, inserting `fallback` at the end when the key is absent.
  V& get_or_insert(const std::string& key, V fallback) {
    if (V* present = find(key)) return *present;
    return append(std::string(key), std::move(fallback));
  }

  V& operator[](const std::string& key) { return get_or_insert(key, V{}); }

  V* find(std::string_view key) {
    const std::size_t i = position(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  const V* find(std::string_view key) const {
    const std::size_t i = position(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  bool contains(std::string_view key) const { return position(key) != npos; }

  const V& at(std::string_view key) const {
    if (const V* v = find(key)) return *v;
    throw std::out_of_range("no key '" + std::string(key) + "' in map");
  }
  V& at(std::string_view key) {
    if (V* v = find(key)) return *v;
    throw std::out_of_range("no key '" + std::string(key) + "' in map");
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }

  // Iteration yields entries in insertion order; keys must not be changed through it.
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }

  // The entries in byte order of their keys, which is code-point order for UTF-8 keys.
  std::vector<const Entry*> sorted_by_key() const {
    std::vector<const Entry*> sorted;
    sorted.reserve(entries_.size());
    for (const Entry& entry : entries_) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry* a, const Entry* b) { return a->first < b->first; });
    return sorted;
  }

  // Order-sensitive: two maps are equal when they hold the same entries in the same order.
  bool operator==(const OrderedMap& other) const { return entries_ == other.entries_; }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  using Index = std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>>;
  // Below this size a linear scan beats hashing; headers and queries stay small. The index
  // exists exactly when the map has reached this size.
  static constexpr std::size_t kIndexThreshold = 16;

  // Takes rvalues so that each new entry is moved in once.
  V& append(std::string&& key, V&& value) {
    entries_.emplace_back(std::move(key), std::move(value));
    if (index_) {
      index_->emplace(entries_.back().first, entries_.size() - 1);
    } else if (entries_.size() >= kIndexThreshold) {
      index_ = std::make_unique<Index>();
      index_->reserve(entries_.size() * 2);
      for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
    }
    return entries_.back().second;
  }

  std::size_t position(std::string_view key) const {
    if (!index_) {
      for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == key) return i;
      return npos;
    }
    auto it = index_->find(key);
    return it == index_->end() ? npos : it->second;
  }

  std::vector<Entry> entries_;
  std::unique_ptr<Index> index_;
};

}  // namespace platform

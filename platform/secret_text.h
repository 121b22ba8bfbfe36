#pragma once
// Text that holds a key. Its bytes are wiped whenever they are dropped: on destruction, on
// assignment, when a growing buffer moves, and in the object moved from. It has no stream
// output and no conversion to std::string, so a key leaves it only through view().

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret_memory.h"

namespace platform {

// An allocator that wipes every block before it releases it. `Base` does the allocating.
template <class T, class Base = std::allocator<T>>
struct WipingAllocator : Base {
  using value_type = T;
  template <class U>
  struct rebind {
    using other =
        WipingAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
  };

  WipingAllocator() = default;
  template <class U, class B>
  WipingAllocator(const WipingAllocator<U, B>& other) : Base(other) {}

  void deallocate(T* block, std::size_t count) {
    wipe(block, count * sizeof(T));
    Base::deallocate(block, count);
  }

  friend bool operator==(const WipingAllocator&, const WipingAllocator&) { return true; }
};

// Bytes past size() are always zero, so a shrink or clear leaves no key behind in the buffer.
template <class Allocator = std::allocator<char>>
class BasicSecretText {
 public:
  BasicSecretText() = default;
  explicit BasicSecretText(std::string_view text) : bytes_(text.begin(), text.end()) {}
  BasicSecretText(const BasicSecretText&) = delete;
  BasicSecretText& operator=(const BasicSecretText&) = delete;
  BasicSecretText(BasicSecretText&& other) noexcept : bytes_(std::move(other.bytes_)) {
    other.clear();
  }
  BasicSecretText& operator=(BasicSecretText&& other) noexcept {
    if (this != &other) {
      clear();
      bytes_.swap(other.bytes_);
    }
    return *this;
  }

  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  char* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

  // Room for `size` bytes, so that appending up to there moves no key to a new buffer.
  void reserve(std::size_t size) { bytes_.reserve(size); }
  void append(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  // Grows with zero bytes, or wipes the bytes dropped from the end.
  void resize(std::size_t size) {
    if (size < bytes_.size()) wipe(bytes_.data() + size, bytes_.size() - size);
    bytes_.resize(size);
  }
  void clear() { resize(0); }

 private:
  std::vector<char, WipingAllocator<char, Allocator>> bytes_;
};

using SecretText = BasicSecretText<>;

// Wipes the whole buffer of `text`, the bytes past its end included, and leaves it empty.
// For std::string temporaries that a key passes through on its way into an interface that
// takes std::string.
template <class Char, class Traits, class Allocator>
void wipe_text(std::basic_string<Char, Traits, Allocator>& text) {
  text.resize(text.capacity());
  wipe(text.data(), text.size() * sizeof(Char));
  text.clear();
}

// Wipes `text` when the scope ends, on every way out of it.
template <class Text>
class WipeOnExit {
 public:
  explicit WipeOnExit(Text& text) : text_(text) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { wipe_text(text_); }

 private:
  Text& text_;
};

}  // namespace platform

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/ascii.h"
#include "platform/charset.h"
#include "platform/charset_conversion.h"
#include "platform/error.h"

namespace platform::charset {
namespace {

// Charset names are short tokens (RFC 2978); anything else is no name iconv should see.
bool plausible_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
  });
}

class Converter {
 public:
  explicit Converter(std::string_view charset) : unit_width_(code_unit_width(charset)) {
    if (plausible_name(charset)) handle_ = ::iconv_open("UTF-8", std::string(charset).c_str());
  }
  ~Converter() {
    if (known()) ::iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool known() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `bytes`; `on_invalid(position, incomplete)` decides what a bad byte
  // gives: it returns the text to put in its place or throws.
  template <class OnInvalid>
  std::string run(std::string_view bytes, OnInvalid&& on_invalid) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char buffer[4096];
    while (in_left > 0) {
      char* out_ptr = buffer;
      std::size_t out_left = sizeof buffer;
      const std::size_t rc = ::iconv(handle_, &in, &in_left, &out_ptr, &out_left);
      const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
      out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
      if (error == 0 || error == E2BIG) continue;
      if (error != EILSEQ && error != EINVAL)
        throw UnicodeError("cannot convert text: " + std::string(std::strerror(error)));
      out += on_invalid(bytes.size() - in_left, error == EINVAL);
      if (error == EINVAL) break;  // a truncated sequence at the very end
      // A bad unit of UTF-16/32 is skipped whole, so the text after it stays aligned; those
      // keep their byte order, while byte-wise charsets return to their initial shift state.
      const std::size_t skip = std::min(unit_width_, in_left);
      in += skip;
      in_left -= skip;
      if (unit_width_ == 1) ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    }
    // Stateful charsets may still owe the bytes that return to their initial state.
    std::size_t rc;
    do {
      char* out_ptr = buffer;
      std::size_t out_left = sizeof buffer;
      rc = ::iconv(handle_, nullptr, nullptr, &out_ptr, &out_left);
      out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
    } while (rc == static_cast<std::size_t>(-1) && errno == E2BIG);
    return out;
  }

 private:
  static std::size_t code_unit_width(std::string_view charset) {
    auto starts = [&](std::string_view prefix) {
      return charset.size() >= prefix.size() &&
             ascii::equals_ignoring_case(charset.substr(0, prefix.size()), prefix);
    };
    if (starts("UTF-16") || starts("UTF16") || starts("UCS-2") || starts("UCS2")) return 2;
    if (starts("UTF-32") || starts("UTF32") || starts("UCS-4") || starts("UCS4")) return 4;
    return 1;
  }

  std::size_t unit_width_;
  iconv_t handle_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace

namespace detail {

std::optional<std::string> convert(std::string_view bytes, std::string_view charset,
                                   bool replacing) {
  Converter converter(charset);
  if (!converter.known()) return std::nullopt;
  return converter.run(bytes, [&](std::size_t position, bool incomplete) -> std::string {
    if (!replacing) throw_undecodable(bytes, charset, position, incomplete);
    return std::string(kReplacement);
  });
}

}  // namespace detail

// POSIX text is UTF-8 here; the JSON reader checks it.
SecretText from_default_text_encoding(SecretText text) { return text; }

}  // namespace platform::charset

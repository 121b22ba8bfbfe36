// Any bytes through the scrambler's decode: it either fails with an error or yields text
// that scrambles and unscrambles back to itself.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "src/_crypt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kKey = "Q7rT2mXw9LpK4sVb8NcZ1";
  const std::string_view enc(reinterpret_cast<const char*>(data), size);
  platform::SecretText text;
  try {
    text = trelvo::crypt::decode(enc, kKey);
  } catch (const std::exception&) {
    return 0;
  }
  if (trelvo::crypt::decode(trelvo::crypt::encode(text.view(), kKey), kKey).view() != text.view())
    std::abort();
  return 0;
}

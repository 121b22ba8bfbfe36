// The key generators, the AES helper and the file checksum of Util.

#include <vector>

#include <zlib.h>

#include "onderacloud/const/Const.h"
#include "onderacloud/util/Util.h"
#include "platform/aes.h"
#include "platform/base64.h"
#include "platform/digest.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/random.h"

namespace onderacloud::util {
namespace {

constexpr std::size_t kUuidBytes = 16;
// Read size per step; it bounds memory use whatever the file's length and fits zlib's uInt count.
constexpr std::size_t kCrcChunkBytes = 1 << 16;

// Puts the path and error number into the message and keeps the number in the new exception, so
// callers can still test it.
[[noreturn]] void file_error(const std::string& file_path, const platform::OsError& error) {
  throw platform::OsError("[Errno " + std::to_string(error.error_number) + "] " + error.what() +
                              ": '" + file_path + "'",
                          error.error_number);
}

}  // namespace

// Fills by bytes, so text beyond ASCII still reaches the cipher as whole blocks.
std::string Util::pad(const std::string& plain_text) {
  // Text already on a block boundary gains a full block: 32 bytes become 48, while 5 bytes become
  // 16.
  const std::size_t fill = platform::aes::kBlockSize - plain_text.size() % platform::aes::kBlockSize;
  return plain_text + std::string(fill, '\0');
}

std::string Util::generate_access_key_id(const std::string& prefix) {
  // 16 random bytes become 32 hex digits, then 44 Base64 characters ending in one "=", which is
  // dropped to leave 43.
  std::string uuid = platform::random::bytes(kUuidBytes);
  // Version 4 in the high nibble of byte 6, the RFC 4122 variant (10xx) in byte 8.
  uuid[6] = static_cast<char>((static_cast<unsigned char>(uuid[6]) & 0x0f) | 0x40);
  uuid[8] = static_cast<char>((static_cast<unsigned char>(uuid[8]) & 0x3f) | 0x80);
  // Base64 is taken over the hex text, not the raw bytes; encoding the bytes directly would give a
  // shorter id.
  std::string encoded = platform::base64::encode(platform::digest::to_hex(uuid));
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  return prefix + encoded;
}

std::string Util::rand_string_runes(std::int64_t length) {
  std::string pool(consts::LETTER_RUNES);
  // The sign is tested before the cast, since a negative length would turn into a huge unsigned
  // number.
  if (length < 0 || static_cast<std::uint64_t>(length) > pool.size())
    throw platform::ValueError("cannot draw " + std::to_string(length) + " distinct letters from " +
                               std::to_string(pool.size()));
  // Partial Fisher-Yates: every ordered choice of `length` letters is equally likely.
  const auto count = static_cast<std::size_t>(length);
  for (std::size_t i = 0; i < count; ++i) {
    // Picks from the letters not yet drawn, positions i to the end; j may equal i, which leaves
    // the letter in place.
    const std::size_t j = i + static_cast<std::size_t>(platform::random::below(pool.size() - i));
    std::swap(pool[i], pool[j]);
  }
  // The swaps gathered the drawn letters at the front, so cutting the tail leaves just them.
  pool.resize(count);
  return pool;
}

std::string Util::aes_encrypt_cbc_with_base64(const std::string& orig_data, const std::string& key) {
  // The key doubles as the IV, so this one check covers both sizes.
  if (key.size() != platform::aes::kBlockSize)
    throw platform::ValueError("AES key must be 16 bytes, got " + std::to_string(key.size()));
  return platform::base64::encode(platform::aes::encrypt_128_cbc(key, key, pad(orig_data)));
}

std::string Util::generate_secret_key() {
  // 32 letters pad to 48 bytes, and 48 bytes encode to exactly 64 characters with no "=".
  return aes_encrypt_cbc_with_base64(rand_string_runes(32), std::string(SECRET_KEY_AES_KEY));
}

std::uint32_t Util::crc32(const std::string& file_path) {
  try {
    platform::files::InputFile file(file_path);
    std::vector<char> chunk(kCrcChunkBytes);
    // With a null buffer zlib returns its starting value. The leading "::" is needed because the
    // member crc32 hides zlib's function.
    uLong checksum = ::crc32(0L, Z_NULL, 0);
    // A read of zero bytes ends the loop, so an empty file yields the starting value 0.
    while (const std::size_t got = file.read_some(chunk.data(), chunk.size()))
      checksum = ::crc32(checksum, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(got));
    return static_cast<std::uint32_t>(checksum);
  } catch (const platform::OsError& error) {
    // Failures to open and failures while reading both arrive here.
    file_error(file_path, error);
  }
}

}  // namespace onderacloud::util

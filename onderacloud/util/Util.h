#pragma once
// Stateless helpers of the client library: the canonical encodings and digests that signing
// rests on, and the key generators and AES helper of temporary credentials.
// Byte sequences are held in std::string.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace onderacloud::util {

class Util {
 public:
  Util() = delete;

  // AES key (and IV) under which generate_secret_key wraps its letters. Not a secret: the
  // secret key's strength comes from the random draw.
  static constexpr std::string_view SECRET_KEY_AES_KEY = "secret-key-aes16";

  // Canonical path: percent-encoded UTF-8 with unreserved characters and "/" kept.
  static std::string norm_uri(const std::string& path);
  // Canonical query: keys in code-point order, list values one pair per element.
  // Throws TypeError for a value that is neither text nor a list of texts.
  static std::string norm_query(const platform::json::Object& params);
  // Raw 32-byte HMAC-SHA256 of the UTF-8 text `content` under the byte key `key`.
  static std::string hmac_sha256(const std::string& key, const std::string& content);
  // SHA-256 of the UTF-8 text, as 64 lower-case hex digits.
  static std::string sha256(const std::string& content);
  static std::string to_hex(const std::string& content);

  // `plain_text` followed by 1 to 16 NUL characters, to a multiple of 16.
  static std::string pad(const std::string& plain_text);
  // `prefix` and 43 ASCII letters and digits from a fresh version-4 UUID.
  static std::string generate_access_key_id(const std::string& prefix);
  // `length` distinct letters of LETTER_RUNES drawn uniformly; 0 <= length <= 52.
  static std::string rand_string_runes(std::int64_t length);
  // AES-128-CBC of pad(orig_data) with `key` as key and IV, as standard Base64.
  static std::string aes_encrypt_cbc_with_base64(const std::string& orig_data,
                                                 const std::string& key);
  // 64 characters of standard Base64, a fresh random secret.
  static std::string generate_secret_key();
  // CRC-32 (ITU-T V.42) of the file's bytes.
  static std::uint32_t crc32(const std::string& file_path);
};

}  // namespace onderacloud::util

// Minting of temporary security tokens (Service::sign_sts2) and their RFC 3339 times.

#include <limits>
#include <string>

#include "onderacloud/Policy.h"
#include "onderacloud/base/Service.h"
#include "onderacloud/util/Util.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/digest.h"
#include "platform/error.h"
#include "platform/json.h"
#include "platform/secret_text.h"
#include "platform/utf8.h"

namespace onderacloud::base {

namespace json = platform::json;
using util::Util;

namespace {

// Seconds; a shorter, zero or negative request is raised to this instead of being refused.
constexpr std::int64_t kMinimumLifetime = 60;
// RFC 3339 has four-digit years; a day of margin on each side covers every UTC offset,
// and the exact edges are checked on the local year itself.
constexpr std::int64_t kFirstInstantOfYear1 = -62135596800;
constexpr std::int64_t kLastInstantOfYear9999 = 253402300799;
// Added to both limits so that the first range test never rejects a time whose local year is still
// within 1 to 9999.
constexpr std::int64_t kOneDay = 86400;

// Sorted keys, the writer's default separators and escapes, then every space removed:
// the compact form the service signs and reads back.
std::string compact_sorted_json(const json::Value& value) {
  // Sorting makes the text independent of insertion order: members b=1 and a=2 come out as
  // {"a":2,"b":1}.
  std::string text = json::write(value, json::WriteOptions{true, ComplexEncoder::encode_default});
  std::erase(text, ' ');
  return text;
}

[[noreturn]] void outside_rfc3339_years(std::int64_t t) {
  throw platform::ValueError("time " + std::to_string(t) +
                             " lies outside the years 1 to 9999 that RFC 3339 text can hold");
}

}  // namespace

// Draws a fresh key pair, fixes its time window, then packs the pair, the policy and an HMAC into
// one self-contained session token. The long-term secret is not placed in the token; only values
// computed with its digest are.
SecurityToken2 Service::sign_sts2(const json::Value& policy, std::int64_t expire) const {
  const Credentials& credentials = held_credentials();
  const std::string& sk = credentials.sk.as_string();
  platform::utf8::require_valid_secret(
      sk, "the secret key is not valid UTF-8, so no token key can be derived from it");
  // The raw 16-byte digest, not its hex form: aes_encrypt_cbc_with_base64 accepts only 16-byte
  // keys. The same bytes also key the HMAC below.
  std::string key = platform::digest::md5(sk);
  // Declared right after the key so that the throws further down wipe it too.
  const platform::WipeOnExit wipe_key(key);

  SecurityToken2 sts;
  sts.access_key_id = Util::generate_access_key_id(std::string(TEMPORARY_KEY_ID_PREFIX));
  sts.secret_access_key = Util::generate_secret_key();

  // One clock reading serves both times, so they differ by exactly the lifetime.
  const std::int64_t now = platform::clock::epoch_seconds(platform::clock::now());
  sts.current_time = to_rfc3339(now);
  const std::int64_t lifetime = expire < kMinimumLifetime ? kMinimumLifetime : expire;
  // Subtracting from the maximum tests the sum without overflowing; lifetime is at least 60, so
  // the subtraction itself cannot overflow.
  if (now > std::numeric_limits<std::int64_t>::max() - lifetime)
    throw platform::ValueError("expiry " + std::to_string(lifetime) + " seconds from now is out of range");
  const std::int64_t expires_at = now + lifetime;
  sts.expired_time = to_rfc3339(expires_at);

  InnerToken inner_token;
  inner_token.lt_access_key_id = credentials.ak.as_string();
  platform::utf8::require_valid_secret(
      inner_token.lt_access_key_id,
      "the access key is not valid UTF-8, so the token cannot name it");
  inner_token.access_key_id = sts.access_key_id;
  inner_token.policy_string = policy.is_null() ? "" : compact_sorted_json(policy);
  // The 64-character secret is padded to 80 bytes, which become 108 Base64 characters.
  inner_token.signed_secret_access_key = Util::aes_encrypt_cbc_with_base64(sts.secret_access_key, key);
  inner_token.expired_time = expires_at;

  // Field order and the "|" separators are part of the signature. The expiry goes in as decimal
  // epoch seconds, not as RFC 3339 text, and a null policy leaves the text ending in "|".
  const std::string sign_str = inner_token.lt_access_key_id + "|" + inner_token.access_key_id + "|" +
                               std::to_string(inner_token.expired_time) + "|" +
                               inner_token.signed_secret_access_key + "|" + inner_token.policy_string;
  inner_token.signature = Util::to_hex(Util::hmac_sha256(key, sign_str));

  // The signature must be set before this line, which moves inner_token away.
  sts.session_token = std::string(SESSION_TOKEN_PREFIX) +
                      platform::base64::encode(compact_sorted_json(as_json(std::move(inner_token))));
  return sts;
}

std::string Service::to_rfc3339(std::int64_t t) {
  // A coarse test on the number, made before any calendar conversion is asked for.
  if (t < kFirstInstantOfYear1 - kOneDay || t > kLastInstantOfYear9999 + kOneDay)
    outside_rfc3339_years(t);
  const std::string year = platform::clock::format_local(t, "%Y");
  const long long year_number = std::stoll(year);
  // Also keeps the year to four digits, which the zero fill below relies on: 4 - year.size() would
  // wrap for a longer one.
  if (year_number < 1 || year_number > 9999) outside_rfc3339_years(t);
  // "%Y" does not zero-fill years below 1000; "%z" gives the offset as +hhmm.
  const std::string local = platform::clock::format_local(t, "%Y-%m-%dT%H:%M:%S%z");
  // Index of the last two digits, where the colon goes: in "2024-05-01T10:00:00+0800" it is 22,
  // giving "+08:00".
  const std::size_t offset_minutes = local.size() - 2;
  // Year 999 gets one leading zero, a four-digit year none.
  std::string text(4 - year.size(), '0');
  text.append(local, 0, offset_minutes).append(":").append(local, offset_minutes);
  return text;
}

}  // namespace onderacloud::base

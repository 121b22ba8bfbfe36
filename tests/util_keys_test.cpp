// The AES layer, the random draws and Util's key generators, AES helper and file checksum.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>

#include "onderacloud/const/Const.h"
#include "onderacloud/util/Util.h"
#include "platform/aes.h"
#include "platform/base64.h"
#include "platform/digest.h"
#include "platform/error.h"
#include "platform/random.h"
#include "support/temp_dir.h"

namespace {

using onderacloud::util::Util;

// Reads the text two digits at a time, so "2b7e" gives the bytes 0x2b and 0x7e. The bound i + 1 <
// size leaves out an odd last digit, and an empty text gives no bytes.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// An empty text also passes, so the callers check the length of the text separately.
bool only_chars(const std::string& text, const std::string& alphabet) {
  return text.find_first_not_of(alphabet) == std::string::npos;
}

// Must stay above kStandardBase64, which is built from it: within one file, globals are
// initialized in order of definition.
const std::string kLettersDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Leaves out '=', so a text with base64 padding fails only_chars against it.
const std::string kStandardBase64 = kLettersDigits + "+/";

// NIST SP 800-38A, F.2.1 CBC-AES128.Encrypt.
TEST(Aes, NistCbcAes128Vector) {
  const std::string key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::string iv = from_hex("000102030405060708090a0b0c0d0e0f");
  const std::string plain = from_hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  EXPECT_EQ(platform::digest::to_hex(platform::aes::encrypt_128_cbc(key, iv, plain)),
            "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
            "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
}

// Each row breaks one size and keeps the other two valid. Keys of 24 and 32 bytes fit other AES
// variants but not this 128-bit call. The plain text must be whole 16-byte blocks, since this
// layer adds no padding; zero blocks are allowed and encrypt to nothing.
TEST(Aes, RejectsWrongSizes) {
  const std::string block(16, 'k');
  struct Case {
    std::size_t key, iv, plain;
  };
  for (const Case c : {Case{15, 16, 16}, Case{24, 16, 16}, Case{32, 16, 16}, Case{0, 16, 16},
                       Case{16, 15, 16}, Case{16, 16, 17}, Case{16, 16, 1}}) {
    EXPECT_THROW(platform::aes::encrypt_128_cbc(std::string(c.key, 'k'), std::string(c.iv, 'v'),
                                                std::string(c.plain, 'p')),
                 platform::ValueError)
        << c.key << "/" << c.iv << "/" << c.plain;
  }
  EXPECT_EQ(platform::aes::encrypt_128_cbc(block, block, ""), "");
}

TEST(Random, BoundedDraws) {
  EXPECT_THROW(platform::random::below(0), platform::ValueError);
  EXPECT_EQ(platform::random::below(1), 0u);
  // A bound above 2^63 rejects almost half the draws; it must still stay below the bound.
  const std::uint64_t huge = (std::uint64_t{1} << 63) + 1;
  for (int i = 0; i < 100; ++i) EXPECT_LT(platform::random::below(huge), huge);
  EXPECT_EQ(platform::random::bytes(0), "");
  EXPECT_EQ(platform::random::bytes(33).size(), 33u);
  // Two sound draws of 16 bytes agree with a chance of 1 in 2^128, so equal results mean a
  // repeating generator.
  EXPECT_NE(platform::random::bytes(16), platform::random::bytes(16));
}

// The number of NULs added is 16 - length % 16, so 17 gets 15 and a length that is already a
// multiple of 16 gets a whole extra block. std::string equality counts the NULs, so a wrong number
// of them fails.
TEST(UtilPad, FillsWithOneToSixteenNuls) {
  struct Case {
    std::size_t length, added;
  };
  for (const Case c : {Case{0, 16}, Case{1, 15}, Case{15, 1}, Case{16, 16}, Case{17, 15},
                       Case{32, 16}, Case{64, 16}}) {
    const std::string text(c.length, 'x');
    const std::string padded = Util::pad(text);
    EXPECT_EQ(padded, text + std::string(c.added, '\0')) << "length " << c.length;
  }
}

// The size follows from two steps. A text of 16 bytes is padded to 32, base64 writes 4 characters
// for each started group of 3 bytes, which makes 44, and the last group holds 2 bytes, hence one
// '='. For 32 bytes the padded 48 divide evenly by 3 and no '=' appears.
TEST(UtilAes, Base64LengthFollowsPaddedLength) {
  const std::string key = "0123456789abcdef";
  struct Case {
    std::size_t length, base64_chars, equals;
  };
  for (const Case c : {Case{0, 24, 2}, Case{16, 44, 1}, Case{32, 64, 0}, Case{64, 108, 1}}) {
    const std::string out = Util::aes_encrypt_cbc_with_base64(std::string(c.length, 'a'), key);
    EXPECT_EQ(out.size(), c.base64_chars) << "length " << c.length;
    EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '=')), c.equals);
    // The same text and key must give the same output, which rules out a random IV.
    EXPECT_EQ(out, Util::aes_encrypt_cbc_with_base64(std::string(c.length, 'a'), key));
  }
}

// Expected values from `openssl enc -aes-128-cbc -nopad` over the NUL-filled text, with the
// key's hex as both -K and -iv, then `base64`.
TEST(UtilAes, KnownAnswersKeyAsIv) {
  const std::string key = "0123456789abcdef";
  EXPECT_EQ(Util::aes_encrypt_cbc_with_base64("abc", key), "uloj0DPWIwtOuvT4+n46Xw==");
  // These 36 characters are padded to 48 bytes, so the case also covers the chaining over three
  // blocks.
  EXPECT_EQ(Util::aes_encrypt_cbc_with_base64("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij", key),
            "jPukLeambZQ6NGPEOehkHb6X9iBdETwFP1kZs+NYCrCEdR+cmExam4fsFIw6d79Z");
}

// The text is padded before encryption and can have any length, so the key size alone causes these
// errors.
TEST(UtilAes, KeyMustBeSixteenBytes) {
  for (std::size_t length : {0, 15, 17, 24, 32})
    EXPECT_THROW(Util::aes_encrypt_cbc_with_base64("text", std::string(length, 'k')),
                 platform::ValueError)
        << length;
}

// Base64 of 32 hex characters is 44 characters ending in one '='. The id drops that '=', leaving
// 43, and the four-letter prefix brings it to 47.
TEST(UtilKeys, AccessKeyIdIsBase64OfVersion4UuidHex) {
  EXPECT_EQ(Util::generate_access_key_id("").size(), 43u);
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = Util::generate_access_key_id("TKEY");
    // ASSERT ends the test here, because the substr calls below rely on this length.
    ASSERT_EQ(id.size(), 47u);
    ASSERT_EQ(id.substr(0, 4), "TKEY");
    const std::string body = id.substr(4);
    ASSERT_TRUE(only_chars(body, kLettersDigits)) << body;
    // Puts back the dropped '=' so that the strict decoder gets a full 44 characters.
    const std::string hex = platform::base64::decode_strict(body + "=");
    ASSERT_EQ(hex.size(), 32u);
    ASSERT_TRUE(only_chars(hex, "0123456789abcdef")) << hex;
    EXPECT_EQ(hex[12], '4') << hex;                         // version 4
    // The variant's two top bits are 10, which leaves 8, 9, a and b for this digit.
    EXPECT_NE(std::string("89ab").find(hex[16]), std::string::npos) << hex;  // RFC 4122 variant
    seen.insert(id);
  }
  // The set drops duplicates, so 200 entries mean that no id came twice.
  EXPECT_EQ(seen.size(), 200u);
}

// Letters are drawn without replacement. Asking for all 52 must therefore give a permutation of
// the alphabet, which equals it once both are sorted.
TEST(UtilKeys, RandStringRunesDrawsDistinctLetters) {
  const std::string runes(onderacloud::consts::LETTER_RUNES);
  EXPECT_EQ(Util::rand_string_runes(0), "");
  std::string all = Util::rand_string_runes(52);
  std::string sorted_all = all;
  std::string sorted_runes = runes;
  std::sort(sorted_all.begin(), sorted_all.end());
  std::sort(sorted_runes.begin(), sorted_runes.end());
  EXPECT_EQ(sorted_all, sorted_runes);

  const std::string some = Util::rand_string_runes(32);
  // The set is as large as the text only if no letter repeats.
  EXPECT_EQ(std::set<char>(some.begin(), some.end()).size(), 32u);
  EXPECT_TRUE(only_chars(some, runes));

  // 53 is one more than the letters there are. 2^40 has zeros in its low 32 bits, so a count
  // narrowed to 32 bits would pass as a valid 0.
  for (std::int64_t bad : {std::int64_t{53}, std::int64_t{-1}, std::int64_t{1} << 40})
    EXPECT_THROW(Util::rand_string_runes(bad), platform::ValueError) << bad;
}

// Chi-square over 52,000 two-letter draws, for each of the two positions: 51 degrees of
// freedom, whose 99.99th percentile is about 98; 160 is far beyond it, so a sound draw
// does not flake while a skewed or off-by-one shuffle (one letter never first) fails.
TEST(UtilKeys, RandStringRunesPositionsAreUniform) {
  const std::string runes(onderacloud::consts::LETTER_RUNES);
  constexpr int kDraws = 52000;
  std::array<std::map<char, int>, 2> counts;
  for (int i = 0; i < kDraws; ++i) {
    const std::string pair = Util::rand_string_runes(2);
    ++counts[0][pair[0]];
    ++counts[1][pair[1]];
  }
  // 1000 draws are expected for each letter at each position.
  const double expected = kDraws / 52.0;
  for (const auto& position : counts) {
    double chi_square = 0;
    for (char letter : runes) {
      const auto it = position.find(letter);
      // A letter that never came has no map entry and counts as 0. It alone adds (0 - 1000)^2 /
      // 1000 = 1000, far over the limit. Looping over the map instead of the runes would miss it.
      const double observed = it == position.end() ? 0 : it->second;
      chi_square += (observed - expected) * (observed - expected) / expected;
    }
    EXPECT_LT(chi_square, 160.0);
  }
}

// 64 characters without '=' stand for exactly 48 bytes, as 4 characters carry 3.
TEST(UtilKeys, SecretKeyIsSixtyFourBase64Characters) {
  const std::string first = Util::generate_secret_key();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_TRUE(only_chars(first, kStandardBase64)) << first;
  EXPECT_NE(first, Util::generate_secret_key());
}

// GoogleTest builds a new fixture for each test, so the tests do not share one directory object.
class UtilCrc32 : public ::testing::Test {
 protected:
  test_support::TempDir dir;
};

// "123456789" is the published check value of CRC-32 (ITU-T V.42); the larger files
// cross the size of the reader's buffer, with values from python3's zlib.crc32.
TEST_F(UtilCrc32, KnownChecksums) {
  // Repeats all 256 byte values 1000 times, 256,000 bytes in all. NULs, line ends and bytes above
  // 0x7f would expose a reader that stops early, translates text or mixes up signs.
  std::string bytes_cycle;
  for (int i = 0; i < 1000; ++i)
    for (int b = 0; b < 256; ++b) bytes_cycle.push_back(static_cast<char>(b));
  struct Case {
    std::string content;
    std::uint32_t crc;
  };
  for (const Case& c : {Case{"", 0}, Case{"123456789", 0xcbf43926u},
                        Case{std::string(100000, 'a'), 0x1be2fa87u}, Case{bytes_cycle, 0xfc70af1au}}) {
    // Every case writes the same file name, so each checksum also depends on the new content
    // replacing the old.
    const auto path = dir.write("file.bin", c.content);
    EXPECT_EQ(Util::crc32(path.string()), c.crc) << c.content.size() << " bytes";
  }
}

TEST_F(UtilCrc32, FileErrorsNameThePathAndReason) {
  const std::string missing = (dir.path() / "missing.bin").string();
  try {
    Util::crc32(missing);
    // Reached only when nothing was thrown; without it a silent success would pass the test.
    FAIL() << "no error for a missing file";
  } catch (const platform::OsError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }
  // A directory exists but has no file content to read, and must give the same error type as a
  // missing path.
  EXPECT_THROW(Util::crc32(dir.path().string()), platform::OsError);
}

}  // namespace

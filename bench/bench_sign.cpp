// Header signing of the translation request beside the bare cost of its cryptography (two
// SHA-256 digests, the four HMACs of the key chain and the signature HMAC over the same
// texts). Goal: sign() costs at most twice the bare cryptography, also when it must derive
// its signing key.

#include <benchmark/benchmark.h>

#include <string>

#include "onderacloud/Credentials.h"
#include "onderacloud/auth/SignerV4.h"
#include "platform/digest.h"

namespace {

using onderacloud::Credentials;
using onderacloud::auth::MetaData;
using onderacloud::auth::SignerV4;
using onderacloud::base::Request;

const Credentials kCredentials("AKLTexampleAccessKey01", "ZXhhbXBsZVNlY3JldEtleQ==", "translate",
                               "cn-north-1");

Request translation_request() {
  Request request;
  request.set_shema("http");
  request.set_method("POST");
  request.set_host("open.example.test");
  request.set_path("/");
  request.set_query({{"Action", "TranslateText"}, {"Version", "2020-06-01"}});
  request.set_headers({{"Content-Type", "application/json"},
                       {"Host", "open.example.test"},
                       {"User-Agent", "onderacloud-cpp/v1.0.11"}});
  request.set_body(
      R"({"SourceLanguage": "en", "TargetLanguage": "zh", "TextList": ["The quick brown fox jumps over the lazy dog."]})");
  return request;
}

void BM_Sign(benchmark::State& state) {
  // Re-signing replaces the three signing headers in place, so every round does the same work.
  Request request = translation_request();
  for (auto _ : state) {
    SignerV4::sign(request, kCredentials);
    benchmark::DoNotOptimize(request.headers);
  }
}
BENCHMARK(BM_Sign);

// The bridge signs once per process and the signer keeps nothing between calls, so the key
// is always derived afresh; two key pairs in turn keep this figure comparable with earlier
// ones, taken when a series of calls under one pair could reuse its key.
void BM_SignDerivingTheKey(benchmark::State& state) {
  const Credentials other("AKLTexampleAccessKey02", "b3RoZXJTZWNyZXRLZXk=", "translate",
                          "cn-north-1");
  Request request = translation_request();
  bool flip = false;
  for (auto _ : state) {
    SignerV4::sign(request, flip ? other : kCredentials);
    flip = !flip;
    benchmark::DoNotOptimize(request.headers);
  }
}
BENCHMARK(BM_SignDerivingTheKey);

void BM_BareCrypto(benchmark::State& state) {
  Request request = translation_request();
  SignerV4::sign(request, kCredentials);
  MetaData md;
  const std::string canonical = SignerV4::canonical_request_v4(request, md);
  const std::string format_date = request.headers.at("X-Date");
  const std::string date = format_date.substr(0, 8);
  md.set_algorithm("HMAC-SHA256");
  md.set_credential_scope(date + "/cn-north-1/translate/request");
  const std::string signing_str = SignerV4::string_to_sign_v4(
      md, format_date, platform::digest::to_hex(platform::digest::sha256(canonical)));
  const std::string sk = kCredentials.sk.as_string();

  for (auto _ : state) {
    using platform::digest::hmac_sha256;
    benchmark::DoNotOptimize(platform::digest::sha256(request.body));
    benchmark::DoNotOptimize(platform::digest::sha256(canonical));
    const std::string key = hmac_sha256(
        hmac_sha256(hmac_sha256(hmac_sha256(sk, date), "cn-north-1"), "translate"), "request");
    benchmark::DoNotOptimize(hmac_sha256(key, signing_str));
  }
}
BENCHMARK(BM_BareCrypto);

}  // namespace

BENCHMARK_MAIN();

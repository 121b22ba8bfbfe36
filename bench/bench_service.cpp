// 1,000 translation calls through one Service beside 1,000 bare libcurl POSTs of the same
// request on one handle, to the same loopback server in the same run. The Service adds
// preparation, signing, response decoding and JSON rewriting; goal: ratio at most 1.2.
// For steady figures run it on one CPU (taskset -c N): unpinned, where the kernel puts the
// server's thread swings the ratio both ways on a busy machine.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "onderacloud/base/Service.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"

namespace {

constexpr int kCalls = 1000;
const std::string kBody =
    R"({"SourceLanguage": "en", "TargetLanguage": "zh", "TextList": ["The quick brown fox"]})";
const std::string kAnswer =
    R"({"TranslationList":[{"Translation":"\u654f\u6377\u7684\u68d5\u8272\u72d0\u72f8","DetectedSourceLanguage":"en"}],"ResponseMetadata":{"RequestId":"20260101000000","Action":"TranslateText","Version":"2020-06-01","Service":"translate","Region":"cn-north-1"}})";

using Clock = std::chrono::steady_clock;

double service_call(onderacloud::base::Service& service) {
  const auto start = Clock::now();
  platform::json::Object params;
  benchmark::DoNotOptimize(service.json("translate", params, kBody));
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

size_t keep(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The same POST, headers included, with every option set once on one handle.
class BareCurl {
 public:
  explicit BareCurl(const std::string& host)
      : handle_(curl_easy_init()), url_("http://" + host + "/?Action=TranslateText&Version=2020-06-01") {
    for (const std::string& line :
         {std::string("Content-Type: application/json"), "Host: " + host,
          std::string("User-Agent: onderacloud-cpp/v1.0.11"), std::string("X-Date: 20260101T000000Z"),
          std::string("X-Content-Sha256: 0000000000000000000000000000000000000000000000000000000000000000"),
          std::string("Authorization: HMAC-SHA256 Credential=ak/20260101/cn-north-1/translate/request, "
                      "SignedHeaders=content-type;host;x-content-sha256;x-date, "
                      "Signature=0000000000000000000000000000000000000000000000000000000000000000"),
          std::string("Expect:")})
      headers_ = curl_slist_append(headers_, line.c_str());
    curl_easy_setopt(handle_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, kBody.c_str());
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kBody.size()));
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &answer_);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  }
  ~BareCurl() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(handle_);
  }

  double call() {
    const auto start = Clock::now();
    answer_.clear();
    if (curl_easy_perform(handle_) != CURLE_OK) throw std::runtime_error("bare POST failed");
    benchmark::DoNotOptimize(answer_);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

 private:
  CURL* handle_;
  std::string url_;
  curl_slist* headers_ = nullptr;
  std::string answer_;
};

void BM_ServiceJsonBesideBareCurl(benchmark::State& state) {
  test_support::ScopedEnv access_key("ONDERA_ACCESSKEY", "AKLTbench");
  test_support::ScopedEnv secret_key("ONDERA_SECRETKEY", "bench-secret");
  test_support::LoopbackServer server;
  server.reply({200, kAnswer, "application/json", {}, {}});
  auto credentials = std::make_shared<onderacloud::Credentials>("", "", "translate", "cn-north-1");
  auto info = std::make_shared<onderacloud::ServiceInfo>(
      server.host(), onderacloud::HeaderMap{{"Content-Type", "application/json"}}, credentials, 8, 8);
  auto table = std::make_shared<onderacloud::ApiTable>();
  table->emplace("translate",
                 onderacloud::ApiInfo("POST", "/",
                                      {{"Action", "TranslateText"}, {"Version", "2020-06-01"}}, {}, {}));
  onderacloud::base::Service service(info, table);

  BareCurl bare(server.host());

  // The two alternate call by call, so that a busy machine slows both sides alike.
  double service_ms = 0;
  double curl_ms = 0;
  for (auto _ : state) {
    for (int call = 0; call < kCalls; ++call) {
      service_ms += service_call(service);
      curl_ms += bare.call();
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["service_ms_per_1000"] = service_ms / runs;
  state.counters["bare_curl_ms_per_1000"] = curl_ms / runs;
  state.counters["ratio"] = service_ms / curl_ms;
}

BENCHMARK(BM_ServiceJsonBesideBareCurl)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Speed of the JSON reader and writer on a 20 MB service-like answer, and beside it the
// same read+write by python3's json module (json.dumps(json.loads(...))) on the same file,
// timed in one run so that the ratio compares like with like.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "platform/json.h"

namespace {

namespace json = platform::json;

// Measures the JSON reader and writer on one generated answer that is built once and shared by the
// benchmarks and the closing comparison. The registered benchmarks time reading and writing
// together, then each alone, and add a wide object with short members. Afterwards main writes the
// same text to a temporary file, so that python3 works on identical bytes, and prints both speeds
// and their ratio. A python3 that cannot be run changes only the printed report, not the exit
// status.
constexpr std::size_t kAnswerBytes = 20u << 20;

// Words of several scripts, raw UTF-8 as the service sends them, with a few characters
// that need escapes.
const char* const kWords[] = {
    "translation", "service", "caf\xc3\xa9", "na\xc3\xafve", "\xe4\xb8\xad\xe6\x96\x87",
    "\xe7\xbf\xbb\xe8\xaf\x91", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
    "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "\xf0\x9f\x98\x80", "line\\nbreak",
    "\\\"quoted\\\"", "tab\\t", "M\xc3\xbcller", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4",
    "price: 10\xe2\x82\xac", "a/b"};
const char* const kLanguages[] = {"en", "zh", "ja", "de", "fr", "ru", "ko", "es"};

// Size is tested before each entry, so the text passes `bytes` by up to one entry plus the closing
// metadata. Both fit in the 4096 spare bytes reserved, so the string never reallocates while it
// grows.
std::string service_answer(std::size_t bytes) {
  // A fixed seed makes every run of the same program measure the same text.
  std::mt19937 random(20261221);
  auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::string out = "{\"TranslationList\": [";
  out.reserve(bytes + 4096);
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    if (i) out += ", ";
    out += "{\"Translation\": \"";
    // The word count is drawn once, in the loop's initializer, and lies between 5 and 44.
    for (std::size_t w = 0, words = 5 + pick(40); w < words; ++w) {
      if (w) out += ' ';
      // Words go in verbatim: those with special characters already hold their JSON escapes, so a
      // raw quote or line feed never breaks the text.
      out += kWords[pick(std::size(kWords))];
    }
    out += "\", \"DetectedSourceLanguage\": \"";
    out += kLanguages[pick(std::size(kLanguages))];
    // std::to_string prints six decimals, so a pick of 123456 becomes 123.456000 and the reader
    // meets long fractions.
    out += "\", \"Extra\": {\"Score\": " + std::to_string(pick(1000000) / 1000.0) +
           ", \"Tokens\": " + std::to_string(pick(5000)) + ", \"Spans\": [[0, " +
           std::to_string(pick(300)) + "], [1e-3, -2.5E+10]], \"Cached\": " +
           (pick(2) ? "true" : "false") + ", \"Glossary\": null}}";
  }
  out += "], \"ResponseMetadata\": {\"RequestId\": \"20261221191500A1B2C3D4E5F6\", "
         "\"Action\": \"TranslateText\", \"Version\": \"2020-06-01\", \"Service\": "
         "\"translate\", \"Region\": \"cn-north-1\", \"Error\": null}}";
  return out;
}

const std::string& answer() {
  static const std::string text = service_answer(kAnswerBytes);
  return text;
}

void BM_ReadWrite(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::write(json::parse(answer())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer().size()));
}
BENCHMARK(BM_ReadWrite)->Unit(benchmark::kMillisecond);

// The parsed value is a temporary destroyed within each iteration, so its teardown is part of the
// measured time.
void BM_Read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(answer()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer().size()));
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

// Parsing happens once, before the loop, so only writing is timed. The rate counts the bytes of
// the source text, not of the text written, which keeps it on the same scale as the other figures.
void BM_Write(benchmark::State& state) {
  const json::Value value = json::parse(answer());
  for (auto _ : state) benchmark::DoNotOptimize(json::write(value));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer().size()));
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

// An object with a million members, to show that reading stays linear.
void BM_ReadMillionMembers(benchmark::State& state) {
  // The keys are all distinct; a reader that compared each new key with all earlier ones would
  // need about 5 * 10^11 comparisons here.
  std::string text = "{";
  for (int i = 0; i < 1000000; ++i) text += (i ? ", \"member" : "\"member") + std::to_string(i) + "\": 1";
  text += "}";
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadMillionMembers)->Unit(benchmark::kMillisecond);

constexpr int kComparisonRounds = 3;  // timed runs per turn
constexpr int kComparisonTurns = 3;

// Keeps the fastest run, since other load on the machine can only add time. The starting 1e9
// seconds merely has to exceed any real run.
double our_best_seconds(const std::string& text) {
  double best = 1e9;
  for (int i = 0; i < kComparisonRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(json::write(json::parse(text)));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// python3's best time for the same read+write of `path`, if it can be run.
std::optional<double> python_best_seconds(const std::filesystem::path& path) {
  // The round count is spliced in so that both sides get equally many tries. Reading the file
  // stays outside python's timer, while decoding its bytes is timed. The script holds only single
  // quotes because the shell wraps it in double ones.
  const std::string command =
      "python3 -c \"import json, sys, time\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "best = 1e9\n"
      "for _ in range(" + std::to_string(kComparisonRounds) + "):\n"
      "    start = time.perf_counter()\n"
      "    json.dumps(json.loads(data.decode('utf-8')))\n"
      "    best = min(best, time.perf_counter() - start)\n"
      "print(best)\" '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  double seconds;
  const bool read = std::fscanf(pipe, "%lf", &seconds) == 1;
  // pclose comes first in the test so that the pipe is closed even when no number was read. A
  // missing python3 makes the shell exit non-zero, which ends here as nullopt.
  if (::pclose(pipe) != 0 || !read) return std::nullopt;
  return seconds;
}

void compare_with_python() {
  const std::string& text = answer();
  const auto path = std::filesystem::temp_directory_path() / "trelvo-bench-json-answer.json";
  // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
  // closed before python3 opens it.
  std::ofstream(path, std::ios::binary) << text;
  const double megabytes = static_cast<double>(text.size()) / (1 << 20);
  // Alternating turns, so that a change in the machine's load between them touches both.
  double ours = our_best_seconds(text);
  std::optional<double> python = python_best_seconds(path);
  // Counts from 1 because the first turn was taken above; if python3 failed there, no further
  // turns are tried.
  for (int turn = 1; turn < kComparisonTurns && python; ++turn) {
    ours = std::min(ours, our_best_seconds(text));
    if (const auto again = python_best_seconds(path)) python = std::min(*python, *again);
  }
  std::filesystem::remove(path);
  std::printf("\nread+write of a %.1f MB service answer (best of %d)\n", megabytes,
              kComparisonTurns * kComparisonRounds);
  std::printf("  ours:    %8.1f MB/s\n", megabytes / ours);
  if (!python) {
    std::printf("  python3: could not be run\n");
    return;
  }
  std::printf("  python3: %8.1f MB/s\n", megabytes / *python);
  // Python's time over ours: 0.6 s against 0.1 s prints 6.00x, and a value below 1 means python3
  // was faster.
  std::printf("  ratio:   %8.2fx faster than python3\n", *python / ours);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compare_with_python();
  return 0;
}

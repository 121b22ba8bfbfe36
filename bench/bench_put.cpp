// Uploads a 1 GiB file through Service::put to a loopback server that counts and drops the
// body, and reports the process's peak resident memory: the file must be streamed, never
// held (goal: peak under 32 MiB).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "onderacloud/base/Service.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::uint64_t kFileSize = std::uint64_t{1} << 30;

double peak_resident_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

void BM_Put1GiBFile(benchmark::State& state) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "upload.bin").string();
  {
    // Sparse: a GiB of zeros without a GiB of disk.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kFileSize)) != 0)
      throw std::runtime_error("cannot make the upload file");
    ::close(fd);
  }
  test_support::LoopbackServer server;
  server.discard_bodies();
  auto credentials = std::make_shared<onderacloud::Credentials>("ak", "sk", "s", "r");
  auto info = std::make_shared<onderacloud::ServiceInfo>(server.host(), onderacloud::HeaderMap{},
                                                         credentials, 8, 8);
  onderacloud::base::Service service(info, std::make_shared<onderacloud::ApiTable>());
  const double resident_before = peak_resident_mib();

  for (auto _ : state) {
    const auto result = service.put(server.url("/upload"), path, onderacloud::HeaderMap{});
    if (!result.first) state.SkipWithError("the upload was not answered with 200");
  }
  const auto received = server.received();
  if (received.empty() || received.back().body_size != kFileSize)
    state.SkipWithError("the server did not receive the whole file");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  state.counters["peak_rss_MiB"] = peak_resident_mib();
  state.counters["peak_rss_before_MiB"] = resident_before;
}

BENCHMARK(BM_Put1GiBFile)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

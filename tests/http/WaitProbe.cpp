// Measures what waiting for a reply costs: one exchange with a service that answers after ten
// seconds, and the process's CPU time spent meanwhile. Run by hand:
//   http_wait_probe            (or under /usr/bin/time -v)
#include "HttpFixture.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main() {
  using namespace std::chrono_literals;
  HttpFixture fixture;
  fixture.service.Script({support::Reply::Late(10s, "[]")});
  const Text url = T(fixture.service.Url());

  const double cpuBefore = CpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  const ConexionHttp::HttpResult result = fixture.Exchange({.url = url, .fields = u"data=[]&"});
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  const double cpu = CpuSeconds() - cpuBefore;

  std::printf("connected %d, reply %s\n", result.connected ? 1 : 0,
              ToUtf8(result.Results()).c_str());
  std::printf("wall %.3f s, cpu %.4f s, %.3f %% of a core\n", wall, cpu, 100.0 * cpu / wall);
  return result.Results() == u"[]" ? 0 : 1;
}

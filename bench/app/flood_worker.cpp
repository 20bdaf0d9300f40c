// Stands in for Shrinkmill: writes progress events as fast as it can, then the summary.
#include <cstdio>
#include <cstdlib>

int main() {
  const char* count = std::getenv("QUILLON_FLOOD_EVENTS");
  const long events = count ? std::atol(count) : 100000;
  for (long i = 0; i < events; ++i) {
    std::printf("{\"type\":\"progress\",\"fraction\":%.6f,\"index\":0,\"total\":1}\n",
                static_cast<double>(i) / static_cast<double>(events));
  }
  std::printf("{\"type\":\"finished\",\"successes\":1,\"failures\":0,\"skips\":0,\"cancelled\":0}\n");
  return 0;
}

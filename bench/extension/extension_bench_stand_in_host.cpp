// Stand-in host for the hand-over benchmark: reads its standard input to the end, then
// records the wall-clock time and the byte count in $QUILLON_BENCH_RECORD.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main() {
  char buffer[1 << 16];
  unsigned long long bytes = 0;
  for (ssize_t n; (n = read(0, buffer, sizeof buffer)) != 0;) {
    if (n < 0) return 1;
    bytes += static_cast<unsigned long long>(n);
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const char* path = std::getenv("QUILLON_BENCH_RECORD");
  if (!path) return 1;
  const std::string_view partial = ".partial";
  char temporary[4096];
  std::snprintf(temporary, sizeof temporary, "%s%.*s", path, static_cast<int>(partial.size()), partial.data());
  FILE* file = std::fopen(temporary, "w");
  if (!file) return 1;
  std::fprintf(file, "%lld %ld %llu\n", static_cast<long long>(now.tv_sec), now.tv_nsec, bytes);
  std::fclose(file);
  return std::rename(temporary, path) == 0 ? 0 : 1;
}

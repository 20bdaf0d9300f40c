// convert_media_script TEMPLATE OUTPUT: writes the conversion script, its format cases
// filled in from the action vocabulary. A build step.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "conversion_formats.h"
#include "exit_statuses.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: convert_media_script TEMPLATE OUTPUT\n", stderr);
    return quillon::kExitUsage;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto filled = quillon::ScriptWithFormatCases(script);
  if (!in || !filled) {
    std::fprintf(stderr, "convert_media_script: no %s line in %s\n", quillon::kFormatCasesMarker.data(), argv[1]);
    return quillon::kExitFailure;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << *filled;
  out.close();
  return out ? quillon::kExitSuccess : quillon::kExitFailure;
}

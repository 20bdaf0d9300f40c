// conversion_formats OUTPUT: writes the conversion script's table of formats. A build step.
#include <cstdio>
#include <fstream>

#include "conversion_formats.h"
#include "exit_statuses.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: conversion_formats OUTPUT\n", stderr);
    return quillon::kExitUsage;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << quillon::ConversionFormatsTable();
  out.close();
  return out ? quillon::kExitSuccess : quillon::kExitFailure;
}

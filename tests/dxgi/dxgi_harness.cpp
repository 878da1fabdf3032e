#include "dxgi_harness.h"

#include <cstdio>

std::string ReportText(const Report& report, const char* key) {
  const auto it = report.find(key);
  return it == report.end() ? "(missing)" : it->second;
}

int CountLogLines(const std::string& path) {
  FILE* log = fopen(path.c_str(), "r");
  if (!log) return -1;
  int lines = 0;
  for (int c; (c = fgetc(log)) != EOF;) lines += c == '\n';
  fclose(log);
  return lines;
}

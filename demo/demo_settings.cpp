#include "demo_settings.h"

#include <cerrno>
#include <cstdlib>

namespace {

bool ParseDouble(const char* text, double low, double high, double& out) {
  char* end = nullptr;
  errno = 0;
  const double value = strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !(value >= low && value <= high)) return false;
  out = value;
  return true;
}

bool ParseFlag(const char* text, bool& out) {
  if ((text[0] != '0' && text[0] != '1') || text[1] != '\0') return false;
  out = text[0] == '1';
  return true;
}

}  // namespace

bool ReadDemoSettings(const char* (*lookup)(const char* name), DemoSettings& settings, std::string& error) {
  auto fail = [&](const char* name) {
    error = std::string("bad value of ") + name;
    return false;
  };
  if (const char* v = lookup("PACEMARK_DEMO_SECONDS"); v && !ParseDouble(v, 0, 86400, settings.seconds)) {
    return fail("PACEMARK_DEMO_SECONDS");
  }
  if (const char* v = lookup("PACEMARK_DEMO_WORK_MS"); v && !ParseDouble(v, 0, 10000, settings.workMs)) {
    return fail("PACEMARK_DEMO_WORK_MS");
  }
  if (const char* v = lookup("PACEMARK_DEMO_WARMUP_SECONDS");
      v && !ParseDouble(v, 0, 86400, settings.warmupSeconds)) {
    return fail("PACEMARK_DEMO_WARMUP_SECONDS");
  }
  if (const char* v = lookup("PACEMARK_DEMO_EXIT_CODE")) {
    // Any 32-bit exit code, given as unsigned or as a negative signed number.
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll(v, &end, 10);
    if (end == v || *end != '\0' || errno != 0 || value < -2147483648LL || value > 4294967295LL) {
      return fail("PACEMARK_DEMO_EXIT_CODE");
    }
    settings.exitCode = static_cast<unsigned long>(static_cast<unsigned long long>(value) & 0xFFFFFFFFull);
  }
  if (const char* v = lookup("PACEMARK_DEMO_DEVICES")) {
    if ((v[0] != '1' && v[0] != '2') || v[1] != '\0') return fail("PACEMARK_DEMO_DEVICES");
    settings.devices = v[0] - '0';
  }
  if (const char* v = lookup("PACEMARK_DEMO_COUNT_PIXELS"); v && !ParseFlag(v, settings.countPixels)) {
    return fail("PACEMARK_DEMO_COUNT_PIXELS");
  }
  if (const char* v = lookup("PACEMARK_DEMO_CREATE_TWICE"); v && !ParseFlag(v, settings.createTwice)) {
    return fail("PACEMARK_DEMO_CREATE_TWICE");
  }
  if (const char* v = lookup("PACEMARK_DEMO_FAIL_FIRST_DEVICE"); v && !ParseFlag(v, settings.failFirstDevice)) {
    return fail("PACEMARK_DEMO_FAIL_FIRST_DEVICE");
  }
  if (const char* v = lookup("PACEMARK_DEMO_REPORT")) settings.reportPath = v;
  return true;
}

// The demo game's settings, read from environment variables (it takes no
// command line, because the launcher gives it none).
#pragma once

#include <string>

struct DemoSettings {
  double seconds = 10;        // PACEMARK_DEMO_SECONDS
  double workMs = 0;          // PACEMARK_DEMO_WORK_MS: busy work per frame
  double warmupSeconds = 0;   // PACEMARK_DEMO_WARMUP_SECONDS: frames left out of the statistics
  unsigned long exitCode = 0; // PACEMARK_DEMO_EXIT_CODE
  int devices = 1;            // PACEMARK_DEMO_DEVICES: 1 or 2
  bool countPixels = false;   // PACEMARK_DEMO_COUNT_PIXELS
  bool createTwice = false;   // PACEMARK_DEMO_CREATE_TWICE: two Direct3DCreate9 calls
  bool failFirstDevice = false;  // PACEMARK_DEMO_FAIL_FIRST_DEVICE: a CreateDevice that fails first
  std::string reportPath;     // PACEMARK_DEMO_REPORT
};

// Reads the settings through lookup (name -> value, or null when unset).
// False with the offending variable named in error when a value is malformed.
bool ReadDemoSettings(const char* (*lookup)(const char* name), DemoSettings& settings, std::string& error);

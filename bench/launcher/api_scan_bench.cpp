// /r:AUTO's scan over image sets made to cost it: how long it takes and how
// much memory it holds, whatever the images hold.
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api_scan.h"

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A PE32 image with one section holding its import and delay-import tables.
std::vector<uint8_t> MakeImage(const std::vector<std::string>& imports, const std::vector<std::string>& delayed) {
  constexpr uint32_t kRva = 0x1000, kOffset = 0x200;
  std::vector<uint8_t> section((imports.size() + 1) * 20 + (delayed.size() + 1) * 32, 0);
  auto addName = [&](const std::string& name) {
    const uint32_t rva = kRva + static_cast<uint32_t>(section.size());
    section.insert(section.end(), name.begin(), name.end());
    section.push_back(0);
    return rva;
  };
  for (size_t i = 0; i < imports.size(); ++i) Put32(section, i * 20 + 12, addName(imports[i]));
  const size_t delayAt = (imports.size() + 1) * 20;
  for (size_t i = 0; i < delayed.size(); ++i) {
    Put32(section, delayAt + i * 32, 1);
    Put32(section, delayAt + i * 32 + 4, addName(delayed[i]));
  }
  std::vector<uint8_t> image(kOffset, 0);
  image[0] = 'M', image[1] = 'Z';
  Put32(image, 0x3C, 0x40);
  std::memcpy(&image[0x40], "PE\0\0", 4);
  const size_t fileHeader = 0x44, optional = fileHeader + 20;
  Put16(image, fileHeader, 0x14C);
  Put16(image, fileHeader + 2, 1);
  Put16(image, fileHeader + 16, 224);
  Put16(image, optional, 0x10B);
  Put32(image, optional + 28, 0x400000);
  Put32(image, optional + 60, kOffset);
  Put32(image, optional + 92, 16);
  const size_t directories = optional + 96;
  Put32(image, directories + 8, kRva), Put32(image, directories + 12, 20);
  if (!delayed.empty()) {
    Put32(image, directories + 13 * 8, kRva + static_cast<uint32_t>(delayAt));
    Put32(image, directories + 13 * 8 + 4, 32);
  }
  const size_t header = optional + 224;
  std::memcpy(&image[header], ".idata", 6);
  Put32(image, header + 8, static_cast<uint32_t>(section.size()));
  Put32(image, header + 12, kRva);
  Put32(image, header + 16, static_cast<uint32_t>(section.size()));
  Put32(image, header + 20, kOffset);
  image.insert(image.end(), section.begin(), section.end());
  return image;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::vector<std::string> Repeated(const std::string& name, size_t count) {
  return std::vector<std::string>(count, name);
}

std::vector<std::string> Distinct(const std::string& stem, size_t count, size_t length) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    std::string name = stem + std::to_string(i);
    name.resize(length, 'x');
    names.push_back(name + ".dll");
  }
  return names;
}

SIZE_T PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  return counters.PrivateUsage;
}

SIZE_T PeakBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PeakPagefileUsage;
}

void Measure(const char* shape, const std::string& game) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  const SIZE_T before = PrivateBytes();
  const SIZE_T peakBefore = PeakBytes();
  QueryPerformanceCounter(&start);
  const std::vector<std::string> names = GameLibraries(game);
  const int32_t row = RendererForLibraries(names);
  QueryPerformanceCounter(&end);
  const double ms =
      1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  size_t held = 0;
  for (const std::string& name : names) held += name.size();
  std::printf("%-58s %8.1f ms  %6zu names (%5zu KB)  private +%5zu KB  peak +%6zu KB  row %d\n", shape, ms,
              names.size(), held / 1024, (PrivateBytes() - before) / 1024,
              PeakBytes() > peakBefore ? (PeakBytes() - peakBefore) / 1024 : 0, static_cast<int>(row));
}

}  // namespace

int main() {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  const std::string folder = std::string(temp) + "pacemark-api-scan-bench-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  std::vector<std::string> made;
  auto make = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    Write(folder + "\\" + name, bytes);
    made.push_back(folder + "\\" + name);
    return folder + "\\" + name;
  };

  // 4000 entries naming one library, whose 4000 entries name the next.
  make("big.dll", MakeImage(Repeated("d3d8.dll", 4000), {}));
  const std::string repeated = make("repeated.exe", MakeImage(Repeated("big.dll", 4000), {}));
  // Every entry a different long name, each a file beside the game with as
  // many names of its own: the most any image set can make it read.
  const std::vector<std::string> beside = Distinct("lib", 300, 40);
  for (size_t i = 0; i < beside.size(); ++i)
    make(beside[i], MakeImage(Distinct("n" + std::to_string(i) + "_", 4096, 250), {}));
  const std::string wide = make("wide.exe", MakeImage(beside, Distinct("late", 4096, 250)));
  // As many small libraries beside the game as it names.
  const std::vector<std::string> small = Distinct("small", 300, 8);
  for (size_t i = 0; i < small.size(); ++i) make(small[i], MakeImage({"user32.dll"}, {}));
  const std::string many = make("many.exe", MakeImage(small, {}));
  // The game imports itself, 4096 times over, plain and delay-loaded.
  const std::string self = make("self.exe", MakeImage(Repeated("self.exe", 4096), Repeated("SELF.EXE", 4096)));

  std::printf("api_scan_bench: GameLibraries + RendererForLibraries over image sets made to cost the scan\n");
  for (int round = 0; round < 2; ++round) {
    Measure("4000 x big.dll, each 4000 x d3d8.dll", repeated);
    Measure("300 libraries beside (4096 names each) + 4096 delay names", wide);
    Measure("300 small libraries beside, one name each", many);
    Measure("self-import 2 x 4096", self);
  }
  for (const std::string& path : made) DeleteFileA(path.c_str());
  RemoveDirectoryA(folder.c_str());
  return 0;
}

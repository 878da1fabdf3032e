// Cross-check of the decoder against objdump: reads "VA length text" lines on
// standard input for instructions of the PE file named on the command line,
// decodes each from the file's bytes (in 64-bit mode for a PE32+ file), and
// prints every disagreement and the count.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decoder.h"

namespace {

struct Section {
  uint64_t va;
  uint32_t size;
  uint32_t fileOffset;
};

uint32_t Read32(const std::vector<uint8_t>& f, size_t at) {
  if (at + 4 > f.size()) return 0;
  return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}
uint16_t Read16(const std::vector<uint8_t>& f, size_t at) {
  if (at + 2 > f.size()) return 0;
  return static_cast<uint16_t>(f[at] | (f[at + 1] << 8));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: latchkit_decode_check FILE.dll < listing\n");
    return 2;
  }
  FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<uint8_t> file;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) file.insert(file.end(), chunk, chunk + n);
  std::fclose(in);

  const uint32_t pe = Read32(file, 0x3C);
  const uint16_t sectionCount = Read16(file, pe + 6);
  const uint16_t optionalSize = Read16(file, pe + 20);
  // PE32+ (magic 20B) has an 8-byte ImageBase at offset 24 of the optional header.
  const bool pe64 = Read16(file, pe + 24) == 0x20B;
  const uint64_t imageBase =
      pe64 ? Read32(file, pe + 24 + 24) | (uint64_t{Read32(file, pe + 24 + 28)} << 32) : Read32(file, pe + 24 + 28);
  const latchkit::Mode mode = pe64 ? latchkit::Mode::k64 : latchkit::Mode::k32;
  std::vector<Section> sections;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const size_t h = pe + 24 + optionalSize + 40u * i;
    sections.push_back({imageBase + Read32(file, h + 12), Read32(file, h + 16), Read32(file, h + 20)});
  }

  char line[512];
  unsigned long checked = 0, disagreements = 0, outside = 0;
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    unsigned long long va = 0;
    int length = 0;
    int consumed = 0;
    if (std::sscanf(line, "%llx %d %n", &va, &length, &consumed) < 2) continue;
    const Section* s = nullptr;
    for (const Section& c : sections)
      if (va >= c.va && va < c.va + c.size) s = &c;
    if (s == nullptr) {
      ++outside;
      continue;
    }
    const size_t at = s->fileOffset + (va - s->va);
    const size_t avail = std::min<size_t>(s->va + s->size - va, file.size() - at);
    latchkit::Instruction ins;
    const latchkit::DecodeStatus status = latchkit::DecodeInstruction(file.data() + at, avail, &ins, mode);
    ++checked;
    int ours = status == latchkit::DecodeStatus::kOk ? ins.length : 0;
    // objdump folds fwait (9B) into the x87 instruction after it; the CPU runs
    // them as two, and so does the decoder.
    if (ours == 1 && length > 1 && file[at] == 0x9B && file[at + 1] >= 0xD8 && file[at + 1] <= 0xDF &&
        latchkit::DecodeInstruction(file.data() + at + 1, avail - 1, &ins, mode) == latchkit::DecodeStatus::kOk)
      ours += ins.length;
    if (ours == length) continue;
    if (++disagreements <= 40) {
      line[std::strcspn(line, "\n")] = 0;
      std::printf("%08llx objdump %d ours %d (%s):", va, length, ours,
                  status == latchkit::DecodeStatus::kOk        ? "ok"
                  : status == latchkit::DecodeStatus::kInvalid ? "invalid"
                                                               : "truncated");
      for (size_t i = 0; i < 15 && i < avail; ++i) std::printf(" %02x", file[at + i]);
      std::printf("  | %s\n", line + consumed);
    }
  }
  std::printf("%s: %lu instructions checked, %lu disagreements\n", argv[1], checked, disagreements);
  if (outside != 0) std::printf("%lu addresses outside every section\n", outside);
  return disagreements == 0 && checked > 0 ? 0 : 1;
}

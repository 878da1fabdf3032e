#include "api_scan.h"

#include <windows.h>

#include <cstring>
#include <set>

#include "command_line.h"
#include "launch_game.h"
#include "renderer_names.h"
#include "wide_text.h"

namespace {

// Graphics API libraries in the order they decide, each with the key of the
// row that hooks it. A key the renderer table lacks is passed over.
struct ApiLibrary {
  const char* library;  // lower case, without ".dll"
  const char* rendererKey;
};
constexpr ApiLibrary kApiLibraries[] = {
    {"d3d12", "D3D10"}, {"d3d11", "D3D10"},  {"dxgi", "D3D10"}, {"d3d10", "D3D10"}, {"d3d10_1", "D3D10"},
    {"vulkan-1", "VK"}, {"opengl32", "OGL"}, {"d3d9", "D3D9"},  {"d3d8", "D3D8"},
};

// Longer names are no library a game imports; they are skipped, not cut.
constexpr size_t kMaxLibraryName = 260;
// Past this many descriptors a table is corrupt (a real one has tens).
constexpr size_t kMaxDescriptors = 4096;
// Bounds on a whole game's scan, whatever its images hold: the libraries read
// beside it (a real game imports tens), and the descriptors read in all.
constexpr size_t kMaxLibrariesBeside = 128;
constexpr size_t kMaxScanDescriptors = 8192;

constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kDelayImportDirectory = 13;

// Bounds-checked little-endian reads over the file's bytes.
class ImageBytes {
 public:
  ImageBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  bool Read16(uint64_t offset, uint32_t& value) const {
    if (!Has(offset, 2)) return false;
    value = data_[offset] | data_[offset + 1] << 8;
    return true;
  }
  bool Read32(uint64_t offset, uint32_t& value) const {
    if (!Has(offset, 4)) return false;
    value = static_cast<uint32_t>(data_[offset]) | static_cast<uint32_t>(data_[offset + 1]) << 8 |
            static_cast<uint32_t>(data_[offset + 2]) << 16 | static_cast<uint32_t>(data_[offset + 3]) << 24;
    return true;
  }
  bool Read64(uint64_t offset, uint64_t& value) const {
    uint32_t low = 0, high = 0;
    if (!Read32(offset, low) || !Read32(offset + 4, high)) return false;
    value = static_cast<uint64_t>(high) << 32 | low;
    return true;
  }
  // A terminated string of printable characters at offset, at most maxLength long.
  bool ReadName(uint64_t offset, std::string& name) const {
    name.clear();
    for (; Has(offset, 1); ++offset) {
      const uint8_t c = data_[offset];
      if (c == 0) return !name.empty();
      if (c < 0x20 || c == 0x7F || name.size() == kMaxLibraryName) return false;
      name += static_cast<char>(c);
    }
    return false;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

struct Section {
  uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

class PeImage {
 public:
  explicit PeImage(const ImageBytes& bytes) : bytes_(bytes) { valid_ = ReadHeaders(); }

  bool valid() const { return valid_; }
  uint64_t imageBase() const { return imageBase_; }

  bool Directory(uint32_t index, uint32_t& rva) const {
    uint32_t size = 0;
    if (index >= directoryCount_) return false;
    return bytes_.Read32(directories_ + index * 8ull, rva) && bytes_.Read32(directories_ + index * 8ull + 4, size) &&
           rva != 0 && size != 0;
  }

  // The file offset that holds rva, as the loader would place the sections.
  bool FileOffset(uint64_t rva, uint64_t& offset) const {
    for (const Section& s : sections_) {
      if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
        offset = s.rawOffset + (rva - s.virtualAddress);
        return bytes_.Has(offset, 1);
      }
    }
    if (rva < headersSize_) {  // the headers map at their own offsets
      offset = rva;
      return bytes_.Has(offset, 1);
    }
    return false;
  }

 private:
  bool ReadHeaders() {
    uint32_t magic = 0, peOffset = 0, signature = 0;
    if (!bytes_.Read16(0, magic) || magic != 0x5A4D || !bytes_.Read32(0x3C, peOffset)) return false;
    if (!bytes_.Read32(peOffset, signature) || signature != 0x00004550) return false;
    const uint64_t fileHeader = peOffset + 4ull;
    uint32_t sectionCount = 0, optionalSize = 0;
    if (!bytes_.Read16(fileHeader + 2, sectionCount) || !bytes_.Read16(fileHeader + 16, optionalSize)) return false;
    const uint64_t optional = fileHeader + 20;
    uint32_t optionalMagic = 0;
    if (!bytes_.Read16(optional, optionalMagic)) return false;
    uint64_t countAt = 0;
    if (optionalMagic == 0x10B) {  // PE32
      uint32_t base = 0;
      if (!bytes_.Read32(optional + 28, base)) return false;
      imageBase_ = base;
      countAt = optional + 92;
    } else if (optionalMagic == 0x20B) {  // PE32+
      if (!bytes_.Read64(optional + 24, imageBase_)) return false;
      countAt = optional + 108;
    } else {
      return false;
    }
    if (!bytes_.Read32(optional + 60, headersSize_) || !bytes_.Read32(countAt, directoryCount_)) return false;
    directories_ = countAt + 4;
    // Only the directories that the optional header's stated size holds count.
    const uint64_t room = directories_ - optional <= optionalSize ? (optional + optionalSize - directories_) / 8 : 0;
    if (directoryCount_ > room) directoryCount_ = static_cast<uint32_t>(room);
    const uint64_t table = optional + optionalSize;
    for (uint32_t i = 0; i < sectionCount; ++i) {
      const uint64_t at = table + i * 40ull;
      Section s{};
      if (!bytes_.Read32(at + 8, s.virtualSize) || !bytes_.Read32(at + 12, s.virtualAddress) ||
          !bytes_.Read32(at + 16, s.rawSize) || !bytes_.Read32(at + 20, s.rawOffset))
        break;
      // Bytes past the section's mapped size are not part of it.
      if (s.virtualSize != 0 && s.virtualSize < s.rawSize) s.rawSize = s.virtualSize;
      sections_.push_back(s);
    }
    return true;
  }

  const ImageBytes& bytes_;
  bool valid_ = false;
  uint64_t imageBase_ = 0;
  uint32_t headersSize_ = 0;
  uint32_t directoryCount_ = 0;
  uint64_t directories_ = 0;
  std::vector<Section> sections_;
};

// Lower case, ASCII letters only, as the loader compares names.
std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The names met so far, each kept once (in its first spelling), and how many
// more descriptors the scan may read.
struct NameList {
  explicit NameList(size_t descriptorBudget) : budget(descriptorBudget) {}
  void Add(const std::string& name) {
    if (seen.insert(LowerCase(name)).second) names.push_back(name);
  }
  // False once the budget is spent.
  bool Spend() {
    if (budget == 0) return false;
    --budget;
    return true;
  }
  std::vector<std::string> names;
  std::set<std::string> seen;
  size_t budget;
};

// Adds the name at rva when it reads as one.
void AddName(const ImageBytes& bytes, const PeImage& image, uint64_t rva, NameList& names) {
  uint64_t offset = 0;
  std::string name;
  if (image.FileOffset(rva, offset) && bytes.ReadName(offset, name)) names.Add(name);
}

void ReadImports(const ImageBytes& bytes, const PeImage& image, NameList& names) {
  uint32_t rva = 0;
  if (!image.Directory(kImportDirectory, rva)) return;
  // Descriptors of 20 bytes up to one of zeros; the name's RVA at 12.
  for (size_t i = 0; i < kMaxDescriptors && names.Spend(); ++i) {
    uint64_t at = 0;
    uint32_t fields[5] = {};
    if (!image.FileOffset(rva + i * 20ull, at)) return;
    for (int f = 0; f < 5; ++f) {
      if (!bytes.Read32(at + f * 4ull, fields[f])) return;
    }
    if (fields[0] == 0 && fields[1] == 0 && fields[2] == 0 && fields[3] == 0 && fields[4] == 0) return;
    if (fields[3] != 0) AddName(bytes, image, fields[3], names);
  }
}

void ReadDelayImports(const ImageBytes& bytes, const PeImage& image, NameList& names) {
  uint32_t rva = 0;
  if (!image.Directory(kDelayImportDirectory, rva)) return;
  // Descriptors of 32 bytes up to one without a name; attributes at 0, the
  // name at 4: an RVA when bit 0 is set, else (the oldest linkers) an address.
  for (size_t i = 0; i < kMaxDescriptors && names.Spend(); ++i) {
    uint64_t at = 0;
    uint32_t attributes = 0, name = 0;
    if (!image.FileOffset(rva + i * 32ull, at) || !bytes.Read32(at, attributes) || !bytes.Read32(at + 4, name) ||
        name == 0)
      return;
    if (attributes & 1) {
      AddName(bytes, image, name, names);
    } else if (name >= image.imageBase()) {
      AddName(bytes, image, name - image.imageBase(), names);
    }
  }
}

// Lower case, without a ".dll" ending.
std::string BaseName(const std::string& library) {
  std::string base = LowerCase(library);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
  return base;
}

// Maps the file read-only and hands its bytes to read; false when it cannot.
template <typename Read>
bool WithMappedFile(const std::string& path, Read read) {
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool done = false;
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && static_cast<uint64_t>(size.QuadPart) <= SIZE_MAX) {
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping != nullptr) {
      if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) {
        read(static_cast<const uint8_t*>(view), static_cast<size_t>(size.QuadPart));
        UnmapViewOfFile(view);
        done = true;
      }
      CloseHandle(mapping);
    }
  }
  CloseHandle(file);
  return done;
}

void ReadImageImports(const uint8_t* data, size_t size, NameList& names) {
  const ImageBytes bytes(data, size);
  const PeImage image(bytes);
  if (!image.valid()) return;
  ReadImports(bytes, image, names);
  ReadDelayImports(bytes, image, names);
}

void ReadFileImports(const std::string& path, NameList& names) {
  WithMappedFile(path, [&](const uint8_t* data, size_t size) { ReadImageImports(data, size, names); });
}

// The file beside the game that the loader takes for name, as a lower-case
// key; empty for a name it does not look for there.
std::string BesideKey(std::string name) {
  // A name with a path of its own is not looked for beside the game.
  if (name.find_first_of("\\/:") != std::string::npos) return {};
  // The loader adds ".dll" to a name without an extension.
  if (name.find('.') == std::string::npos) name += ".dll";
  return LowerCase(name);
}

}  // namespace

std::vector<std::string> ImportedLibraries(const uint8_t* data, size_t size) {
  NameList names(2 * kMaxDescriptors);
  ReadImageImports(data, size, names);
  return names.names;
}

int32_t RendererForLibraries(const std::vector<std::string>& libraries) {
  std::vector<std::string> bases;
  for (const std::string& library : libraries) bases.push_back(BaseName(library));
  for (const ApiLibrary& api : kApiLibraries) {
    bool imported = false;
    for (const std::string& base : bases) imported = imported || base == api.library;
    if (!imported) continue;
    const int32_t row = RendererRowForKey(api.rendererKey);
    if (row >= 0) return row;
  }
  return kDefaultRendererIndex;
}

std::vector<std::string> GameLibraries(const std::string& gameFullPath) {
  NameList names(kMaxScanDescriptors);
  ReadFileImports(gameFullPath, names);
  const size_t separator = gameFullPath.find_last_of("\\/");
  const std::string folder = separator == std::string::npos ? std::string() : gameFullPath.substr(0, separator + 1);
  // Each file once, the game's own included, however often and however
  // spelt its name stands.
  std::set<std::string> read = {LowerCase(gameFullPath.substr(folder.size()))};
  const size_t direct = names.names.size();
  for (size_t i = 0; i < direct && read.size() <= kMaxLibrariesBeside && names.budget > 0; ++i) {
    const std::string key = BesideKey(names.names[i]);
    if (key.empty() || !read.insert(key).second) continue;
    const std::string beside = folder + key;
    const DWORD attributes = GetFileAttributesW(Widen(beside).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    ReadFileImports(beside, names);
  }
  return names.names;
}

int32_t RendererForGame(const char* gamePath) {
  std::wstring fullPath;
  size_t filePart = 0;
  if (!FindGame(Widen(gamePath), fullPath, filePart)) return kDefaultRendererIndex;
  return RendererForLibraries(GameLibraries(Utf8(fullPath)));
}

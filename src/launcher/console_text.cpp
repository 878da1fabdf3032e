#include "console_text.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "wide_text.h"

namespace {

// Whole text through WriteConsoleW; false when stdout is no console, so that
// the caller writes the bytes instead.
bool WriteConsoleText(const std::wstring& wide) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  for (size_t at = 0; at < wide.size();) {
    DWORD written = 0;
    if (!WriteConsoleW(out, wide.data() + at, static_cast<DWORD>(wide.size() - at), &written, nullptr) || written == 0)
      return at != 0;  // once part is shown, the bytes must not show it twice
    at += written;
  }
  return true;
}

void WriteToStdout(void*, const char* text) { WriteStdout(text); }

// Formats into a string of the text's own length and hands it to sink.
void FormatTo(TextSink sink, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return;
  std::string text(static_cast<size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  sink.write(sink.context, text.c_str());
}

}  // namespace

std::string AnsiBytes(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), length, nullptr, nullptr);
  return bytes;
}

void WriteStdout(const char* text) {
  // Whatever stdio still holds goes first, so the order stays.
  std::fflush(stdout);
  const std::wstring wide = Widen(text);
  if (wide.empty() || WriteConsoleText(wide)) return;
  std::fputs(AnsiBytes(wide).c_str(), stdout);
  std::fflush(stdout);
}

TextSink StdoutSink() { return TextSink{WriteToStdout, nullptr}; }

void PrintTo(TextSink sink, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatTo(sink, format, args);
  va_end(args);
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatTo(StdoutSink(), format, args);
  va_end(args);
}

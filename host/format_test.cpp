/*
 * Formats the same arguments with FormatText and with vsnprintf and compares the returned length
 * and the buffer joined in one string, so that a wrong count fails just as a wrong text does.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/host.h"

namespace {

// The size passed may be smaller than the buffer, to force a cut, but never above its 64 bytes.
std::string Fast(int size, const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  int n = FormatText(buffer, size, format, args);
  va_end(args);
  return std::to_string(n) + ":" + buffer;
}

std::string Reference(int size, const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  return std::to_string(n) + ":" + buffer;
}

// Every text the screens print must come out exactly as vsnprintf makes it, cut or not.
TEST(FormatTextTest, AgreesWithVsnprintf) {
#define SAME(size, ...) EXPECT_EQ(Fast(size, __VA_ARGS__), Reference(size, __VA_ARGS__)) << #__VA_ARGS__
  SAME(64, "\x02%d", 100000);
  SAME(64, "%d|%i|%u", -32768, 0, 4294967295u);
  SAME(64, "%ld %lu", -2147483648L, 4000000000UL);
  SAME(64, "[%4d] [%-4d] [%04d] [%05d] [%2d]", 7, 7, 7, -7, 12345);
  SAME(64, "%s|%10s|%-10s|%.3s|%.0s|", "abc", "abc", "abc", "abcdef", "abc");
  SAME(64, "%c%c %x %X %02x", 'A', '\x07', 255, 255, 10);
  SAME(64, "100%% done %s", "");
  SAME(64, " Record %4d / %4d ", 1, 320);
  SAME(64, "%5.2f and %e", 3.14159, 2.5);  // floating point: vsnprintf itself
  // The plus sign is not a flag FormatText parses, so the first conversion already sends the whole
  // format to vsnprintf.
  SAME(64, "%+d %lld %p", 5, 1LL << 40, nullptr);
  SAME(8, "%s", "longer than eight");
  // Both sides must give 6:1234, the uncut length beside the four characters that fit.
  SAME(5, "%d", 123456);
  SAME(1, "%s", "x");
#undef SAME
}

}  // namespace

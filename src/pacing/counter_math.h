// Arithmetic over performance-counter readings and whole milliseconds, all
// of it modulo the width it is kept in, so that readings that wrap and a
// pacing clock that wraps stay a period apart. Pure: no system calls.
#pragma once

#include <cstdint>

// value * multiplier / divisor, truncated toward zero, without overflow for
// any value below 2^63 / multiplier * divisor; divisor above 0. Split so that
// value * multiplier never leaves 64 bits; both halves truncate toward zero
// with the same sign, so the sum equals the plain quotient.
constexpr int64_t Scale(int64_t value, int64_t multiplier, int64_t divisor) {
  return value / divisor * multiplier + value % divisor * multiplier / divisor;
}

// Counter ticks per second as the steps count them: the frequency, or 1000
// when the counter falls back to the multimedia timer's milliseconds.
constexpr int64_t TicksPerSecond(int64_t frequency) { return frequency > 0 ? frequency : 1000; }

// Whole milliseconds of one counter reading, reading * 1000 / frequency
// truncated toward zero, exact for any reading; a frequency of 0 or below
// means the reading already is milliseconds.
constexpr int64_t CounterToMs(int64_t reading, int64_t frequency) {
  return frequency > 0 ? Scale(reading, 1000, frequency) : reading;
}

// to - from of two millisecond values, cut to signed 32 bits: the pacing
// clock wraps modulo 2^32 and its differences with it.
constexpr int32_t WrappedMsAfter(int64_t from, int64_t to) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(to) - static_cast<uint64_t>(from)));
}

// Difference of two converted readings, cut to signed 32 bits; never a tick
// difference converted afterwards, which can differ by one.
constexpr int32_t MsBetween(int64_t fromReading, int64_t toReading, int64_t frequency) {
  return WrappedMsAfter(CounterToMs(fromReading, frequency), CounterToMs(toReading, frequency));
}

// later - earlier and reading + ticks, modulo 2^64.
constexpr int64_t TicksAfter(int64_t later, int64_t earlier) {
  return static_cast<int64_t>(static_cast<uint64_t>(later) - static_cast<uint64_t>(earlier));
}
constexpr int64_t AddTicks(int64_t reading, int64_t ticks) {
  return static_cast<int64_t>(static_cast<uint64_t>(reading) + static_cast<uint64_t>(ticks));
}

// Microseconds as counter ticks, truncated.
constexpr int64_t UsToTicks(int64_t us, int64_t ticksPerSecond) { return Scale(us, ticksPerSecond, 1'000'000); }
// Counter ticks as whole microseconds and milliseconds, truncated.
constexpr int64_t TicksToUs(int64_t ticks, int64_t ticksPerSecond) { return Scale(ticks, 1'000'000, ticksPerSecond); }
constexpr int64_t TicksToMs(int64_t ticks, int64_t ticksPerSecond) { return Scale(ticks, 1000, ticksPerSecond); }

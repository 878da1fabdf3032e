#include "value_counts.h"

bool ValueCounts::AddSparse(int64_t value, uint64_t count) {
  const auto found = sparse_.find(value);
  if (found != sparse_.end()) {
    found->second += count;
    return true;
  }
  if (sparse_.size() >= kMostSparseValues) {
    overflowed_ = true;
    return false;
  }
  sparse_.emplace(value, count);
  return true;
}

int64_t ValueCounts::Nth(uint64_t index) const {
  // ForEach cannot stop early; the dense run is short enough to walk whole.
  int64_t result = 0;
  bool found = false;
  uint64_t before = 0;
  ForEach([&](int64_t value, uint64_t count) {
    if (!found && index < before + count) {
      result = value;
      found = true;
    }
    before += count;
  });
  return result;
}

long double ValueCounts::SumOfLargest(uint64_t count) const {
  // The values from the smallest one among the largest count upwards.
  const uint64_t skipped = total_ - count;
  long double sum = 0;
  uint64_t before = 0;
  ForEach([&](int64_t value, uint64_t n) {
    const uint64_t end = before + n;
    if (end > skipped) {
      const uint64_t taken = before >= skipped ? n : end - skipped;
      sum += static_cast<long double>(value) * static_cast<long double>(taken);
    }
    before = end;
  });
  return sum;
}

uint64_t ValueCounts::CountAbove(double limit) const {
  uint64_t above = 0;
  ForEach([&](int64_t value, uint64_t count) {
    if (static_cast<double>(value) > limit) above += count;
  });
  return above;
}

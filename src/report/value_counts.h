// Exact counts of whole-millisecond values, in memory that does not grow
// with the number of values counted: what lets the report hold a log of any
// length and still give its median and lows exactly.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

class ValueCounts {
 public:
  // Values a log holds (a second below zero to 15 s) get a counter each;
  // the rare others a table entry each, up to kMostSparseValues of them.
  static constexpr int64_t kDenseLow = -1024;
  static constexpr int64_t kDenseHigh = 15360;
  static constexpr size_t kMostSparseValues = 65536;

  ValueCounts() : dense_(static_cast<size_t>(kDenseHigh - kDenseLow)) {}

  // Counts value count times. A value beyond the dense run that would need
  // table entry kMostSparseValues + 1 is not counted and sets overflowed().
  void Add(int64_t value, uint64_t count = 1) {
    if (value >= kDenseLow && value < kDenseHigh) {
      dense_[static_cast<size_t>(value - kDenseLow)] += count;
    } else if (!AddSparse(value, count)) {
      return;
    }
    total_ += count;
  }

  uint64_t total() const { return total_; }
  bool overflowed() const { return overflowed_; }

  // The value at index (0-based) in ascending order; total() must exceed index.
  int64_t Nth(uint64_t index) const;
  // Sum of the count largest values (count at most total()).
  long double SumOfLargest(uint64_t count) const;
  // How many values lie above limit.
  uint64_t CountAbove(double limit) const;

  // Calls visit(value, count) for every value counted, in ascending order.
  template <typename Visit>
  void ForEach(Visit visit) const {
    auto sparse = sparse_.begin();
    for (; sparse != sparse_.end() && sparse->first < kDenseLow; ++sparse) visit(sparse->first, sparse->second);
    for (size_t i = 0; i < dense_.size(); ++i) {
      if (dense_[i] != 0) visit(kDenseLow + static_cast<int64_t>(i), dense_[i]);
    }
    for (; sparse != sparse_.end(); ++sparse) visit(sparse->first, sparse->second);
  }

 private:
  bool AddSparse(int64_t value, uint64_t count);

  std::vector<uint64_t> dense_;
  std::map<int64_t, uint64_t> sparse_;
  uint64_t total_ = 0;
  bool overflowed_ = false;
};

#pragma once
// Summary of a series of timings.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <vector>

struct Summary {
  std::size_t n = 0;
  double p50 = 0;
  double p99 = 0;
  double mean = 0;
};

// Nearest-rank percentiles: every figure is a time that was really measured.
inline Summary Summarize(std::vector<double> samples) {
  Summary s;
  s.n = samples.size();
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  const auto rank = [&](double p) {
    const auto k = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(k, 1, samples.size()) - 1];
  };
  s.p50 = rank(0.50);
  s.p99 = rank(0.99);
  s.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
  return s;
}

#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

// Runs work(begin, end) over [0, count) in a few threads when the run is long enough to pay
// for starting them (at least `least` items each), else in this thread alone. Each item must
// be independent of the others. The first exception of a part, in part order, is thrown here
// once every part is done.
template <typename TWork>
void InParts(size_t count, size_t least, const TWork &work) {
  const size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, count / std::max<size_t>(1, least)});
  if (threads <= 1) {
    work(size_t(0), count);
    return;
  }
  std::vector<std::exception_ptr> failures(threads);
  std::vector<std::thread> running;
  running.reserve(threads - 1);
  const auto part = [&](size_t t) {
    try {
      work(count * t / threads, count * (t + 1) / threads);
    } catch (...) {
      failures[t] = std::current_exception();
    }
  };
  for (size_t t = 1; t < threads; ++t) running.emplace_back(part, t);
  part(0);
  for (std::thread &thread : running) thread.join();
  for (const std::exception_ptr &failure : failures)
    if (failure) std::rethrow_exception(failure);
}

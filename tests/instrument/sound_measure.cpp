/*
 * Measures rendered sound by two routes, through Hann-windowed spectra and directly on the
 * samples. The peak search scans an in-place FFT for the strongest bin, then refines around it
 * with magnitude_at, which evaluates the same windowed spectrum between bins. Centroid and spread
 * are the two results of one moment calculation, which runs anew for each call. The envelope's
 * levels can be searched with first_window, whose result is an index into them, not a sample
 * position.
 */
#include "sound_measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

namespace sound_test {

namespace {

constexpr double pi = 3.14159265358979323846;

// Falls to zero at both ends, i = 0 and i = n - 1; n must be at least 2, as n - 1 is the divisor.
double hann(std::size_t i, std::size_t n) {
  return 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(n - 1));
}

// Works in place and leaves the result unscaled. The length must be a power of two: both the
// reordering and the doubling of len rely on it.
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // j runs through the bit-reversed values of i, for n = 8: 4, 2, 6, 1, 5, 3, 7. Swapping only
  // when i < j keeps a pair from being swapped back.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> t = 1;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * t;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        t *= w;
      }
    }
  }
}

}  // namespace

double magnitude_at(std::span<const float> s, double hz, double rate) {
  // The recurrence of the Goertzel filter, on the windowed samples.
  const double w = 2 * pi * hz / rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0, window_sum = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double h = hann(i, s.size());
    window_sum += h;
    const double s0 = h * s[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double re = s1 - s2 * std::cos(w);
  const double im = s2 * std::sin(w);
  // A sine of amplitude A shows at its positive frequency as about A * window_sum / 2, hence the 2
  // and the division.
  return 2 * std::sqrt(re * re + im * im) / window_sum;
}

double peak_hz(std::span<const float> s, double rate, double lo, double hi) {
  // The strongest bin of a zero-padded FFT, then a search on the windowed
  // spectrum itself within a bin either side.
  std::size_t n = 1;
  while (n < 4 * s.size()) n *= 2;
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < s.size(); ++i) a[i] = hann(i, s.size()) * s[i];
  fft(a);
  const double bin = rate / static_cast<double>(n);
  double best = lo, best_mag = -1;
  for (auto k = static_cast<std::size_t>(lo / bin); k <= static_cast<std::size_t>(hi / bin) && k < n / 2; ++k) {
    if (std::abs(a[k]) > best_mag) best_mag = std::abs(a[k]), best = static_cast<double>(k) * bin;
  }
  // Golden-section search: with g about 0.618, one inner point of the old bracket serves again in
  // the new one, so each round needs only one new magnitude_at. It relies on a single peak within
  // the bracket.
  const double g = (std::sqrt(5.0) - 1) / 2;
  double left = best - bin, right = best + bin;
  double c = right - g * (right - left), d = left + g * (right - left);
  double mc = magnitude_at(s, c, rate), md = magnitude_at(s, d, rate);
  while (right - left > 0.001) {
    if (mc > md) {
      right = d, d = c, md = mc;
      c = right - g * (right - left);
      mc = magnitude_at(s, c, rate);
    } else {
      left = c, c = d, mc = md;
      d = left + g * (right - left);
      md = magnitude_at(s, d, rate);
    }
  }
  return (left + right) / 2;
}

namespace {

// The power-weighted mean frequency and standard deviation of frequency of
// the windowed spectrum.
std::pair<double, double> spectral_moments(std::span<const float> s, double rate) {
  // The largest power of two that fits, so samples past it are ignored: 1000 samples use the first
  // 512.
  std::size_t n = 1;
  while (n * 2 <= s.size()) n *= 2;
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) a[i] = hann(i, n) * s[i];
  fft(a);
  double weighted = 0, squares = 0, total = 0;
  for (std::size_t k = 1; k < n / 2; ++k) {
    const double p = std::norm(a[k]);
    const double f = static_cast<double>(k) * rate / static_cast<double>(n);
    weighted += p * f;
    squares += p * f * f;
    total += p;
  }
  if (total <= 0) return {0, 0};
  const double mean = weighted / total;
  // Rounding can bring the difference just below zero for a very narrow spectrum, and sqrt would
  // then give NaN.
  return {mean, std::sqrt(std::max(0.0, squares / total - mean * mean))};
}

}  // namespace

double spectral_spread(std::span<const float> s, double rate) { return spectral_moments(s, rate).second; }

double spectral_centroid(std::span<const float> s, double rate) { return spectral_moments(s, rate).first; }

std::vector<double> envelope_db(std::span<const float> s, std::size_t step, std::size_t window) {
  std::vector<double> out;
  for (std::size_t at = 0; at < s.size(); at += step) {
    const std::size_t from = at >= window / 2 ? at - window / 2 : 0;
    const std::size_t to = std::min(s.size(), at + window / 2);
    double peak = 0;
    for (std::size_t i = from; i < to; ++i) peak = std::max(peak, static_cast<double>(std::fabs(s[i])));
    // A peak of 0.5 gives about -6 dB; a silent window gets -400, as the logarithm of zero is not
    // finite.
    out.push_back(peak > 0 ? 20 * std::log10(peak) : -400.0);
  }
  return out;
}

long first_window(const std::vector<double>& levels, double db, bool falling, std::size_t from) {
  for (std::size_t i = from; i < levels.size(); ++i)
    if (falling ? levels[i] <= db : levels[i] >= db) return static_cast<long>(i);
  return -1;
}

double largest_step(std::span<const float> s) {
  double most = 0;
  for (std::size_t i = 1; i < s.size(); ++i) most = std::max(most, static_cast<double>(std::fabs(s[i] - s[i - 1])));
  return most;
}

// A steady ramp gives about 0, while the samples 0, 0, 0.5 give 0.5; fewer than three samples give
// 0.
double largest_bend(std::span<const float> s) {
  double most = 0;
  for (std::size_t i = 2; i < s.size(); ++i)
    most = std::max(most, static_cast<double>(std::fabs(s[i] - 2 * s[i - 1] + s[i - 2])));
  return most;
}

double cents(double hz, double reference) { return 1200 * std::log2(hz / reference); }

double rms(std::span<const float> s) {
  double sum = 0;
  for (float x : s) sum += static_cast<double>(x) * x;
  return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

}  // namespace sound_test

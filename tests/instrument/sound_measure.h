#pragma once
// Measurements of rendered sound for the voice tests: the spectrum's value at
// any frequency, a peak found to a fraction of a cent, the spectrum's centroid
// and spread, and a level envelope in dB.

#include <cstddef>
#include <span>
#include <vector>

namespace sound_test {

// Magnitude of the Hann-windowed spectrum at `hz`, scaled so that a sine of
// amplitude A gives A.
double magnitude_at(std::span<const float> s, double hz, double rate);

// The frequency of the strongest component between `lo` and `hi` (Hz): a scan,
// then a search on the windowed spectrum's peak to 0.001 Hz.
double peak_hz(std::span<const float> s, double rate, double lo, double hi);

// How wide the spectrum spreads about its power-weighted mean frequency: the
// power-weighted standard deviation of frequency (Hz).
double spectral_spread(std::span<const float> s, double rate);
// The power-weighted mean frequency itself (Hz): how bright the sound is.
double spectral_centroid(std::span<const float> s, double rate);

// The level in dB (full scale 0) every `step` samples: the peak over `window`
// samples centred there, a window that must span at least one period.
std::vector<double> envelope_db(std::span<const float> s, std::size_t step, std::size_t window);

// The first window index from `from` on whose level is at or below (`falling`)
// or at or above `db`; -1 when none is.
long first_window(const std::vector<double>& levels, double db, bool falling, std::size_t from = 0);

// The largest step between neighbouring samples.
double largest_step(std::span<const float> s);
// The largest second difference |x[n] - 2 x[n-1] + x[n-2]|: a high-pass that
// a click (a jump in level or slope) stands out of, while a tone's own curve
// stays small.
double largest_bend(std::span<const float> s);

double cents(double hz, double reference);

double rms(std::span<const float> s);

}  // namespace sound_test

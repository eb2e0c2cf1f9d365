#include "instrument/fm/fm_output.h"

#include <cmath>

#include "instrument/fm/fm_tables.h"

namespace instrument::fm {

OutputStage::OutputStage(double sample_rate) : pole_(std::exp(-2 * pi * dc_block_hz / sample_rate)) {}

void OutputStage::process(std::span<float> samples) {
  for (float& s : samples) {
    // y[n] = x[n] - x[n-1] + p y[n-1]: a zero at 0 Hz, a pole just inside it.
    const double in = s;
    double out = in - last_in_ + pole_ * last_out_;
    // Once the notes are silent the tail shrinks towards zero for ever; far
    // below the last bit of any output it is let go, so that silence is exact.
    if (in == 0 && std::fabs(out) < dc_block_floor) out = 0;
    last_in_ = in;
    last_out_ = out;
    s = soft_limit(static_cast<float>(out));
  }
}

float soft_limit(float x) {
  const float a = std::fabs(x);
  if (a <= limiter_knee) return x;
  const float room = 1.0f - limiter_knee;
  const float y = limiter_knee + room * std::tanh((a - limiter_knee) / room);
  return std::copysign(y, x);
}

}  // namespace instrument::fm

#include "librarian/voice_description.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "instrument/fm/fm_envelope.h"
#include "instrument/fm/fm_operator.h"
#include "instrument/fm/fm_tables.h"

namespace librarian {

namespace {

namespace fm = instrument::fm;
constexpr int middle_c = fm::scaling_middle_key;

// Bright: the strong partials reach the sixth harmonic of the carrier, or a
// strong feedback sharpens a modulator that is heard.
constexpr double bright_partial = 6.0;
constexpr int bright_feedback = 5;
constexpr double heard_index = 0.5;
constexpr double fast_attack_s = 0.02;
// A note that takes longer than this to fall by 40 dB is long.
constexpr double long_s = 1.5;
constexpr double fall_db = 40.0;

double modulation_index(const instrument::FmVoice& v) {
  if (v.modulator.attack == 0) return 0;  // the modulator never sounds
  return fm::modulation_radians * std::pow(10.0, -fm::total_level_step_db * v.modulator.total_level / 20.0);
}

// About index + 1 sidebands on each side are strong: the highest of them, as a
// multiple of the carrier's frequency.
double highest_strong_partial(const instrument::FmVoice& v) {
  return 1 + (modulation_index(v) + 1) * fm::operator_pitch(v.modulator, middle_c).scale /
                 fm::operator_pitch(v.carrier, middle_c).scale;
}

bool bright(const instrument::FmVoice& v) {
  if (modulation_index(v) < heard_index / 5) return false;
  return highest_strong_partial(v) >= bright_partial ||
         (v.feedback >= bright_feedback && modulation_index(v) >= heard_index);
}

// Seconds for a held carrier to fall `fall_db` below its peak; infinity when it holds above.
double fall_time(const instrument::FmVoice& v) {
  const fm::EnvelopeRates r = fm::effective_rates(v.carrier, middle_c, v.sustain);
  const double first = std::min(fall_db, r.decay1_level_db);
  double t = r.decay1 == 0 ? (first > 0 ? INFINITY : 0) : fm::decay_time_at(r.decay1) * first / fm::silence_db;
  if (first < fall_db) t += r.decay2 == 0 ? INFINITY : fm::decay_time_at(r.decay2) * (fall_db - first) / fm::silence_db;
  return t;
}

constexpr double step_s = 0.001;
constexpr double longest_hold_s = 6.0, shortest_hold_s = 0.2, settle_s = 0.3, longest_release_s = 6.0;
constexpr double range_db = 60.0;

struct Trace {
  std::vector<double> modulator, carrier;  // dB below full, one a step
  std::size_t key_off = 0;
};

// Runs the engine's envelopes at middle C: held until both have settled (or
// for long enough), then let go until both are silent.
Trace trace(const instrument::FmVoice& v) {
  const fm::RateSteps steps(step_s);
  const fm::EnvelopeRates mr = fm::effective_rates(v.modulator, middle_c, v.sustain);
  const fm::EnvelopeRates cr = fm::effective_rates(v.carrier, middle_c, v.sustain);
  fm::Envelope m, c;
  m.start();
  c.start();
  Trace t;
  // Settled: in its second decay, silent, or held for good by a rate of 0.
  auto settled = [](const fm::Envelope& e, const fm::EnvelopeRates& r) {
    switch (e.stage()) {
      case fm::EnvelopeStage::attack: return r.attack == 0;
      case fm::EnvelopeStage::decay1: return r.decay1 == 0;
      default: return true;
    }
  };
  const auto most_held = static_cast<std::size_t>(longest_hold_s / step_s);
  std::size_t settled_at = most_held;
  for (std::size_t i = 0; i < most_held; ++i) {
    t.modulator.push_back(m.step(mr, steps));
    t.carrier.push_back(c.step(cr, steps));
    if (settled_at == most_held && settled(m, mr) && settled(c, cr)) settled_at = i;
    if (settled_at != most_held && i >= std::max(settled_at + static_cast<std::size_t>(settle_s / step_s),
                                                 static_cast<std::size_t>(shortest_hold_s / step_s)))
      break;
  }
  t.key_off = t.carrier.size();
  m.release();
  c.release();
  const auto most_released = static_cast<std::size_t>(longest_release_s / step_s);
  for (std::size_t i = 0; i < most_released && !(m.done() && c.done()); ++i) {
    t.modulator.push_back(m.step(mr, steps));
    t.carrier.push_back(c.step(cr, steps));
  }
  return t;
}

std::string seconds_text(double s) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

}  // namespace

std::string describe_voice(const instrument::VoiceData& voice, const std::vector<std::string>& marks) {
  const instrument::FmVoice v = instrument::decode_voice(voice);
  std::string text = bright(v) ? "bright" : "dark";
  const fm::EnvelopeRates r = fm::effective_rates(v.carrier, middle_c, v.sustain);
  if (r.attack == 0) text += ", silent";
  else text += fm::attack_time_at(r.attack) <= fast_attack_s ? ", fast attack" : ", slow attack";
  text += fall_time(v) > long_s ? ", long" : ", short";
  for (std::size_t i = 0; i < marks.size(); ++i) text += (i == 0 ? "; " : ", ") + marks[i];
  return text;
}

std::vector<std::string> envelope_lines(const instrument::VoiceData& voice, int columns, int rows) {
  columns = std::max(columns, 8);
  rows = std::max(rows, 2);
  const Trace t = trace(instrument::decode_voice(voice));
  const std::size_t total = t.carrier.size();
  const auto cols = static_cast<std::size_t>(columns);
  std::vector<std::string> grid(static_cast<std::size_t>(rows), std::string(cols, ' '));
  auto row_of = [&](double db) { return static_cast<std::size_t>(db / range_db * rows); };
  const std::size_t off_col = std::min(cols - 1, t.key_off * cols / std::max<std::size_t>(total, 1));
  for (auto& line : grid) line[off_col] = '|';
  for (std::size_t col = 0; col < cols; ++col) {
    const std::size_t i = std::min(total - 1, (2 * col + 1) * total / (2 * cols));
    const std::size_t mr = row_of(t.modulator[i]), cr = row_of(t.carrier[i]);
    if (mr < grid.size()) grid[mr][col] = 'm';
    if (cr < grid.size()) grid[cr][col] = (mr == cr) ? '*' : 'c';
  }
  std::vector<std::string> lines;
  for (std::size_t r = 0; r < grid.size(); ++r) {
    char label[16];
    std::snprintf(label, sizeof label, "%4d dB ", -static_cast<int>(std::lround(range_db * r / rows)));
    lines.push_back(label + ("|" + grid[r]));
  }
  lines.push_back(std::string(8, ' ') + "+" + std::string(cols, '-'));
  const std::string start = "0 s", end = seconds_text(static_cast<double>(total) * step_s);
  std::string times = std::string(9, ' ') + start;
  times += std::string(cols > start.size() + end.size() ? cols - start.size() - end.size() : 1, ' ') + end;
  lines.push_back(times);
  lines.push_back(std::string(9, ' ') + "m modulator, c carrier, * both; | key off at " +
                  seconds_text(static_cast<double>(t.key_off) * step_s));
  return lines;
}

}  // namespace librarian

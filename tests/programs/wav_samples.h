#pragma once
// The samples of a 16-bit mono WAV file, for tests that listen to what a
// program wrote.

#include <string>
#include <vector>

namespace test_support {

// Empty when the file is not 16-bit mono PCM at `rate`.
std::vector<float> wav_samples(const std::string& path, double rate);

}  // namespace test_support

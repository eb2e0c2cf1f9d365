// The WAV writer: a file any player reads, its samples as given, its failures said.

#include "util/wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/sound_file.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::read_wav;

// Each test gets its own scratch folder, and contents() reads the file back with the test
// support's reader, so the header and samples are judged apart from the writer.
class WavFile : public ::testing::Test {
 protected:
  std::optional<test_support::WavContents> contents() {
    // Cleared first, so that a reason printed after a failed read belongs to this read and not an
    // earlier one.
    why.clear();
    return read_wav(path, why);
  }
  test_support::ScratchDir scratch;
  // Members are initialised in the order declared, so `scratch` must stay above the paths taken
  // from it.
  std::string dir = scratch.path(), path = scratch.path("out.wav"), why;
};

TEST_F(WavFile, HoldsSixteenBitMonoSamplesAsGivenClippedToFullScale) {
  struct Case {
    float in;
    std::int16_t out;
  };
  // Scaling is by 32767 and then rounding: 0.5 gives 16383.5, a tie that goes to the even 16384,
  // and -0.25 gives -8191.75, so -8192. Clipping stops at -32767, so -32768 never appears here.
  const Case cases[] = {
      {0.0f, 0},
      {1.0f, 32767},
      {-1.0f, -32767},
      {0.5f, 16384},
      {-0.25f, -8192},
      {1.5f, 32767},
      {-7.0f, -32767},
      {std::numeric_limits<float>::infinity(), 32767},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  std::vector<float> in;
  for (const Case& c : cases) in.push_back(c.in);
  // Past the writer's own buffer, in pieces of odd sizes.
  std::vector<float> ramp(5000);
  // Scaling by 32767 undoes this division, so ramp sample i must read back as exactly i; a lost,
  // repeated or swapped piece shows at its index.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 32767.0f;
  {
    platform::WavFile w(path, 44100);
    ASSERT_TRUE(w.ok()) << w.error();
    EXPECT_TRUE(w.write(in));
    EXPECT_TRUE(w.write(std::span(ramp).first(1234)));
    EXPECT_TRUE(w.write(std::span(ramp).subspan(1234)));
    EXPECT_EQ(w.frames(), in.size() + ramp.size());
    EXPECT_TRUE(w.close()) << w.error();
  }
  auto wav = contents();
  ASSERT_TRUE(wav) << why;
  EXPECT_EQ(wav->format, 1);
  EXPECT_EQ(wav->channels, 1);
  EXPECT_EQ(wav->bits, 16);
  EXPECT_EQ(wav->rate, 44100u);
  ASSERT_EQ(wav->samples.size(), in.size() + ramp.size());
  // The nine cases were written first, so the ramp starts at sample 9 of the file.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(wav->samples[i], cases[i].out) << "sample " << cases[i].in;
  for (std::size_t i = 0; i < ramp.size(); ++i)
    ASSERT_EQ(wav->samples[std::size(cases) + i], static_cast<std::int16_t>(i));
}

// The image of a file written whole is the file WavFile writes, byte for byte.
TEST_F(WavFile, AnImageIsTheFileTheWriterWrites) {
  std::vector<float> samples(3001);
  // The peak of 1.2 goes past full scale, so both ways of making the file must also clip alike.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(static_cast<float>(i) * 0.01f) * 1.2f;
  // Zero samples compares the files that hold no sound.
  for (const std::size_t n : {std::size_t{0}, samples.size()}) {
    SCOPED_TRACE(n);
    {
      platform::WavFile w(path, 48000);
      EXPECT_TRUE(w.write(std::span(samples).first(n)));
      EXPECT_TRUE(w.close()) << w.error();
    }
    EXPECT_EQ(platform::wav_image(std::span(samples).first(n), 48000), test_support::read_file(path));
  }
}

TEST_F(WavFile, IsWholeAfterEverySyncAndWhenEmpty) {
  platform::WavFile w(path, 48000);
  // The writer stays open during the reads below, so what they find was put there by sync() and
  // not by close().
  ASSERT_TRUE(w.sync());
  auto wav = contents();
  ASSERT_TRUE(wav) << why;
  EXPECT_TRUE(wav->samples.empty());

  std::vector<float> tone(480, 0.5f);
  ASSERT_TRUE(w.write(tone));
  ASSERT_TRUE(w.sync());
  wav = contents();
  ASSERT_TRUE(wav) << why;
  EXPECT_EQ(wav->samples.size(), 480u);

  // Samples after a sync go on at the end, not over the header.
  ASSERT_TRUE(w.write(tone));
  ASSERT_TRUE(w.close());
  wav = contents();
  ASSERT_TRUE(wav) << why;
  EXPECT_EQ(wav->samples.size(), 960u);
}

TEST_F(WavFile, AFileThatCannotBeCreatedOrWrittenIsSaid) {
  platform::WavFile missing(dir + "/no/such/folder.wav", 48000);
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cannot create the WAV file: No such file or directory"), std::string::npos)
      << missing.error();
  EXPECT_FALSE(missing.write(std::vector<float>(10)));
  EXPECT_FALSE(missing.close());

  // A full disk: the failure shows by the close at the latest, and stays.
  platform::WavFile full("/dev/full", 48000);
  // On Linux /dev/full opens normally and fails writes with ENOSPC, so the constructor succeeds
  // and the error comes later.
  ASSERT_TRUE(full.ok()) << full.error();
  std::vector<float> second(48000, 0.25f);
  bool all_well = full.write(second);
  // The call stands left of &&, so it runs even after an earlier failure.
  all_well = full.write(second) && all_well;
  all_well = full.close() && all_well;
  EXPECT_FALSE(all_well);
  EXPECT_NE(full.error().find("No space left on device"), std::string::npos) << full.error();
  EXPECT_FALSE(full.write(second));
  EXPECT_FALSE(full.close());
}

}  // namespace

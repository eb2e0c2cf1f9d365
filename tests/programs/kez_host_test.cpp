// kez as a script runs it: the built program without a terminal, sending a bank
// file to a pseudo-terminal posing as the keyboard's MIDI port.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/programs/host_process.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::FakeKeyboardPort;
using test_support::HostProcess;
using Bytes = std::vector<std::uint8_t>;

constexpr int seconds = 1000;

class KezHost : public ::testing::Test {
 protected:
  void SetUp() override { dir = test_support::make_scratch_dir(); }
  void TearDown() override { test_support::remove_dir(dir); }
  std::unique_ptr<HostProcess> start(std::vector<std::string> args) {
    return std::make_unique<HostProcess>(KEZ_PATH, args,
                                         std::vector<std::string>{"KEZ_MIDI=" + port.device(), "XDG_STATE_HOME=" + dir + "/state",
                                                                  "XDG_CONFIG_HOME=" + dir + "/config"},
                                         dir);
  }
  FakeKeyboardPort port;
  std::string dir;
};

TEST_F(KezHost, TransmitOnlySendsTheDemoBankBanksOneToFourThenZero) {
  const Bytes demo = test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez");
  ASSERT_EQ(demo.size(), 493u);
  test_support::write_file(dir + "/demo.kez", demo);
  auto p = start({"/t", "demo"});
  const Bytes got = port.read_until_quiet(5 * seconds);
  EXPECT_EQ(p->wait(60 * seconds), 0) << p->err();
  Bytes expected;
  for (int bank : {1, 2, 3, 4, 0}) {
    expected.insert(expected.end(), demo.begin() + 72 * bank, demo.begin() + 72 * (bank + 1));
    expected.push_back(0xC0);
    expected.push_back(static_cast<std::uint8_t>(100 + bank));
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(p->out(), "");
}

TEST_F(KezHost, AFileThatCannotBeSentIsAFailure) {
  auto p = start({"/t", "missing"});
  EXPECT_EQ(p->wait(60 * seconds), 1);
  EXPECT_EQ(p->err(), "File not found: missing.kez\n");
  EXPECT_TRUE(port.read_until_quiet(200).empty());
}

}  // namespace

// kez on a terminal as users have them: the built program in tmux, typed at
// and read back from the screen.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/programs/host_process.h"
#include "tests/programs/tmux_session.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::joined;
using test_support::shell_quoted;
using test_support::TmuxSession;
using Rows = std::vector<std::string>;

constexpr int seconds = 1000;
constexpr int patience = 20 * seconds;  // a loaded machine may be slow; a working program is not

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

class KezScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::make_scratch_dir();
    test_support::write_file(dir + "/demo.kez", test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez"));
  }
  void TearDown() override {
    session.reset();
    test_support::remove_dir(dir);
  }
  // kez started from a shell that has written a line of its own before.
  void start(int columns, int rows, const std::string& args, std::vector<std::string> env = {}) {
    for (const char* e : {"LC_ALL=C.UTF-8", "KEZ_AUDIO=none", "COMSPEC=/bin/sh"}) env.emplace_back(e);
    env.push_back("KEZ_MIDI=virtual:" + dir + "/keyboard.syx");
    env.push_back("XDG_STATE_HOME=" + dir + "/state");
    env.push_back("XDG_CONFIG_HOME=" + dir + "/config");  // no kez.cfg of the user who runs the tests
    session = std::make_unique<TmuxSession>(columns, rows, dir, env,
                                            "printf 'earlier output\\n'; exec " + shell_quoted(KEZ_PATH) + " " + args);
    ASSERT_TRUE(session->started()) << "tmux could not start a session";
  }
  Rows shown() const { return session->screen(); }
  bool wait_for(std::string_view text) const { return session->wait_for(text, patience); }

  std::string dir;
  std::unique_ptr<TmuxSession> session;
};

// The command runs on a cleared screen: what the shell showed before the editor
// started is not under it.
TEST_F(KezScreen, TheDosCommandRunsOnAClearedScreen) {
  start(80, 25, "demo.kez");
  ASSERT_TRUE(wait_for("Enter:")) << joined(shown());
  session->type("90");
  ASSERT_TRUE(wait_for("DOS>"));
  session->type("echo said by the command");
  session->press("Enter");
  ASSERT_TRUE(wait_for("Press Enter to continue")) << joined(shown());
  const std::string during = joined(shown());
  EXPECT_FALSE(contains(during, "earlier output")) << during;
  EXPECT_TRUE(contains(during, "said by the command")) << during;
  session->press("Enter");
  ASSERT_TRUE(wait_for("Enter:")) << joined(shown());
  EXPECT_TRUE(contains(shown()[0], "╒═══")) << "the form is back whole";
  session->type("99y");
  session->press("Enter");
  EXPECT_EQ(session->wait_for_exit(patience), 0);
}

}  // namespace

#include "common/get_option.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "tests/support/test_pc.h"

namespace {

constexpr const char* dump_options = "a:i:vmcdth";

struct Scan {
  std::vector<std::string> results;  // each letter, "?" or "end", with ":arg" when there is one
  int index_after = 0;
  std::string err;
};

// Scans like a program's main routine, until the end of the options.
Scan scan(std::vector<std::string> args, char switch_char = '/', bool check_stable = false) {
  test_support::TestPc pc(false);
  platform::set_switch_char(switch_char);
  get_option_reset();
  args.insert(args.begin(), "kezdump");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  Scan s;
  for (int guard = 0; guard < 20; ++guard) {
    std::int16_t c = get_option(argc, argv.data(), dump_options);
    if (c == option_end) break;
    std::string r(1, static_cast<char>(c));
    if (opt_arg) r += ":" + std::string(opt_arg);
    s.results.push_back(r);
  }
  if (check_stable) {
    EXPECT_EQ(get_option(argc, argv.data(), dump_options), option_end) << "the end must be stable";
  }
  s.index_after = opt_index;
  s.err = pc.err();
  return s;
}

struct Case {
  std::vector<std::string> args;
  std::vector<std::string> results;
  int index_after;
  bool reports;
};

class GetOptionTable : public ::testing::TestWithParam<Case> {};

TEST_P(GetOptionTable, ScansAsDos) {
  const Case& c = GetParam();
  Scan s = scan(c.args);
  EXPECT_EQ(s.results, c.results);
  EXPECT_EQ(s.index_after, c.index_after);
  if (c.reports) EXPECT_NE(s.err.find("get command line option: Invalid argument\n"), std::string::npos) << s.err;
  else EXPECT_EQ(s.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, GetOptionTable,
    ::testing::Values(
        Case{{}, {}, 1, false}, Case{{"/v", "out.all"}, {"v"}, 2, false},
        Case{{"/vcd", "out.all"}, {"v", "c", "d"}, 2, false}, Case{{"/i3", "f"}, {"i:3"}, 2, false},
        Case{{"/i", "3", "f"}, {"i:3"}, 3, false}, Case{{"/vi3", "f"}, {"v", "i:3"}, 2, false},
        Case{{"/a", "/v", "f"}, {"a:/v"}, 3, false}, Case{{"//", "/v"}, {}, 2, false}, Case{{"//x", "f"}, {}, 2, false},
        Case{{"/", "f"}, {}, 2, false}, Case{{"file", "/v"}, {}, 1, false}, Case{{"/:"}, {"?"}, 2, true},
        Case{{"/x", "f"}, {"?"}, 2, true}, Case{{"/V", "f"}, {"?"}, 2, true}, Case{{"/a"}, {"?"}, 2, true},
        // Host paths: no option holds a "/", so an argument with a second one is the operand.
        Case{{"/music/x.kez"}, {}, 1, false}, Case{{"/t", "/music/my bank.kez", "/v"}, {"t"}, 2, false},
        Case{{"/b2/x"}, {}, 1, false},
        Case{{"/a", "/dev/x", "f"}, {"a:/dev/x"}, 3, false},  // an option's argument is taken whatever it is
        Case{{"//music/x", "f"}, {}, 2, false},               // two switch characters still close and skip
        // "--" ends the options, and only as a whole argument.
        Case{{"/v", "--", "/c"}, {"v"}, 3, false}, Case{{"--x", "/v"}, {}, 1, false}));

TEST(GetOption, TheDosSwitchCharacterIsTheOptionMark) {
  Scan dash = scan({"-v", "/v"}, '-');
  EXPECT_EQ(dash.results, std::vector<std::string>{"v"});
  EXPECT_EQ(dash.index_after, 2) << "/v is the operand when the switch character is -";
}

TEST(GetOption, WithAnotherSwitchCharacterPathsAreOperandsAndDoubleDashStillEnds) {
  Scan dash = scan({"-v", "--", "-c"}, '-');
  EXPECT_EQ(dash.results, std::vector<std::string>{"v"});
  EXPECT_EQ(dash.index_after, 3);
  EXPECT_EQ(scan({"-v", "/music/x", "-c"}, '-').index_after, 2);
  // A "/" is no path mark when it is not the switch character: these are options.
  Scan slash = scan({"-a/dev/x", "-vi3/", "f"}, '-');
  EXPECT_EQ(slash.results, (std::vector<std::string>{"a:/dev/x", "v", "i:3/"}));
  EXPECT_EQ(slash.index_after, 3);
}

// The scan position is 16 bits wide: a command line longer than it can count is
// refused before any argument is read, so the index never wraps outside argv.
TEST(GetOption, ACommandLineLongerThanTheIndexCanCountIsRefused) {
  for (int argc : {32767, 32768, 40000}) {
    SCOPED_TRACE(argc);
    test_support::TestPc pc(false);
    get_option_reset();
    std::string name = "kezdump", v = "/v";
    std::vector<char*> argv(static_cast<std::size_t>(argc), v.data());
    argv[0] = name.data();
    argv.push_back(nullptr);
    if (argc <= 32767) {
      int letters = 0;
      while (get_option(argc, argv.data(), dump_options) == 'v') ++letters;
      EXPECT_EQ(letters, argc - 1);
      EXPECT_EQ(opt_index, argc);
      EXPECT_EQ(pc.err(), "");
    } else {
      EXPECT_EQ(get_option(argc, argv.data(), dump_options), option_error);
      EXPECT_EQ(pc.err(), "get command line option: Arg list too big\n");
      EXPECT_EQ(opt_arg, nullptr);
    }
  }
}

TEST(GetOption, TheEndIsStable) {
  Scan s = scan({"/v", "file", "/c"}, '/', true);
  EXPECT_EQ(s.results, std::vector<std::string>{"v"});
  EXPECT_EQ(s.index_after, 2);
}

TEST(GetOption, AnErrorLeavesTheScanWhereItWas) {
  // After an unknown letter in a group the next call goes on with the group.
  Scan s = scan({"/xv", "f"});
  EXPECT_EQ(s.results, (std::vector<std::string>{"?", "v"}));
  EXPECT_EQ(s.index_after, 2);
}

}  // namespace

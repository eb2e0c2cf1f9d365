// The open-and-check sequence as a program runs it: its failure messages and
// status, and the card closed again however the program ends.

#include "driver/mpu_start.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "driver/mpu401_driver.h"
#include "platform/program.h"
#include "tests/driver/driver_pc.h"
#include "tests/support/call_at.h"

namespace {

using namespace driver_test;

std::string contents(std::FILE* f) {
  std::fflush(f);
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

// Runs `body` as a program's main routine with its streams in temporary files.
class Program {
 public:
  explicit Program(platform::Machine& m) : out_(std::tmpfile()), err_(std::tmpfile()) {
    m.out = out_;
    m.err = err_;
  }
  ~Program() {
    std::fclose(out_);
    std::fclose(err_);
  }
  int run(const std::function<void()>& body) {
    char name[] = "program";
    char* argv[] = {name, nullptr};
    return platform::run_program(
        [body](int, char**) {
          body();
          return 0;
        },
        1, argv);
  }
  std::string out() { return contents(out_); }
  std::string err() { return contents(err_); }

 private:
  std::FILE* out_;
  std::FILE* err_;
};

struct Failure {
  MidiProgram program;
  const char* message;
};
void PrintTo(const Failure& f, std::ostream* os) { *os << '"' << f.message << '"'; }

class StartWithoutCard : public BarePc, public ::testing::WithParamInterface<Failure> {};

// Line 5 and port 0x300 tell the line from the port in the message.
TEST_P(StartWithoutCard, PrintsTheProgramsMessageAndEndsWithStatusOne) {
  const MidiProgram program = GetParam().program;
  Program p(machine_);
  const platform::Vector found = machine_.get_vector(0x08 + 5);

  EXPECT_EQ(p.run([program] { mpu_start(0x300, 5, program); }), 1);
  EXPECT_EQ(p.err(), GetParam().message);
  EXPECT_EQ(p.out(), "");
  EXPECT_EQ(machine_.get_vector(0x08 + 5), found);
  EXPECT_FALSE(mpu_is_open());
}

INSTANTIATE_TEST_SUITE_P(Programs, StartWithoutCard,
                         ::testing::Values(Failure{MidiProgram::kez, "MIDI Open Error   IRQ=0x5  Port Address=0x300\n"},
                                           Failure{MidiProgram::kezacc,
                                                   "MIDI Open Error   IRQ = 05H  Port Address = 300H\n"},
                                           Failure{MidiProgram::kezdump, "MIDI Open Error "}));

using Start = CardPc;

TEST_F(Start, LeavesTheCardInUartModeQueueingAndTheEndClosesIt) {
  Program p(machine_);
  const platform::Vector found = machine_.get_vector(vector);

  const int status = p.run([this] {
    mpu_start(port, line, MidiProgram::kez);
    EXPECT_TRUE(card_.uart_mode());
    peer_.send_from(now(), {0x90, 0x3C, 0x7F});
    EXPECT_EQ(take(3), (Bytes{0x90, 0x3C, 0x7F}));
    // Sent just before the end: the end still gets them onto the cable.
    for (std::uint8_t b : {0xC0, 0x64}) EXPECT_EQ(mpu_put(b), 1);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(p.err(), "");
  EXPECT_FALSE(mpu_is_open());
  EXPECT_FALSE(card_.uart_mode());
  EXPECT_EQ(machine_.get_vector(vector), found);
  EXPECT_EQ(peer_.received_bytes(), (Bytes{0xC0, 0x64}));
}

// A program ended by exit_program in the middle of its work still closes the card.
TEST_F(Start, AnEarlyExitClosesTheCard) {
  Program p(machine_);
  const platform::Vector found = machine_.get_vector(vector);
  EXPECT_EQ(p.run([] {
    mpu_start(port, line, MidiProgram::kezacc);
    platform::exit_program(3);
  }),
            3);
  EXPECT_FALSE(mpu_is_open());
  EXPECT_EQ(machine_.get_vector(vector), found);
}

// A stop while the open still waits for the version byte, with the vector
// already hooked: the end must close the card all the same.
TEST_F(Start, AStopDuringTheOpenStillClosesTheCard) {
  card_.faults = {};
  card_.faults.never_acknowledges = true;
  const platform::Vector found = machine_.get_vector(vector);
  const std::uint8_t mask = machine_.pic().read_mask();
  // The reset's wait is over by then, the version's is not.
  machine_.install(
      std::make_unique<test_support::CallAt>(3 * mpu::max_tries / 2, [] { platform::raise_stop_request(SIGTERM); }));
  Program p(machine_);

  EXPECT_EQ(p.run([] { mpu_start(port, line, MidiProgram::kez); }), 128 + SIGTERM);
  EXPECT_FALSE(mpu_is_open());
  EXPECT_EQ(machine_.get_vector(vector), found);
  EXPECT_EQ(machine_.pic().read_mask(), mask);
}

}  // namespace

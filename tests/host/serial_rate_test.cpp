// The MIDI rate on a serial port, set through the kernel's termios2. A
// pseudo-terminal takes the call as a serial port would (and keeps what it was
// given), which shows the kernel's interface is used rightly; no real serial
// port is touched.

#include "host/midi/serial_rate.h"

// The kernel's termios, as the file under test uses it; not <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "tests/host/pseudo_terminal.h"

namespace {

TEST(SerialRate, AUartMakesWhatItsClockDivides) {
  struct Case {
    unsigned long baud_base;
    unsigned long made;
  };
  for (const Case& c : {
           Case{115200, 28800},   // a PC's 1.8432 MHz port: divisor 4, too slow for MIDI
           Case{500000, 31250},   // an 8 MHz clock, as MIDI cards had: divisor 16
           Case{3000000, 31250},  // a USB serial chip's 48 MHz
           Case{31250, 31250},    // a driver that reports the rate it runs at
           Case{921600, 31779},   // divisor 29: 1.7 % fast, past what MIDI allows
           Case{10000, 10000},    // slower than MIDI: the divisor cannot go below 1
           Case{0, 0},            // no clock said
       }) {
    SCOPED_TRACE(c.baud_base);
    EXPECT_EQ(platform::nearest_uart_rate(c.baud_base, platform::midi_baud), c.made);
  }
}

class OnAPseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string slave_path;
    master = platform_test::open_pseudo_terminal(slave_path);
    ASSERT_GE(master, 0);
    slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
  }
  void TearDown() override {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  int master = -1;
  int slave = -1;
};

TEST_F(OnAPseudoTerminal, ItIsNoSerialPortNorIsAPipe) {
  EXPECT_FALSE(platform::is_serial_port(slave));
  EXPECT_FALSE(platform::is_serial_port(master));
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_FALSE(platform::is_serial_port(pipe_ends[0]));
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

TEST_F(OnAPseudoTerminal, TheRateAndMidisFrameAreSetAndTheRestKept) {
  termios2 before{};
  ASSERT_EQ(ioctl(slave, TCGETS2, &before), 0);
  before.c_cflag |= CSTOPB | PARENB;  // a frame MIDI does not use
  ASSERT_EQ(ioctl(slave, TCSETS2, &before), 0);

  EXPECT_EQ(platform::set_midi_rate(slave), "");

  termios2 after{};
  ASSERT_EQ(ioctl(slave, TCGETS2, &after), 0);
  EXPECT_EQ(after.c_ospeed, 31250u);
  EXPECT_EQ(after.c_ispeed, 31250u);
  EXPECT_EQ(after.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
  EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(after.c_cflag & (CSTOPB | PARENB), 0u) << "one stop bit, no parity";
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(SerialRate, ADescriptorThatIsNoTerminalIsSaidSo) {
  int fd = open("/dev/null", O_RDWR);
  ASSERT_GE(fd, 0);
  std::string why = platform::set_midi_rate(fd);
  close(fd);
  EXPECT_NE(why.find("cannot be set to the MIDI rate, 31250 baud"), std::string::npos) << why;
}

}  // namespace

// What a user is told when the MIDI device will not open, against a /dev, /proc
// and /sys laid out in a scratch folder.

#include "host/midi/midi_device_hints.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::MidiPortEntry;

// Writes a pretend /dev, /proc and /sys into a scratch folder and checks what list_midi_ports and
// open_failure_hint make of it. The tests pass that folder, or a folder below it that does not
// exist, as the root, so the devices of the real machine do not decide a result. Device paths go
// in and come back without the root in front, as a user would write them. One test pins the order
// and names of the list, one the exact text for a device not found, and one the advice for each
// errno value.
class FakeMachine : public ::testing::Test {
 protected:
  // The path must not begin with a slash: fs::path's operator/ drops the left side when the right
  // one is absolute, and the file would land outside the scratch folder. An output stream creates
  // no folders, so the parents are made first.
  void file(const std::string& path, const std::string& text = "") {
    fs::path p = fs::path(root) / path;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  // A machine with a sound card, a USB-MIDI cable on card 1, a two-port
  // interface on card 2 that only sysfs names, one on card 3 that the card list
  // names by its id alone, and serial ports of every kind.
  void lay_out_a_desktop() {
    // Each card takes two lines. The name wanted is what follows " - " on the first, so card 1
    // gives "Keystation 49", not the id in the brackets nor the longer text below.
    file("proc/asound/cards",
         " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
         "                      HDA Intel PCH at 0xf7f10000 irq 32\n"
         " 1 [Keystation     ]: USB-Audio - Keystation 49\n"
         "                      M-Audio Keystation 49 at usb-0000:00:14.0-2, full speed\n"
         " 3 [MidiSport2x2Ab1]: USB-Audio\n"  // no " - name": the id, which fills its brackets
         "                      MidiSport 2x2\n");
    file("sys/class/sound/card2/id", "UM2\n");
    // The control, pcm, seq and timer nodes share the folder but must not be listed. A folder's
    // entries come in no set order, so the order the test wants has to be made by sorting.
    for (const char* node :
         {"controlC0", "pcmC0D0p", "controlC1", "midiC1D0", "midiC2D1", "midiC2D0", "midiC3D0", "seq", "timer"})
      file(std::string("dev/snd/") + node);
    // Near misses stand beside the real names: midifoo, tty1 and a ttyUSB without a number must be
    // left out, while midi without a number counts.
    for (const char* node : {"midi1", "midi", "midifoo", "tty", "tty1", "ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyUSB0",
                             "ttyACM0", "ttyUSB", "null"})
      file(std::string("dev/") + node);
    file("sys/class/tty/ttyS0/type", "4\n");  // a UART, but the system console runs on it
    file("sys/class/tty/ttyS0/console", "Y\n");
    // The one ttyS port that gets listed: its type is not 0 and no console runs on it. ttyS0 fails
    // on the console, ttyS2 on the type and ttyS3 on the lack of an entry.
    file("sys/class/tty/ttyS1/type", "4\n");
    file("sys/class/tty/ttyS1/console", "N\n");
    file("sys/class/tty/ttyS2/type", "0\n");  // reserved by the kernel, no UART behind it
    // ttyS3: no sysfs entry at all
  }
  // Stays ahead of root: members are initialised in the order they are declared, and root is read
  // from this one.
  test_support::ScratchDir scratch;
  const std::string root = scratch.path();
};

TEST_F(FakeMachine, ListsTheMidiDevicesInOrderWithTheirCardsNames) {
  lay_out_a_desktop();
  struct Want {
    const char* path;
    const char* alsa_name;
    const char* description;
  };
  // Not plain alphabetical order, which would put ttyACM0 before ttyS1: the sound nodes come
  // first, by card and device, then the midi nodes, then the serial ports by kind.
  const std::vector<Want> want = {
      {"/dev/snd/midiC1D0", "hw:1,0", "Keystation 49"},
      {"/dev/snd/midiC2D0", "hw:2,0", "UM2"},
      {"/dev/snd/midiC2D1", "hw:2,1", "UM2"},
      {"/dev/snd/midiC3D0", "hw:3,0", "MidiSport2x2Ab1"},
      {"/dev/midi", "", ""},
      {"/dev/midi1", "", ""},
      {"/dev/ttyS1", "", "serial port"},
      {"/dev/ttyUSB0", "", "USB serial port"},
      {"/dev/ttyACM0", "", "USB serial port (modem class)"},
  };
  std::vector<MidiPortEntry> got = platform::list_midi_ports(root);
  // Has to stop the test on a mismatch, as the loop below uses want's positions to index got.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].path);
    EXPECT_EQ(got[i].path, want[i].path);
    EXPECT_EQ(got[i].alsa_name, want[i].alsa_name);
    EXPECT_EQ(got[i].description, want[i].description);
  }
}

TEST_F(FakeMachine, ANotFoundDeviceListsWhatThereIsAndHowToNameIt) {
  file("proc/asound/cards", " 1 [Keystation     ]: USB-Audio - Keystation 49\n");
  file("dev/snd/midiC1D0");
  file("dev/midi1");
  file("dev/ttyUSB0");
  // The paths are padded to the longest one: 17 characters and 2 blanks before "Keystation 49", 12
  // and 7 before "USB serial port". A port without an hw: name leaves that column blank, and one
  // without a description ends at its path.
  EXPECT_EQ(platform::open_failure_hint("/dev/snd/midiC2D0", ENOENT, root),
            "  The MIDI devices on this machine:\n"
            "    hw:1,0  /dev/snd/midiC1D0  Keystation 49\n"
            "            /dev/midi1\n"
            "            /dev/ttyUSB0       USB serial port\n"
            "  Name one in KEZ_MIDI, as KEZ_MIDI=hw:1,0 (amidi -l lists the hw: ones too).\n");
}

TEST_F(FakeMachine, EachReasonGetsItsAdvice) {
  lay_out_a_desktop();
  struct Case {
    const char* path;
    int error;
    bool empty_machine;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {"/dev/snd/midiC3D0", ENOENT, false, {"The MIDI devices on this machine:", "hw:2,1", "KEZ_MIDI=hw:1,0"}},
      {"/dev/snd/midiC1D0", ENODEV, false, {"The MIDI devices on this machine:"}},  // unplugged while named
      {"/dev/snd/midiC1D0", ENXIO, false, {"The MIDI devices on this machine:"}},
      {"/dev/ttyS2", EIO, false, {"The MIDI devices on this machine:"}},  // a serial port with no UART
      {"/dev/snd/midiC1D0", ENOENT, true, {"no MIDI device", "USB-MIDI cable shows up as one", "KEZ_MIDI=virtual"}},
      {"/dev/snd/midiC1D0",
       EACCES,
       false,
       {"audio group", "sudo usermod -aG audio $USER", "log out and in again", "ls -l /dev/snd/midiC1D0", "desktop"}},
      {"/dev/midi1", EPERM, false, {"sudo usermod -aG audio $USER"}},
      {"/dev/ttyUSB0", EACCES, false, {"dialout group", "sudo usermod -aG dialout $USER"}},
      {"/dev/snd/midiC1D0",
       EBUSY,
       false,
       {"Another program holds the device", "DAW", "PipeWire", "JACK", "fuser -v /dev/snd/midiC1D0",
        "pick another port"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " errno " + std::to_string(c.error));
    // Nothing creates this subfolder, so the search must take missing folders as a machine without
    // devices.
    std::string hint = platform::open_failure_hint(c.path, c.error, c.empty_machine ? root + "/nothing" : root);
    for (const std::string& s : c.says)
      EXPECT_NE(hint.find(s), std::string::npos) << "lacks \"" << s << "\":\n" << hint;
    // Stops here on an empty hint, because back() on an empty string is undefined.
    ASSERT_FALSE(hint.empty());
    EXPECT_EQ(hint.back(), '\n');
    std::istringstream lines(hint);
    for (std::string line; std::getline(lines, line);) {
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // line begins with two blanks.
      EXPECT_EQ(line.rfind("  ", 0), 0u) << "indented under the error: " << line;
      EXPECT_LE(line.size(), 80u) << "fits a terminal: " << line;
    }
  }
  EXPECT_EQ(platform::open_failure_hint("/dev/snd/midiC1D0", EINVAL, root), "")
      << "no advice for a reason it cannot help";
}

}  // namespace

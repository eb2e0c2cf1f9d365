// The machine's settings from the environment, through a fake lookup.

#include "host/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using platform::MidiKind;

// Feeds read_settings a made-up environment and checks the settings it builds or the reason it
// gives for refusing. The variables sit in this one map; fake_env looks them up, and the fixture
// sets the map back to HOME alone before each test. A test changes the map, calls read() and looks
// at the result, which is empty when a value is refused, with the reason left in the fixture's
// error. Within a test the map keeps its entries, so each case overwrites the variable it is about
// or clears the map first.
std::map<std::string, std::string> env;

// Answers as getenv does: null for a variable that is not set, an empty string for one set to
// nothing. The pointer leads into the map's own string, so it holds only until that entry is
// changed or removed.
const char* fake_env(const char* name) {
  auto it = env.find(name);
  return it == env.end() ? nullptr : it->second.c_str();
}

class Settings : public ::testing::Test {
 protected:
  void SetUp() override { env = {{"HOME", "/home/u"}}; }
  // Clears the error first, so that a message from an earlier refusal cannot satisfy a later
  // check. The return type needs its namespace, since plain Settings means the fixture in here.
  std::optional<platform::Settings> read() {
    error.clear();
    return platform::read_settings(fake_env, error);
  }
  std::string error;
};

TEST_F(Settings, DefaultsAreTheVirtualInstrumentACardAt330OnLine2AndSlash) {
  auto s = read();
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->midi, MidiKind::virtual_instrument);
  EXPECT_EQ(s->midi_path, "/home/u/.local/state/kez/instrument.syx");
  EXPECT_EQ(s->jumpers.base, 0x330);
  EXPECT_EQ(s->jumpers.irq, 2);
  EXPECT_EQ(s->switch_char, '/');

  // Takes the place of .local/state under HOME; kez/instrument.syx is added to either.
  env["XDG_STATE_HOME"] = "/state";
  EXPECT_EQ(read()->midi_path, "/state/kez/instrument.syx");
  // These values are passed over, not refused: the path falls back to the one under HOME.
  for (const char* ignored : {"", "state", "./state"}) {  // only an absolute path counts
    env["XDG_STATE_HOME"] = ignored;
    EXPECT_EQ(read()->midi_path, "/home/u/.local/state/kez/instrument.syx") << ignored;
  }
}

TEST_F(Settings, TheUsersSettingsFolderFollowsTheXdgRules) {
  struct Case {
    const char* xdg_config_home;  // null: not set
    const char* home;
    const char* dir;
  };
  // With neither variable usable the folder is an empty string and the settings are still read. An
  // absolute XDG_CONFIG_HOME is enough without HOME.
  for (const Case& c : {Case{nullptr, "/home/u", "/home/u/.config/kez"}, Case{"/cfg", "/home/u", "/cfg/kez"},
                        Case{"", "/home/u", "/home/u/.config/kez"},
                        Case{"relative", "/home/u", "/home/u/.config/kez"},  // only an absolute path counts
                        Case{nullptr, nullptr, ""}, Case{"/cfg", nullptr, "/cfg/kez"}}) {
    // Null is turned into words here because a std::string cannot be built from a null pointer.
    SCOPED_TRACE(std::string(c.xdg_config_home ? c.xdg_config_home : "unset") + " " + (c.home ? c.home : "no HOME"));
    // Also removes the HOME that SetUp put in, without which the cases for no HOME would test
    // nothing.
    env.clear();
    if (c.xdg_config_home) env["XDG_CONFIG_HOME"] = c.xdg_config_home;
    if (c.home) env["HOME"] = c.home;
    auto s = read();
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->config_dir, c.dir);
  }
}

TEST_F(Settings, KezMidiNamesWhatTheCableGoesTo) {
  struct Case {
    const char* value;
    MidiKind kind;
    const char* path;
  };
  // Only the first colon ends the word, so "virtual:/a/b:c.syx" keeps the second one in its path.
  // A relative file name is passed on as it stands, and an empty value means the same as no
  // setting.
  const Case cases[] = {
      {"virtual", MidiKind::virtual_instrument, "/home/u/.local/state/kez/instrument.syx"},
      {"", MidiKind::virtual_instrument, "/home/u/.local/state/kez/instrument.syx"},
      {"virtual:mem.syx", MidiKind::virtual_instrument, "mem.syx"},
      {"virtual:/a/b:c.syx", MidiKind::virtual_instrument, "/a/b:c.syx"},
      {"none", MidiKind::none, ""},
      {"/dev/snd/midiC1D0", MidiKind::device, "/dev/snd/midiC1D0"},
      {"/dev/pts/7", MidiKind::device, "/dev/pts/7"},
      {"Virtual", MidiKind::device, "Virtual"},  // words are exact; anything else is a path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    env["KEZ_MIDI"] = c.value;
    auto s = read();
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->midi, c.kind);
    EXPECT_EQ(s->midi_path, c.path);
  }
}

TEST_F(Settings, KezMidiTakesTheAlsaPortNamesThatAmidiPrints) {
  // The numbers of the name become those of the node: hw:12,7 gives /dev/snd/midiC12D7. They are
  // read as numbers, so hw:01,00 loses its zeros and gives midiC1D0. A card of 255 passes and 256
  // does not; a third number of 0 changes nothing, and 1 is refused.
  struct Case {
    const char* value;
    const char* path;  // null: refused
  };
  // clang-format off
  const Case cases[] = {
      {"hw:1,0", "/dev/snd/midiC1D0"},
      {"hw:1,0,0", "/dev/snd/midiC1D0"},
      {"hw:0,3", "/dev/snd/midiC0D3"},
      {"hw:12,7", "/dev/snd/midiC12D7"},
      {"hw:01,00", "/dev/snd/midiC1D0"},
      {"hw:255,0", "/dev/snd/midiC255D0"},
      {"hw:256,0", nullptr},     // past what a kernel can have: no device node names it
      {"hw:1", nullptr},         // a card alone: which device is unclear
      {"hw:", nullptr},
      {"hw:1,", nullptr},
      {"hw:,0", nullptr},
      {"hw:1,0,1", nullptr},     // another subdevice: the node opens the first free one, not that one
      {"hw:1,0,0,0", nullptr},
      {"hw:-1,0", nullptr},
      {"hw: 1,0", nullptr},
      {"hw:1,0 ", nullptr},
      {"hw:CARD=Keystation,DEV=0", nullptr},
      {"hw:99999999999999999999,0", nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    env["KEZ_MIDI"] = c.value;
    auto s = read();
    if (!c.path) {
      EXPECT_FALSE(s);
      // The message must open with the setting as the user wrote it, for hw:1 with "KEZ_MIDI=hw:1:
      // ".
      EXPECT_EQ(error.rfind(std::string("KEZ_MIDI=") + c.value + ": ", 0), 0u) << error;
      EXPECT_NE(error.find("hw:CARD,DEVICE or hw:CARD,DEVICE,0"), std::string::npos)
          << "says which forms work: " << error;
      // The checks below read through s, which is empty for a refused value.
      continue;
    }
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->midi, MidiKind::device);
    EXPECT_EQ(s->midi_path, c.path);
    // The user's own spelling is kept beside the path made from it: hw:01,00 stays so here while
    // midi_path says midiC1D0.
    EXPECT_EQ(s->midi_setting, c.value);
  }
}

TEST_F(Settings, KezMidiVirtualWithoutAFileIsRefused) {
  // The word with its colon promises a file name, so nothing after it is an error, unlike a wholly
  // empty KEZ_MIDI.
  env["KEZ_MIDI"] = "virtual:";
  EXPECT_FALSE(read());
  EXPECT_NE(error.find("KEZ_MIDI=virtual:"), std::string::npos) << error;
}

TEST_F(Settings, KezMpuGivesTheJumpers) {
  struct Case {
    const char* value;
    std::uint16_t base;
    int irq;
  };
  // The base is hexadecimal with or without its prefix: "330" is 0x330, not decimal 330.
  const Case cases[] = {
      {"0x330,2", 0x330, 2}, {"0X300,5", 0x300, 5}, {"330,7", 0x330, 7}, {"0x220,0", 0x220, 0}, {"0xFFFE,3", 0xFFFE, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    env["KEZ_MPU"] = c.value;
    auto s = read();
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->jumpers.base, c.base);
    EXPECT_EQ(s->jumpers.irq, c.irq);
  }
}

TEST_F(Settings, AMalformedKezMpuIsRefusedWithTheValueNamed) {
  // 0x10330 must be refused and not cut to 16 bits, which would quietly make it the valid 0x330.
  // The irq ends at 7, so 8 fails, and characters left over after it, as in 2x, fail too.
  for (const char* value : {"0x330", "0x330,", ",2", "0x,2", "0x33G,2", "0x330,8", "0x330,-1", "0x330,2x", "0xFFFF,2",
                            "0x10330,2", "0x330;2"}) {
    SCOPED_TRACE(value);
    env["KEZ_MPU"] = value;
    EXPECT_FALSE(read());
    EXPECT_NE(error.find(std::string("KEZ_MPU=") + value), std::string::npos) << error;
  }
}

TEST_F(Settings, KezBytePauseSetsThePauseWithinItsRange) {
  EXPECT_EQ(read()->byte_pause, 1000u) << "1 ms without the setting";
  // Leading zeros do not make a value octal: 0400 is 400, where octal would give 256 and fall
  // below the range.
  for (const auto& [value, us] : {std::pair{"320", 320u}, {"10000", 10000u}, {"2500", 2500u}, {"0400", 400u}}) {
    SCOPED_TRACE(value);
    env["KEZ_BYTE_PAUSE"] = value;
    auto s = read();
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->byte_pause, us);
  }
  // 319 and 10001 lie just outside the two ends. The last value is too large even for 64 bits, so
  // it must fail as a number and not wrap round into the range.
  for (const char* bad : {"319", "10001", "0", "1ms", "1e3", "+500", " 500", "-500", "0x400", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    env["KEZ_BYTE_PAUSE"] = bad;
    EXPECT_FALSE(read());
    EXPECT_NE(error.find(std::string("KEZ_BYTE_PAUSE=") + bad + ": "), std::string::npos) << error;
    EXPECT_NE(error.find("320 to 10000"), std::string::npos) << "the range is said: " << error;
  }
}

TEST_F(Settings, SwitcharIsOneCharacter) {
  env["SWITCHAR"] = "-";
  ASSERT_TRUE(read());
  EXPECT_EQ(read()->switch_char, '-');
  // A blank is a single character and is refused all the same, so counting characters is not
  // enough.
  for (const char* bad : {"--", " ", "/x"}) {
    SCOPED_TRACE(bad);
    env["SWITCHAR"] = bad;
    EXPECT_FALSE(read());
    EXPECT_NE(error.find("SWITCHAR"), std::string::npos) << error;
  }
}

TEST_F(Settings, KezAudioNamesWhereTheSoundGoes) {
  using platform::AudioKind;
  EXPECT_EQ(read()->audio, "default");
  struct Case {
    const char* value;
    AudioKind kind;
    const char* name;
  };
  // Only an exact "wav:" in front is cut off; the colon in the plughw name belongs to ALSA and
  // stays.
  const Case cases[] = {
      {"", AudioKind::alsa, "default"},
      {"default", AudioKind::alsa, "default"},
      {"none", AudioKind::none, ""},
      {"wav:take.wav", AudioKind::wav, "take.wav"},
      {"wav:/a/b:c.wav", AudioKind::wav, "/a/b:c.wav"},
      {"plughw:CARD=Headset,DEV=0", AudioKind::alsa, "plughw:CARD=Headset,DEV=0"},
      {"WAV:x", AudioKind::alsa, "WAV:x"},  // words are exact; anything else is an ALSA name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    env["KEZ_AUDIO"] = c.value;
    auto s = read();
    ASSERT_TRUE(s) << error;
    // The settings keep KEZ_AUDIO as text, and this call splits it into kind and name. A value
    // that read() lets through must therefore parse here too.
    std::optional<platform::AudioSetting> a = platform::parse_audio_setting(s->audio);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, c.kind);
    EXPECT_EQ(a->name, c.name);
  }

  env["KEZ_AUDIO"] = "wav:";
  EXPECT_FALSE(read());
  EXPECT_NE(error.find("KEZ_AUDIO=wav:"), std::string::npos) << error;
}

}  // namespace

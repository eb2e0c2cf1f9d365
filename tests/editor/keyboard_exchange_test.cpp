// The editor's MIDI traffic: a bank's voice and its program change out, a bulk
// dump's voices in.

#include "editor/keyboard_exchange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/mpu401_driver.h"
#include "driver/mpu_start.h"
#include "editor/bank_file.h"
#include "editor/screen_form.h"
#include "editor/screen_messages.h"
#include "platform/midi_cable.h"
#include "tests/editor/bank_images.h"
#include "tests/editor/editor_screen.h"

namespace editor_test {
namespace {

using namespace editor;
constexpr platform::Micros ms = 1000;

class KeyboardExchange : public EditorScreen {
 protected:
  KeyboardExchange() {
    voice_dump.fill(0);
    mpu_driver_reset();
    mpu_start(mpu::default_port, mpu::default_irq, MidiProgram::kez);
    pc.peer().received.clear();  // what the card's start-up may have left
  }
  ~KeyboardExchange() override {
    mpu_close();
    mpu_driver_reset();
  }
  Bytes sent() {
    pc.machine().settle(100 * ms);
    return pc.peer().received_bytes();
  }
  void key_at(platform::Micros t, char c) { pc.keys().press_at(t, platform::char_key(static_cast<std::uint8_t>(c))); }
  // The message row as it stands.
  std::string message_row() { return text_at(4, 19, 74); }
};

TEST_F(KeyboardExchange, ABankGoesOutEncodedThenIsSelected) {
  Bytes image = bank_image({});
  std::copy(image.begin(), image.begin() + 360, voice_dump.begin());
  decode_all_banks();
  param_set("mar", voice_params[2], 5);  // an edit not yet in the message
  voice_dump[72 * 2 + 70] = 0;           // nor its checksum

  send_bank(2);
  Bytes expected = message_in(image, 2);
  const int mar_byte = 7;
  const int original = expected[4 + 2 * mar_byte] << 4 | expected[5 + 2 * mar_byte];
  const auto data = static_cast<std::uint8_t>((original & 0xC0) | 5);  // the rate scale bits stay
  expected[4 + 2 * mar_byte] = data >> 4;
  expected[5 + 2 * mar_byte] = data & 0x0F;
  expected[70] = nibble_checksum(std::span(expected).subspan(4, 66));
  EXPECT_EQ(sent(), bank_traffic(expected, 2));
}

// A status byte inside a voice message would be a message of its own on the
// cable: a bank whose message is not F0 ... F7 with data bytes below 0x80 is
// kept back, and the user told which.
TEST_F(KeyboardExchange, ABankThatIsNoVoiceMessageIsKeptBackAndSaid) {
  const Bytes image = bank_image({});
  struct Case {
    int offset;  // in bank 2's message
    std::uint8_t byte;
  };
  for (Case c : {Case{0, 0x3B}, Case{71, 0x00}, Case{2, 0xFF}, Case{60, 0xFF}, Case{69, 0x80}}) {
    SCOPED_TRACE(c.offset);
    std::copy(image.begin(), image.begin() + 360, voice_dump.begin());
    decode_all_banks();
    voice_dump[72 * 2 + static_cast<std::size_t>(c.offset)] = c.byte;
    const int before = banks_not_sent;
    type("\r");
    send_bank(2);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(message_row().substr(0, 50), "Bank 3 not sent: not a voice message (Press a key)");
    EXPECT_EQ(banks_not_sent, before + 1);
    EXPECT_FALSE(pc.machine().key_waiting()) << "the message waited for its key";
  }
  // A chord file loaded by mistake: text where the messages should be.
  const std::string_view text = "; a chord file\r\n47 120 F\r\n4-FM 4-C7 2-A#dim 2-Gm7\r\n";
  for (std::size_t i = 0; i < voice_dump.size(); ++i) voice_dump[i] = static_cast<std::uint8_t>(text[i % text.size()]);
  decode_all_banks();
  transmit_only = 1;  // nothing on the screen: the error stream says it
  send_bank(0);
  transmit_only = 0;
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(pc.err(), "Bank 1 not sent: not a voice message\n");
}

TEST_F(KeyboardExchange, ABankOutsideTheFiveSendsAndEncodesNothing) {
  voice_params[0][1] = 0x5A;
  const auto before = voice_dump;
  for (int bank : {5, -1}) send_bank(bank);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(voice_dump, before);
}

// Each voice byte is handed to the card after the byte pause (1 ms, or what the
// machine is set to) counted from the message's start: on a host whose every
// sleep ends late the bytes still reach the cable one pause apart, the late
// wake-ups do not add up, and the program change follows without a pause.
TEST_F(KeyboardExchange, EachVoiceBytePausesFromTheMessagesStartAndTheProgramChangeDoesNot) {
  const Bytes image = bank_image({});
  std::copy(image.begin(), image.begin() + 360, voice_dump.begin());
  constexpr platform::Micros wire = platform::midi_wire::byte_time, late = 100;
  pc.clock().set_oversleep(late);
  for (const platform::Micros pause : {platform::Micros{1000}, wire, platform::Micros{10000}}) {
    SCOPED_TRACE(pause);
    if (pause != 1000) pc.machine().message_byte_pause = pause;  // the first is the standard pause
    pc.peer().received.clear();
    const platform::Micros start = pc.machine().now();
    send_bank(0);
    const platform::Micros handed_over = pc.machine().now();
    pc.machine().settle(100 * ms);
    const auto& got = pc.peer().received;
    ASSERT_EQ(got.size(), 74u);
    EXPECT_GE(got[0].at, start + pause + wire) << "a pause, then the byte's time on the wire";
    for (std::size_t i = 1; i < 72; ++i) EXPECT_EQ(got[i].at - got[i - 1].at, pause) << i;
    for (std::size_t i = 72; i < 74; ++i) EXPECT_EQ(got[i].at - got[i - 1].at, wire) << "program change " << i;
    EXPECT_GE(handed_over - start, 72 * pause) << "paced, not poured into the card's FIFO";
    EXPECT_LE(got[71].at - start, 72 * pause + wire + late + 10) << "late wake-ups do not add up";
  }
}

// Real-time bytes (Active Sensing, clock) come anywhere, also inside a message,
// and are no part of the dump.
TEST_F(KeyboardExchange, TheDumpIsKeptFromItsFirstF0AndAfter360BytesNoMore) {
  Bytes dump = concat({bank_image({}), Bytes(200, 0x11)});
  Bytes cable;
  for (std::size_t i = 0; i < dump.size(); ++i) {
    cable.push_back(dump[i]);
    if (i % 50 == 0) cable.push_back(0xFE);
  }
  cable.insert(cable.begin() + 20, 0xF8);
  pc.peer().send_at(10 * ms, {0x90, 0x3C, 0xFE});
  pc.peer().send_at(0, cable);
  EXPECT_EQ(receive_voice_dump(voice_dump), 360);
  EXPECT_EQ(Bytes(voice_dump.begin(), voice_dump.end()), Bytes(dump.begin(), dump.begin() + 360));
  EXPECT_FALSE(pc.machine().key_waiting());
}

TEST_F(KeyboardExchange, AKeyEndsTheReceiveKeepingWhatCameAndIsConsumed) {
  struct Case {
    platform::Micros key_after_ms;  // after the dump began
    int kept;
  };
  // 100 bytes of the dump take 32 ms on the wire.
  for (Case c : {Case{0, 0}, Case{32, 100}}) {
    SCOPED_TRACE(c.kept);
    voice_dump.fill(0xAA);
    const platform::Micros start = pc.machine().now() + 10 * ms;
    Bytes dump = bank_image({});
    pc.peer().send_at(start, dump);
    // The key comes just after byte `kept` has reached the card.
    key_at(start + c.key_after_ms * ms + 200, 'x');
    EXPECT_EQ(receive_voice_dump(voice_dump), c.kept);
    Bytes expected(360, 0xAA);
    std::copy_n(dump.begin(), c.kept, expected.begin());
    EXPECT_EQ(Bytes(voice_dump.begin(), voice_dump.end()), expected);
    EXPECT_FALSE(pc.machine().key_waiting());
    pc.machine().pass(200 * ms);  // the rest of this dump goes by before the next case
    mpu_flush();
  }
}

TEST_F(KeyboardExchange, AnExtendedKeyIsConsumedWhole) {
  pc.keys().press_at(5 * ms, platform::extended_key(platform::scan::f1));
  EXPECT_EQ(receive_voice_dump(voice_dump), 0);
  EXPECT_FALSE(platform::console_key_waiting());
}

TEST_F(KeyboardExchange, LoadFromSynthDecodesAndOffersToClearNamesOnlyWhenThereAreAny) {
  struct Case {
    std::string_view name0;
    std::string_view answers;  // after "Data Received"
    bool question;
    bool cleared;
  };
  const Case cases[] = {
      {"", "\r", false, false},
      {"Piano", "\rY\r", true, true},
      {"Piano", "\ry\r", true, true},
      {"Piano", "\rn\r", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name0) + std::string(c.answers));
    clear_name_block();
    c.name0.copy(bank_name_slot(0), c.name0.size());
    c.name0.copy(bank_name_slot(4), c.name0.size());
    current_file = {};
    std::strcpy(current_file.data(), "BANK.KEZ");
    show_file_name(current_file.data());
    const platform::Micros start = pc.machine().now() + 10 * ms;
    Bytes dump = bank_image({}, 7);
    pc.peer().send_at(start, dump);
    // The answers come once the 360 bytes are in (115 ms on the wire).
    platform::Micros t = start + 300 * ms;
    for (char k : c.answers) key_at(t += ms, k);
    load_from_synth();
    EXPECT_EQ(Bytes(voice_dump.begin(), voice_dump.end()), Bytes(dump.begin(), dump.begin() + 360));
    EXPECT_EQ(voice_params[3][1], (10 * 37 + 11) & 0xFF) << "decoded";
    EXPECT_EQ(bank_name(0).empty(), c.name0.empty() || c.cleared);
    EXPECT_EQ(bank_name(4).empty(), c.name0.empty() || c.cleared);
    EXPECT_EQ(text_at(66, 2, 12), std::string(12, ' ')) << "the file area is blanked";
    EXPECT_EQ(std::string_view(current_file.data()), "BANK.KEZ");
    pc.machine().pass(500 * ms);  // the rest of the dump, which the editor's next key read drops
    mpu_flush();
  }
}

TEST_F(KeyboardExchange, NoDumpIsToldAsSuchAndChangesNothing) {
  Bytes image = bank_image({"Piano"});
  std::copy(image.begin(), image.begin() + 360, voice_dump.begin());
  decode_all_banks();
  std::strcpy(bank_name_slot(0), "Piano");
  std::strcpy(current_file.data(), "BANK.KEZ");
  show_file_name(current_file.data());
  const auto params = voice_params;
  key_at(50 * ms, 'x');
  key_at(60 * ms, '\r');
  load_from_synth();
  EXPECT_EQ(message_row().substr(0, 30), "No data received (Press a key)");
  EXPECT_EQ(Bytes(voice_dump.begin(), voice_dump.end()), Bytes(image.begin(), image.begin() + 360));
  EXPECT_EQ(voice_params, params);
  EXPECT_EQ(bank_name(0), "Piano");
  EXPECT_EQ(text_at(66, 2, 8), "BANK.KEZ");
  EXPECT_FALSE(pc.machine().key_waiting());
}

// A dump whose voice messages are not whole (a byte lost, a note inside, a
// header that is not the keyboard's) is said, and the banks stay as they were.
TEST_F(KeyboardExchange, ADamagedDumpIsSaidAndKeepsTheBanks) {
  const Bytes good = bank_image({});
  Bytes note_inside(good.begin(), good.begin() + 360);
  note_inside[72 + 30] = 0x90;
  Bytes byte_lost(good.begin(), good.begin() + 360);
  byte_lost.erase(byte_lost.begin() + 72 * 2 + 10);
  byte_lost.push_back(0x00);  // all 360 arrive: the fourth message is one byte late
  Bytes other_model(good.begin(), good.begin() + 360);
  other_model[2] = 0x75;
  struct Case {
    const char* what;
    Bytes dump;
    int voice;
  };
  const Case cases[] = {
      {"a note inside", note_inside, 2}, {"a byte lost", byte_lost, 3}, {"another model", other_model, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes image = bank_image({"Piano"}, 3);
    std::copy(image.begin(), image.begin() + 360, voice_dump.begin());
    decode_all_banks();
    std::strcpy(bank_name_slot(0), "Piano");
    const auto params = voice_params;
    const platform::Micros start = pc.machine().now() + 10 * ms;
    pc.peer().send_at(start, c.dump);
    key_at(start + 300 * ms, 'q');
    load_from_synth();
    char expected[80];
    std::snprintf(expected, sizeof expected, "Data damaged: voice %d is no voice message; banks kept (Press a key)",
                  c.voice);
    EXPECT_EQ(message_row().substr(0, std::strlen(expected)), expected);
    EXPECT_EQ(Bytes(voice_dump.begin(), voice_dump.end()), Bytes(image.begin(), image.begin() + 360));
    EXPECT_EQ(voice_params, params);
    EXPECT_EQ(bank_name(0), "Piano");
    EXPECT_FALSE(pc.machine().key_waiting());
  }
}

TEST_F(KeyboardExchange, AShortDumpSaysHowMuchCame) {
  const Bytes dump = bank_image({});
  pc.peer().send_at(10 * ms, Bytes(dump.begin(), dump.begin() + 100));
  key_at(200 * ms, 'x');
  key_at(210 * ms, '\r');
  load_from_synth();
  EXPECT_EQ(message_row().substr(0, 56), "Data incomplete: 100 of 360 bytes received (Press a key)");
}

}  // namespace
}  // namespace editor_test

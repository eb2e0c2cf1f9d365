#include "editor/keyboard_exchange.h"

#include <array>
#include <cstdio>

#include "common/program_main.h"
#include "driver/keyboard_sysex.h"
#include "driver/midi_status.h"
#include "driver/mpu401_driver.h"
#include "driver/paced_send.h"
#include "editor/bank_file.h"
#include "editor/editor_data.h"
#include "editor/screen_form.h"
#include "editor/screen_messages.h"
#include "librarian/voice_message.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace editor {

namespace {

constexpr std::string_view start_dump_text = "Start bulk Data Dump ";
constexpr std::string_view received_text = "Data Received (Press a key)";
// A receive that a key ended is not a success, and is not told as one.
constexpr std::string_view nothing_received_text = "No data received (Press a key)";
constexpr const char* incomplete_format = "Data incomplete: %d of %d bytes received (Press a key)";
constexpr std::string_view clear_names_text = "Clear Patch Names? ";
constexpr const char* damaged_format = "Data damaged: voice %d is no voice message; banks kept (Press a key)";
constexpr const char* not_sent_format = "Bank %d not sent: not a voice message (Press a key)";
constexpr const char* not_sent_line = "Bank %d not sent: not a voice message\n";
constexpr std::size_t message_room = 96;  // a message with its numbers filled in, and more

bool valid_bank(int bank) { return bank >= 0 && bank < bank_count; }

// A key pressed on the PC keyboard ends a receive; it is read and dropped.
bool key_ends_receive() {
  if (!platform::console_key_waiting()) return false;
  if (platform::console_read_key() == 0) (void)platform::console_read_key();  // an extended key's scan code
  return true;
}

// Only a message framed F0 ... F7 with data bytes below 0x80 goes on the cable:
// a status byte inside it (a short file's 0xFF filler is a System Reset there;
// a chord file loaded by mistake is text) would be a message of its own.
bool is_voice_message(std::span<const std::uint8_t, voice_message::bytes> message) {
  if (message.front() != keyboard_sysex::start || message.back() != keyboard_sysex::end) return false;
  for (std::uint8_t b : message.subspan(1, voice_message::bytes - 2))
    if (b > midi_status::data_mask) return false;
  return true;
}

// Which bank was kept back: on the form, or on the error stream when the
// program only sends a file and shows nothing.
void tell_not_sent(int bank) {
  ++banks_not_sent;
  const int shown = bank + 1;  // the form counts banks from 1
  if (transmit_only) {
    say(platform::std_err(), not_sent_line, shown);
    return;
  }
  char text[message_room];
  std::snprintf(text, sizeof text, not_sent_format, shown);
  pause_for_key(text);
}

// The first of the messages received whole that is not a voice message
// (F0 43 76 ... F7, data bytes below 0x80), or -1: bytes lost on the cable, a
// note inside, noise after an F0.
int first_damaged_message(std::span<const std::uint8_t, voice_dump_bytes> dump, int received) {
  for (int n = 0; (n + 1) * voice_message::bytes <= received; ++n)
    if (!librarian::is_voice_message(
            dump.subspan(static_cast<std::size_t>(n) * voice_message::bytes, voice_message::bytes)))
      return n;
  return -1;
}

bool any_name() {
  for (int bank = 0; bank < bank_count; ++bank)
    if (!bank_name(bank).empty()) return true;
  return false;
}

}  // namespace

int banks_not_sent = 0;

void send_bank(int bank) {
  if (!valid_bank(bank)) return;
  encode_bank(bank);
  if (!is_voice_message(voice_message_of(bank))) {
    tell_not_sent(bank);
    return;
  }
  send_voice_message(voice_message_of(bank));
  program_change(exchange::first_voice_program + bank, exchange::voice_channel);
}

void send_voice_message(std::span<const std::uint8_t, voice_message::bytes> message) { send_paced(message); }

void program_change(int program, int channel) {
  (void)mpu_put(static_cast<std::uint8_t>(midi_status::program_change | (channel & midi_status::channel_mask)));
  (void)mpu_put(static_cast<std::uint8_t>(program & midi_status::data_mask));
}

int receive_voice_dump(std::span<std::uint8_t, voice_dump_bytes> buffer) {
  for (;;) {
    if (key_ends_receive()) return 0;
    if (mpu_get() == keyboard_sysex::start) break;
  }
  buffer[0] = keyboard_sysex::start;
  for (int stored = 1; stored < voice_dump_bytes;) {
    if (key_ends_receive()) return stored;
    const std::int16_t b = mpu_get();
    // Real-time bytes (Active Sensing, clock) may come in the middle of the dump.
    if (b >= 0 && !midi_status::is_realtime(static_cast<std::uint8_t>(b)))
      buffer[static_cast<std::size_t>(stored++)] = static_cast<std::uint8_t>(b);
  }
  return voice_dump_bytes;
}

void load_from_synth() {
  show_message(start_dump_text);
  // Received beside the banks: a damaged dump must not replace them.
  std::array<std::uint8_t, voice_dump_bytes> incoming = voice_dump;
  const int received = receive_voice_dump(incoming);
  if (received == 0) {
    // Nothing changed: the voices, their names and the file they came from stand.
    pause_for_key(nothing_received_text);
    return;
  }
  if (const int damaged = first_damaged_message(incoming, received); damaged >= 0) {
    char text[message_room];
    std::snprintf(text, sizeof text, damaged_format, damaged + 1);
    pause_for_key(text);
    return;
  }
  voice_dump = incoming;
  if (received < voice_dump_bytes) {
    char text[message_room];
    std::snprintf(text, sizeof text, incomplete_format, received, voice_dump_bytes);
    pause_for_key(text);
  } else {
    pause_for_key(received_text);
  }
  decode_all_banks();
  if (any_name()) {
    const char* answer = prompt(clear_names_text, false);
    if (answer[0] == 'y' || answer[0] == 'Y')
      for (int bank = 0; bank < bank_count; ++bank) set_bank_name(bank, {});
  }
  show_file_name(std::string_view{});
}

}  // namespace editor

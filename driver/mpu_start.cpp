#include "driver/mpu_start.h"

#include <cstdio>

#include "driver/mpu401_driver.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/program.h"

namespace {
// Each message takes the line and then the port; kezdump's names neither.
const char* open_error_format(MidiProgram program) {
  switch (program) {
    case MidiProgram::kez: return "MIDI Open Error   IRQ=0x%X  Port Address=0x%X\n";
    case MidiProgram::kezacc: return "MIDI Open Error   IRQ = %02XH  Port Address = %02XH\n";
    case MidiProgram::kezdump: return "MIDI Open Error ";
  }
  return "";
}
}  // namespace

void mpu_start(std::uint16_t port, std::uint16_t irq, MidiProgram program) {
  // However the program ends from here on, even during the open's waits with the
  // vector already hooked, the card is closed and its vector given back; a close
  // while closed touches nothing. Once is enough: a start on an open card (after
  // the editor's DOS command) keeps the hook it has.
  if (!mpu_is_open()) platform::machine().at_exit([] { mpu_close(); });
  if (!mpu_open(port, irq)) {
    std::FILE* err = platform::std_err();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    std::fprintf(err, open_error_format(program), static_cast<unsigned>(irq), static_cast<unsigned>(port));
#pragma GCC diagnostic pop
    std::fflush(err);
    platform::exit_program(1);
  }
  mpu_set_handler(mpu_queue_byte);
  (void)mpu_command(mpu::cmd_uart);
}

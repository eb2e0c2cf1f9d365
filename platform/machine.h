#pragma once
// One virtual PC per process: the bus, the interrupt controller, the CPU's flag
// and vector table, the clock, the devices and the keyboard. Programs reach it
// through the DOS/BIOS-style calls of pc.h and dos.h; tests build their own with
// a manual clock and make it current with MachineScope.

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/io_bus.h"
#include "platform/keys.h"
#include "platform/message_pause.h"
#include "platform/pic8259.h"

namespace platform {

using Vector = void (*)();  // the "far address" of an interrupt handler on this machine

class Machine {
 public:
  explicit Machine(std::unique_ptr<Clock> clock);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Clock& clock() { return *clock_; }
  Micros now() { return clock_->now(); }
  IoBus& bus() { return bus_; }
  Pic8259& pic() { return pic_; }

  // --- ports: every access lets time pass, as on a real bus
  std::uint8_t inp(std::uint16_t port);
  void outp(std::uint16_t port, std::uint8_t value);

  // --- CPU
  void disable_interrupts() { if_ = false; }
  void enable_interrupts();
  bool interrupts_enabled() const { return if_; }
  Vector get_vector(std::uint8_t n) const { return vectors_[n]; }
  void set_vector(std::uint8_t n, Vector v) { vectors_[n] = v; }
  void raise_irq(int line);  // a device's line rises; delivered at once if it can be
  void deliver_interrupts();
  std::uint64_t interrupts_delivered() const { return delivered_; }

  // --- devices and time
  Device& attach(Device& d);  // caught up at every step; not owned
  template <class D>
  D& install(std::unique_ptr<D> d) {  // attached and owned by the machine
    D& ref = *d;
    owned_.push_back(std::move(d));
    attach(ref);
    return ref;
  }
  void step();  // bring every device up to the clock and deliver interrupts
  // A wait loop's turn: step, and when nothing has happened for a while, sleep
  // until the host brings something (a key, a MIDI byte, a signal) or a device
  // or the program (`deadline`: a tick it waits for) has something to do.
  void idle(Micros deadline = never);
  void pass(Micros us);       // a delay of a stated length, idling through it
  void pass_until(Micros t);  // a delay that ends at a stated time
  void note_activity() { ++activity_; }
  // Tests on a manual clock end with an error instead of hanging forever.
  void set_time_limit(Micros t) { time_limit_ = t; }

  // --- keyboard
  using KeyFilter = std::function<bool(Key)>;  // true: the key was the host's, the program never sees it
  void add_key_filter(KeyFilter f) { filters_.push_back(std::move(f)); }
  void post_key(Key k);  // a key press from the console backend
  bool key_waiting() const { return !keys_.empty(); }
  // The keyboard is a file or a pipe that has ended: no key will ever come.
  bool keys_ended = false;
  Key take_key();  // precondition: key_waiting()

  // --- the far end of the card's cable: a host device that went away
  // The card says so once. A program that cannot go on without the cable ends
  // at the next step with status 1 (`end_when_cable_lost`; the reason is said at
  // its end); one that can, the editor, is told once where it reads keys.
  void cable_lost();
  bool end_when_cable_lost = false;
  bool take_cable_lost_notice();  // true once after the loss

  // --- the instrument's panel on the host's keys, for a program that shows what
  // it does (the editor): a line saying what the panel is doing, empty when
  // nothing worth a word; and the keys given back to the program before it asks
  // a question (a piano on them ends). Either may be unset: no panel.
  std::function<std::string()> panel_state;
  std::function<void()> release_panel_keys;
  // What the program has to say once the terminal is back (a screen would
  // wipe it): the host writes it on the error stream at the end.
  std::string said_at_end;
  // Where the host knows it, how its user presses the keyboard's dump button
  // (the instrument's panel key); empty for a keyboard of its own.
  std::string dump_button;

  // --- a word of the host's for the program's message row (the editor's): the
  // virtual keyboard waits for its memory. An empty one: that is over.
  void post_notice(std::string text) {
    notice_ = std::move(text);
    notice_new_ = true;
  }
  bool take_notice(std::string& text) {
    if (!notice_new_) return false;
    notice_new_ = false;
    text = notice_;
    return true;
  }

  // --- the pause before each byte of a message the keyboard stores, as the host's
  // user set it for the keyboard on the cable
  Micros message_byte_pause = message_pause::standard;

  // --- BIOS time of day: microseconds after midnight when the clock read 0
  Micros midnight_offset = 0;

  // --- the text screen, where the program has one (the editor)
  class Console* console = nullptr;

  // --- the PC speaker; the console backend decides what a tone becomes
  std::function<void(unsigned hz, unsigned ms)> speaker;

  // --- standard streams of the running program
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;

  // --- the end of a program, whichever way it comes
  void at_exit(std::function<void()> hook) { exit_hooks_.push_back(std::move(hook)); }
  void run_exit_hooks();
  // Let time pass until no device has anything left to do on its own (the card
  // has sent every byte it took), at most `limit`.
  void settle(Micros limit);

 private:
  std::unique_ptr<Clock> clock_;
  const bool manual_;  // the clock's, looked up once: every port access asks
  IoBus bus_;
  Pic8259 pic_;
  bool if_ = true;
  std::array<Vector, 256> vectors_{};
  std::vector<Device*> devices_;
  std::vector<std::unique_ptr<Device>> owned_;
  std::vector<int> fds_;
  std::deque<Key> keys_;
  std::vector<KeyFilter> filters_;
  std::vector<std::function<void()>> exit_hooks_;
  void nap_while_polling();
  void sleep_until(Micros wake);
  std::uint16_t polled_port_ = 0;
  std::uint8_t polled_value_ = 0;
  int polls_ = 0;
  int unchanged_reads_ = 0;  // the same answer from the same port, in a row (counted up to the spins)
  int reads_unstepped_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint64_t activity_ = 0;
  std::uint64_t activity_seen_ = 0;
  int fruitless_idles_ = 0;
  bool delivering_ = false;
  bool cable_notice_ = false;  // lost, and the program not yet told
  bool cable_end_ = false;     // lost, and the program to end at the next step
  Micros time_limit_ = never;
  std::string notice_;
  bool notice_new_ = false;
};

// The machine the running program sees.
Machine& machine();
bool has_machine();

// Makes a machine current for its lifetime (tests, and the programs' start-up).
class MachineScope {
 public:
  explicit MachineScope(Machine& m);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

}  // namespace platform

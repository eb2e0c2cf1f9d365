#pragma once
// Something in or beside the machine that lives in machine time.

#include <cstdint>

#include "platform/clock.h"

namespace platform {

class Device {
 public:
  virtual ~Device() = default;
  // Bring the device up to the clock: move bytes, raise lines, post keys.
  virtual void catch_up(Micros now) = 0;
  // When the device next has something to do on its own; `never` if only
  // the host (a descriptor) or the program can wake it.
  virtual Micros next_event() const { return never; }
  // When a program polling the device's ports, whose answer will not change
  // before next_event(), should look again: a device for which waking at its
  // next event would find little worth the wake (a transmit FIFO that has let
  // one byte go) may name a later time by which nothing can be lost.
  virtual Micros poll_wake() const { return next_event(); }
  // A host descriptor whose readiness means the device has something new.
  virtual int host_fd() const { return -1; }
  // True while the device still holds output that must reach its destination
  // before the program may end (bytes the card accepted, bytes for a host device).
  virtual bool has_pending_output() const { return false; }
};

}  // namespace platform

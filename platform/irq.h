// Interrupt masking. The resident driver is one thread with one event loop, so every handler
// already runs to its end before the next; the guard keeps the masked sections visible in the
// code and counts their nesting, as saving and restoring the interrupt flag would.
#pragma once

struct IrqGuard {
  IrqGuard();
  ~IrqGuard();
  IrqGuard(const IrqGuard&) = delete;
  IrqGuard& operator=(const IrqGuard&) = delete;
};

// True while some IrqGuard is alive.
bool irq_masked();

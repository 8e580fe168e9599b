#include "platform/irq.h"

namespace {
int mask_depth = 0;
}

IrqGuard::IrqGuard() { ++mask_depth; }
IrqGuard::~IrqGuard() { --mask_depth; }
bool irq_masked() { return mask_depth > 0; }

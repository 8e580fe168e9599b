#include "driver/link/control_field.h"

int control_length(std::uint8_t first, bool modulo128) {
  return modulo128 && (first & 0x03) != 0x03 ? 2 : 1;
}

int control_decode(const std::uint8_t* bytes, std::size_t n, bool modulo128, ControlField* c) {
  if (n == 0) return 0;
  std::uint8_t first = bytes[0];
  *c = ControlField{};
  if ((first & 0x03) == 0x03) {
    c->frame_class = kClassU;
    c->u_code = static_cast<std::uint8_t>(first & ~0x10);
    c->pf = (first >> 4) & 1;
    return 1;
  }
  c->frame_class = (first & 0x01) == 0 ? kClassI : kClassS;
  if (!modulo128) {
    if (c->frame_class == kClassI)
      c->ns = (first >> 1) & 0x07;
    else
      c->s_type = (first >> 2) & 0x03;
    c->pf = (first >> 4) & 1;
    c->nr = (first >> 5) & 0x07;
    return 1;
  }
  if (n < 2) return 0;
  if (c->frame_class == kClassI) {
    c->ns = first >> 1;
  } else {
    if ((first & 0xF0) != 0) return 0;
    c->s_type = (first >> 2) & 0x03;
  }
  c->pf = bytes[1] & 1;
  c->nr = bytes[1] >> 1;
  return 2;
}

int control_encode(const ControlField& c, bool modulo128, std::uint8_t* out) {
  std::uint8_t pf = c.pf ? 1 : 0;
  if (c.frame_class == kClassU) {
    out[0] = static_cast<std::uint8_t>((c.u_code & ~0x10) | 0x03 | pf << 4);
    return 1;
  }
  std::uint8_t low = c.frame_class == kClassI
                         ? static_cast<std::uint8_t>((c.ns & (modulo128 ? 0x7F : 0x07)) << 1)
                         : static_cast<std::uint8_t>(0x01 | (c.s_type & 0x03) << 2);
  if (!modulo128) {
    out[0] = static_cast<std::uint8_t>(low | pf << 4 | (c.nr & 0x07) << 5);
    return 1;
  }
  out[0] = low;
  out[1] = static_cast<std::uint8_t>((c.nr & 0x7F) << 1 | pf);
  return 2;
}

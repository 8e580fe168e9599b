// The operations the link layer and the host interface call on a port, by its kind.
#include "driver/ports/kiss_port.h"
#include "driver/ports/modem_port.h"
#include "driver/ports/port_records.h"
#include "driver/ports/port_table.h"
#include "driver/ports/scc_driver.h"
#include "platform/irq.h"

namespace {

constexpr const char* kSccClockNames[5] = {"", "SOFTCLK", "HARDCLK", "QX9CC", "QX0DDD"};

// An unattached port number behaves as kind 0.
const PortBlock* attached(int port) {
  if (port < 0 || port >= port_count || port >= kPortCount) return nullptr;
  const PortBlock* p = &port_table[port];
  return p->port_kind == kPortNone || p->driver_record == nullptr ? nullptr : p;
}

void flush_port(int port) {
  IrqGuard guard;
  port_tx_byte(port_call(port, 1, true));
}

}  // namespace

void port_params_reset() {
  for (int i = 0; i < kPortCount; ++i) {
    PortBlock& p = port_table[i];
    p.txdelay = kDefaultTxdelay;
    p.persistence_setting = p.persistence = kDefaultPersistence;
    p.slottime = kDefaultSlottime;
    p.full_duplex = kDefaultFullDuplex;
    p.tx_enable = kDefaultTxEnable;
    p.dcd_setting = kDefaultDcdSetting;
    p.txtail = kDefaultTxtail;
    // Slow channels need a longer tail for the last flag to leave the modem.
    if (const PortBlock* a = attached(i)) {
      if (a->port_kind == kPortModem && static_cast<ModemPort*>(a->driver_record)->baud == 300)
        p.txtail = 4;
      if (a->port_kind == kPortScc && static_cast<SccChannel*>(a->driver_record)->baud == 300)
        p.txtail = 4;
    }
  }
}

void start_transmit(int port) {
  if (port < 0 || port >= kPortCount) return;
  const PortBlock* p = attached(port);
  if (p == nullptr || port_table[port].tx_enable == 0) {
    flush_port(port);
    return;
  }
  IrqGuard guard;
  switch (p->port_kind) {
    case kPortModem:
      modem_start_transmit(static_cast<ModemPort*>(p->driver_record));
      break;
    case kPortScc:
      scc_start_transmit(*static_cast<SccChannel*>(p->driver_record));
      break;
    default:
      kiss_start_transmit(static_cast<KissPort*>(p->driver_record));
      break;
  }
}

bool channel_busy(int port) {
  const PortBlock* p = attached(port);
  if (p == nullptr || port_table[port].full_duplex != 0) return false;
  switch (p->port_kind) {
    case kPortModem:
      return modem_channel_busy(static_cast<const ModemPort*>(p->driver_record));
    case kPortScc:
      return scc_channel_busy(*static_cast<const SccChannel*>(p->driver_record));
    default:
      return false;  // a KISS TNC does its own channel access
  }
}

void kiss_parameter(int port, int command, int value) {
  const PortBlock* p = attached(port);
  if (p == nullptr || p->port_kind != kPortKiss) return;
  kiss_queue_parameter(static_cast<KissPort*>(p->driver_record), command, value);
}

const char* port_info_text(int port, int item) {
  const PortBlock* p = attached(port);
  if (p == nullptr) return item == 0 ? "NULL" : "";
  static char name[8];
  switch (p->port_kind) {
    case kPortModem:
      return modem_info_text(static_cast<const ModemPort*>(p->driver_record), item);
    case kPortScc: {
      auto* s = static_cast<const SccChannel*>(p->driver_record);
      if (item == 1) return kSccClockNames[s->clock_mode <= 4 ? s->clock_mode : 0];
      if (item != 0) return "";
      name[0] = 'S';
      name[1] = 'C';
      name[2] = 'C';
      name[3] = static_cast<char>('0' + s->channel_index);
      name[4] = '\0';
      return name;
    }
    default: {
      auto* k = static_cast<const KissPort*>(p->driver_record);
      if (item == 1) return "KISS";
      return item == 0 ? kiss_port_name(k) : "";
    }
  }
}

long port_info(int port, int item) {
  const PortBlock* p = attached(port);
  if (p == nullptr) return 0;
  switch (p->port_kind) {
    case kPortModem:
      return modem_info(static_cast<const ModemPort*>(p->driver_record), item);
    case kPortScc: {
      auto* s = static_cast<SccChannel*>(p->driver_record);
      switch (item) {
        case 2:
          return scc_card.type == kSccUscc ? s->data_reg : s->ctrl_reg;
        case 3:
          return scc_card.irq;
        case 4:
          return s->baud;
        case 5:
          return s->error_count;
        case 6:
          s->error_count = 0;
          return 0;
        default:
          return 0;
      }
    }
    default: {
      auto* k = static_cast<KissPort*>(p->driver_record);
      switch (item) {
        case 2:
          return k->uart_base;
        case 3:
          return k->irq;
        case 4:
          return k->baud;
        case 5:
          return k->error_count;
        case 6: {
          IrqGuard guard;
          k->error_count = 0;
          return 0;
        }
        default:
          return 0;
      }
    }
  }
}

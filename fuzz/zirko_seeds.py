#!/usr/bin/env python3
"""Writes the seed inputs of zirko's fuzz targets into fuzz/corpus/<target>/.

Each seed is a small input the target reads as the driver would meet it: AX.25 frames of a
connection, KISS streams, modem and SCC line signals carrying real frames, host-mode and
terminal-mode streams, command lines and port specifications. Run it again after changing a
target's input format: python3 fuzz/zirko_seeds.py
"""

import os
import shutil

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

# --- AX.25 frames -------------------------------------------------------------------------------


def address(call, ssid=0, c_bit=False, last=False, dama=False):
    text = call.ljust(6)[:6]
    out = bytes(ord(ch) << 1 for ch in text)
    ssid_byte = (0x40 if dama else 0x60) | (ssid << 1)
    if c_bit:
        ssid_byte |= 0x80
    if last:
        ssid_byte |= 0x01
    return out + bytes([ssid_byte])


def frame(dest, src, control, info=b"", command=True, path=(), dama=False):
    """dest and src are (call, ssid); path holds (call, ssid, repeated)."""
    out = address(*dest, c_bit=command)
    out += address(*src, c_bit=not command, last=not path, dama=dama)
    for i, (call, ssid, repeated) in enumerate(path):
        out += address(call, ssid, c_bit=repeated, last=i == len(path) - 1)
    return out + bytes([control]) + info


def i_control(ns, nr, p=False):
    return nr << 5 | ns << 1 | (0x10 if p else 0)


ME = ("DL1ABC", 0)
PEER = ("OE3XYZ", 1)
SABM, DISC, UA, DM, FRMR, UI = 0x2F, 0x43, 0x63, 0x0F, 0x87, 0x03
RR, RNR, REJ, P = 0x01, 0x05, 0x09, 0x10


def fcs(data):
    crc = 0xFFFF
    for byte in data:
        for i in range(8):
            bit = (byte >> i) & 1
            crc = (crc >> 1) ^ 0x8408 if (crc ^ bit) & 1 else crc >> 1
    crc ^= 0xFFFF
    return bytes([crc & 0xFF, crc >> 8])


def hdlc_bits(frames, flags=4):
    """Flags, then each frame with its check sequence, low bit first, 0 stuffed after five 1s."""
    flag = [0, 1, 1, 1, 1, 1, 1, 0]
    bits = flag * flags
    for f in frames:
        ones = 0
        for byte in f + fcs(f):
            for i in range(8):
                bit = (byte >> i) & 1
                bits.append(bit)
                ones = ones + 1 if bit else 0
                if ones == 5:
                    bits.append(0)
                    ones = 0
        bits += flag * flags
    return bits


def nrzi_levels(bits):
    level, out = 0, []
    for bit in bits:
        if bit == 0:
            level ^= 1
        out.append(level)
    return out


# --- The targets' input forms -------------------------------------------------------------------


def link_records(setup, records):
    """link_receive_fuzz: a set-up byte, then [length][port and time][frame] records."""
    out = bytes([setup])
    for f, port_time in records:
        out += bytes([len(f), port_time]) + f
    return out


def kiss_stream(frames, crc=False):
    out = b""
    for f in frames:
        body = bytes([0x80 if crc else 0x00]) + f
        if crc:
            c = 0
            for byte in body:
                c ^= byte
                for _ in range(8):
                    c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
            body += bytes([c & 0xFF, c >> 8])
        escaped = body.replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc")
        out += b"\xc0" + escaped + b"\xc0"
    return out


def modem_samples(frames):
    """modem_rx_fuzz: one line level per input bit, three samples per HDLC bit."""
    samples = []
    for level in nrzi_levels(hdlc_bits(frames)):
        samples += [level] * 3
    samples += [0] * (-len(samples) % 8)
    return bytes(sum(samples[i + b] << b for b in range(8)) for i in range(0, len(samples), 8))


def scc_script(frames):
    """scc_rx_fuzz (NRZI clock mode): each byte a level (bit 7) for 8 eighths of a bit."""
    return bytes((0x80 if level else 0) | 7 for level in nrzi_levels(hdlc_bits(frames)))


def host_frame(channel, code, data):
    data = data.encode() if isinstance(data, str) else data
    return bytes([channel, code, len(data) - 1]) + data


def cmd(channel, line):
    return host_frame(channel, 1, line)


# --- The seeds ----------------------------------------------------------------------------------


def link_seeds():
    text = b"\xf0" + b"Hello from the other end\r"
    connect = [
        (frame(ME, PEER, SABM | P), 0x04),
        (frame(ME, PEER, i_control(0, 0), text), 0x04),
        (frame(ME, PEER, i_control(1, 0, True), b"\xf0more\r"), 0x08),
        (frame(ME, PEER, RR | 0x20), 0x40),
        (frame(ME, PEER, DISC | P), 0x04),
    ]
    answer = [
        (frame(ME, PEER, UA | P, command=False), 0x04),
        (frame(ME, PEER, RR | P | 0x00), 0x04),
        (frame(ME, PEER, i_control(0, 1), text), 0x04),
        (frame(ME, PEER, REJ | 0x20, command=False), 0x04),
        (frame(ME, PEER, RNR | 0x40 | P, command=False), 0x20),
        (frame(ME, PEER, FRMR, b"\x11\x22\x33", command=False), 0x04),
        (frame(ME, PEER, DM | P, command=False), 0x04),
    ]
    via = [("DB0AA", 0, True), ("DL1ABC", 0, False)]
    heard = [
        (frame(("CQ", 0), ("OE3XYZ", 0), UI, b"\xf0beacon", path=via), 0x04),
        (frame(("DB0BB", 0), ("OE1AAA", 3), UI, b"\xcf" + bytes(20)), 0x05),
        (frame(("OE2BBB", 0), ("OE1AAA", 3), i_control(2, 5), b"\xf0chat\r"), 0x06),
        (frame(("OE2BBB", 0), ("OE1AAA", 3), FRMR, b"\x11\x22\x33" + b"x" * 230), 0x07),
    ]
    dama = [
        (frame(ME, PEER, UA | P, command=False, dama=True), 0x04),
        (frame(ME, PEER, RR | P, dama=True), 0x10),
        (frame(ME, PEER, i_control(0, 0, True), text, dama=True), 0x10),
    ]
    # Version 2.2: SABME, XID, two-byte control fields, SREJ, a segmented I field.
    xid = bytes([0x82, 0x80, 0x00, 0x06, 0x08, 0x01, 0x04, 0x06, 0x01, 0x40])
    extended = [
        (frame(ME, PEER, 0x6F | P), 0x04),
        (frame(ME, PEER, 0xAF | P, xid), 0x04),
        (frame(ME, PEER, 0x00, b"\x00\xf0hello\r"), 0x04),
        (frame(ME, PEER, 0x02, b"\x00\x08\x81\xf0seg"), 0x04),
        (frame(ME, PEER, 0x04, b"\x00\x08\x00ment"), 0x08),
        (frame(ME, PEER, 0x0D, b"\x01", command=False), 0x10),
        (frame(ME, PEER, 0x01, b"\x07", command=False), 0x40),
        (frame(ME, PEER, DISC | P), 0x04),
    ]
    return {
        "incoming_sabme": link_records(0x90, extended),
        "incoming_connect": link_records(0x80, connect),
        "outgoing_connect": link_records(0x88, answer),
        "outgoing_with_data": link_records(0x98, answer[:3] + [(b"", 0xFC)]),
        "heard_and_digipeated": link_records(0x82, heard),
        "dama_master": link_records(0xA8, dama),
        "version_one": link_records(0x84, [(frame(ME, PEER, SABM), 0x04), (b"", 0xFC)]),
        "own_station_loopback": link_records(0xC1, [(b"", 0x10), (b"", 0x10), (b"", 0xFC)]),
    }


def kiss_seeds():
    frames = [
        frame(("OE2BBB", 0), ("OE1AAA", 3), UI, b"\xf0beacon \xc0 and \xdb\r"),
        frame(ME, PEER, SABM | P),
        frame(ME, PEER, i_control(0, 0), b"\xf0" + bytes(range(200))),
    ]
    return {
        "frames": b"\x80\x00" + kiss_stream(frames),
        "crc_frames": b"\x80\x01" + kiss_stream(frames, crc=True),
        "crc_confirmed": b"\x40\x02" + kiss_stream(frames[:1], crc=True) + kiss_stream(frames[1:]),
        "parameter_and_short": b"\x10\x00\xc0\x01\x19\xc0\xc0\x00\x82\xc0" + kiss_stream(frames[:1]),
        # ACKMODE on (bit 2): confirmations of frames 1 to 3 (0x0C and 0x0E), a short one, an
        # escaped number not waited for, a long one, between data frames.
        "ackmode_confirmations": b"\x80\x04"
        + b"\xc0\x0c\x00\x01\xc0"
        + kiss_stream(frames[:1])
        + b"\xc0\x0e\x00\x02\xc0\xc0\x0c\x03\xc0\xc0\x0c\xdb\xdc\xdb\xdd\xc0"
        + b"\xc0\x0c\x00\x03\x00\xc0\xc0\x1c\x00\x03\xc0\xc0\x0c\x00\x03\xc0"
        + kiss_stream(frames[1:]),
    }


def modem_seeds():
    frames = [frame(ME, PEER, SABM | P), frame(("CQ", 0), PEER, UI, b"\xf0modem test\r")]
    return {
        "frames": b"\x80\x00" + modem_samples(frames),
        "frames_full_duplex": b"\x80\x80" + modem_samples(frames[1:]),
        "frames_with_dcd": b"\x40\x03" + modem_samples(frames),
    }


def scc_seeds():
    frames = [frame(ME, PEER, SABM | P), frame(("CQ", 0), PEER, UI, b"\xf0scc test\r")]
    return {
        "frames": b"\x80\x00" + scc_script(frames),
        "frames_with_dcd": b"\x40\x08" + scc_script(frames[1:]),
    }


def host_seeds():
    terminal = ("\x1bI QX0ZZZ\r\x1bM IUSC\r\x1bC QX1AAA\rhello there\r\x1bL\r\x1bD\r"
                "\x1bF\r\x1bN 10\r\x1bO\r\x1b@B\r\x1bS 2\r\x1bU 1 Welcome\r").encode()
    host = (cmd(0, "I QX0ZZZ") + cmd(0, "M IUS") + cmd(1, "C QX1AAA VIA QX5EEE") +
            host_frame(1, 0, "hello there\r") + cmd(1, "L") + cmd(0, "G") + cmd(1, "G") +
            cmd(0, "L") + cmd(1, "D") + cmd(0, "@B") + cmd(0, "@ST0"))
    unproto = (cmd(0, "C CQ VIA QX5EEE") + host_frame(0, 0, "CQ CQ de QX0ZZZ\r") +
               cmd(0, "G") + cmd(0, "G") + cmd(0, "G"))
    parameters = b"".join(cmd(0, line) for line in (
        "F", "F 300", "N", "N 5", "O 3", "P 0", "T", "W 5", "@T2", "@T3 60000", "Y 2",
        "U 2 Hi", "E 1", "@A1", "@A3 4", "V 1", "R 0", "X", "@D", "@I 40", "JHOST"))
    return {
        "terminal_mode": b"\x01" + terminal,
        "host_mode": b"\x13" + host,
        "host_mode_unproto": b"\x03" + unproto,
        "host_mode_parameters": b"\x02" + parameters,
        "mode_switches": b"\x01" + b"\x1bM U\r" + b"\xfe\xfe" + cmd(0, "G") + b"\xfe\xfe" + b"x\r",
    }


def command_line_seeds():
    args = [
        ["-PKISS1", "-B9600"],
        ["-PKISS2::5", "-PCOM1", "-B19200:1200", "-CH20", "-BU800"],
        ["-POSCC:150:3:4445", "-B1200:1200:1200"],
        ["-PUSCC:300:7:1", "-PLPT1", "-NL", "-FZIRKO.INI"],
        ["-T"],
        ["-U"],
    ]
    return {"args_%d" % i: b"\x00".join(a.encode() for a in line) for i, line in enumerate(args)}


def port_spec_seeds():
    return {
        "kiss_ports": b"KISS1\nKISS2:2F8:3\n9600:19200",
        "modem_and_scc": b"COM1\nLPT1:378\nOSCC:150:3:4445\n1200:1200:1200:2400",
        "uscc": b"USCC:300:7:1103\n1200:1200",
    }


def xid_seeds():
    """xid_fuzz: XID information fields."""
    return {
        "typical": bytes([0x82, 0x80, 0x00, 0x17, 0x02, 0x02, 0x21, 0x00, 0x03, 0x03, 0x86, 0xA8,
                          0x02, 0x06, 0x02, 0x08, 0x00, 0x08, 0x01, 0x20, 0x09, 0x02, 0x0B, 0xB8,
                          0x0A, 0x01, 0x0A]),
        "window": bytes([0x82, 0x80, 0x00, 0x03, 0x08, 0x01, 0x07]),
    }


def main():
    targets = {
        "xid_fuzz": xid_seeds(),
        "link_receive_fuzz": link_seeds(),
        "kiss_rx_fuzz": kiss_seeds(),
        "modem_rx_fuzz": modem_seeds(),
        "scc_rx_fuzz": scc_seeds(),
        "host_fuzz": host_seeds(),
        "command_line_fuzz": command_line_seeds(),
        "port_spec_fuzz": port_spec_seeds(),
    }
    for target, seeds in targets.items():
        folder = os.path.join(CORPUS, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()

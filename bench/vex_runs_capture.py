#!/usr/bin/env python3
"""Writes a capture in the style of examples/capture.txt of about the given size (in MB):
sessions on the three mailboxes of examples/VEX.CFG, each reading one board after another,
with prompts, listings between the entries, personal mail and code files of all three kinds."""
import random
import sys

size = int(float(sys.argv[1]) * 1024 * 1024)
out = sys.stdout.buffer
rng = random.Random(1993)
boards = ["IBM", "IBMPC", "ALL", "TNC", "KEPS", "DX", "QX2ZZZ"]
calls = ["QX3DEF", "QX4GHI", "QX5JKL", "QX6MNO", "QX7PQR", "QX8STU"]
months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
words = ("the digi is back on the air after the storm and the new antenna works fine "
         "please check your tnc settings before the next meeting of the group "
         "packet radio kiss firmware memory driver beacon keps satellite pass").split()
uue = "\r\n".join([
    "begin 644 beacon.bas",
    r"""M,3`@4D5-($)%04-/3B!424U%4B!&3U(@5$A%($1)1TD-"C(P($9/4B!)/3$@""",
    r"""M5$\@-C`P#0HS,"!.15A4($D-"C0P(%!224Y4(")16#):6EHM,B!"14%#3TXB""",
    '.#0HU,"!' + "'" + '3U1/(#(P#0H`',
    "`",
    "end"])


def body(sender):
    lines = []
    for _ in range(rng.randint(8, 40)):
        lines.append(" ".join(rng.choice(words) for _ in range(rng.randint(4, 12))))
    kind = rng.randint(0, 30)
    if kind == 0:
        lines.append(uue.rstrip("\r\n"))
    elif kind == 1:
        lines += ["go_text. notes%d.txt" % rng.randint(1, 99), "note one", "note two", "stop_text."]
    elif kind == 2:
        lines += ["=== split file fw.bin part %d of 3 ===" % rng.randint(1, 3),
                  "0000 4b 49 53 53 20 66 77 20", "=== end of part ==="]
    lines.append("73 de %s @ QX0BOX.#QX.EU" % sender)
    return "\r\n".join(lines) + "\r\n"


written = 0
number = 1000
session = 0
while written < size:
    session += 1
    day, month = rng.randint(1, 28), rng.randint(1, 12)
    box = session % 3
    board = rng.choice(boards)
    parts = ["*** CONNECTED to QX0BOX\r\nWelcome to QX0BOX.\r\n"]
    if box == 1:
        parts.append("QX2ZZZ de QX0BOX> c qx9net\r\n*** Linked to QX9NET\r\nQX9NET>rn\r\n")
    for count in range(rng.randint(20, 60)):
        number += 1
        sender = rng.choice(calls)
        if box == 0:
            parts.append("QX2ZZZ de QX0BOX> r %d\r\nMsg# %d %s %s\r\n\r\nDate: %02d.%02d.93 12:00\r\n"
                         "Subject: %s\r\n\r\n" % (number, number, board, sender, day, month,
                                                  rng.choice(words)))
        elif box == 1:
            parts.append("QX9NET>" if count > 0 else "")
            parts.append("From    : %s @QX9NET.#QY.EU\r\nTo      : %s@EU\r\n"
                         "Date    : 93%02d%02d/1830\r\nSubject : %s\r\n\r\n"
                         % (sender, board, month, day, rng.choice(words)))
        else:
            parts.append("QX7DX:QX2ZZZ>r %s %d\r\nBoard: %s   Msg#: %d   From: %s\r\n"
                         "Date: %d %s 1993 12:00\r\nTitle: %s\r\n\r\n"
                         % (board, number, board, number, sender, day, months[month - 1],
                            rng.choice(words)))
        parts.append(body(sender))
    parts.append("QX2ZZZ de QX0BOX> l\r\nMsg#  Board  From    Date   Subject\r\n"
                 "QX2ZZZ de QX0BOX> b\r\n*** DISCONNECTED\r\n")
    chunk = "".join(parts).encode()
    out.write(chunk)
    written += len(chunk)

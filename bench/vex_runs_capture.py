#!/usr/bin/env python3
"""Writes a capture of about the given size (in MB) to standard output, in one of two styles:

  sample (the default): in the style of examples/capture.txt: sessions on the three mailboxes
    of examples/VEX.CFG, each reading one board after another, with prompts, listings between
    the entries, personal mail and code files of all three kinds;
  linfbb: sessions on a LinFBB mailbox as examples/linfbb/VEX.CFG reads them: login, message
    lists, messages read one or several at a time with R and V (local and forwarded ones, with
    their Path: or R: lines), personal mail, uuencoded files, paged reading, reminders and
    both prompts, logout.

Usage: vex_runs_capture.py SIZE_MB [sample|linfbb]"""
import random
import sys

size = int(float(sys.argv[1]) * 1024 * 1024)
style = sys.argv[2] if len(sys.argv) > 2 else "sample"
if style not in ("sample", "linfbb"):
    sys.exit("style must be sample or linfbb")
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


def linfbb_session(session):
    """One LinFBB session of QX2ZZZ: what the telnet port sends, with the typed commands."""
    day, month = rng.randint(1, 28), rng.randint(1, 12)
    date = "%02d-%s-%02d" % (day, months[month - 1], 26)
    prompt = "(1) QX3BBS BBS>\r\n" if session % 4 == 0 else "(1) QX3BBS BBS (H for help) >\r\n"
    page = "ENTER = continue, A = Abort, N = Next, C = remove paging -->"
    parts = ["\xff\xfc\x01\r\nQX3BBS BBS. TELNET Access\r\n\r\nCallsign : QX2ZZZ\r\n"
             "Password : zzzpass\r\n\r\nLogon Ok. Type NP to change password.\r\n\r\n"
             "[FBB-7.0.11-AB1FHMRX$]\r\nQX3BBS BBS, QTH JO00AA.\r\n"
             "Hello Zoe, you are now on channel 1.\r\n"
             "Here are 26 active messages, 126 is last message and \r\n"
             "80 is the last you have listed.\r\n\r\nAssigned channels:\r\n"
             "Ch. 1   (TELNET) : QX2ZZZ-0  - Sun 20/12/26 21:17\r\n\r\n\r\n\r\n", prompt]
    base = 1000 + session * 100
    for _ in range(rng.randint(10, 30)):
        command = rng.randint(0, 9)
        if command == 0:
            parts.append("L\r\n\r\nMsg#   TSLD  Size To    @Route  From   Date/Time Subject  "
                         "[LC-choice: *]\r\n")
            for k in range(rng.randint(5, 20)):
                parts.append("%-6d B$L   %4d %-6s%-8s%-6s %02d%02d/2113 %s\r\n"
                             % (base + k, rng.randint(50, 4000), rng.choice(boards[:-1]),
                                "@WW", rng.choice(calls), month, day, rng.choice(words)))
            parts.append("\r\nYou have 3 new (unread) message(s).\r\n\r\n" + prompt)
            continue
        count = 1 if command < 8 else rng.randint(2, 4)
        numbers = [base + rng.randint(0, 99) for _ in range(count)]
        verb = "V" if command == 7 else "R"
        parts.append("%s %s\r\n" % (verb, " ".join(str(n) for n in numbers)))
        for n in numbers:
            sender = rng.choice(calls)
            board = rng.choice(boards)
            route = "" if board == "QX2ZZZ" or rng.randint(0, 2) == 0 else rng.choice(["WW", "EU"])
            to = board + ("@" + route).ljust(8) if route else board
            status = ("P" if board == "QX2ZZZ" else "B") + ("$" if route else "N")
            parts.append("From        : %s\r\nTo          : %s\r\nType/Status : %s\r\n"
                         "Date/Time   : %s 21:13\r\nBID (MID)   : %d_QX3BBS\r\n"
                         "Message #   : %d\r\nSubject     : %s\r\n\r\n"
                         "(This message has been read 1   times so far in this BBS).\r\n\r\n"
                         % (sender, to, status, date, n, n, rng.choice(words)))
            if rng.randint(0, 2) == 0:
                if verb == "V":
                    parts.append("R:261220/2111Z @:QX4BBS.QXL.EU #:104 [Othertown] $:%d_QX5BBS\r\n"
                                 "R:261220/2111Z @:QX5BBS.QXL.EU #:101 [Farcity] $:%d_QX5BBS\r\n"
                                 % (n, n))
                else:
                    parts.append("Path: !QX4BBS!QX5BBS!\r\n")
                parts.append("\r\nFrom: %s@QX5BBS.QXL.EU\r\nTo  : %s@%s\r\n\r\n"
                             % (sender, board, route or "QX3BBS.QXL.EU"))
            text = body(sender).replace("go_text", "go text").replace("=== split", "== split")
            if rng.randint(0, 9) == 0:
                # Paged reading: the page prompt with the echoed answer on a line of its own.
                cut = text.find("\r\n", len(text) // 2) + 2
                text = text[:cut] + page + "\r\n" + text[cut:]
            parts.append(text)
            parts.append("\r\n         --- End of message#: %d from %s to %s ---\r\n\r\n"
                         % (n, sender, board))
        if rng.randint(0, 1) == 0:
            parts.append("\r\nYou have 3 new (unread) message(s).\r\n\r\n")
        parts.append(prompt)
    parts.append("B\r\nYou have been connected 13s - Computer time :  0s\r\n"
                 "Bye, Zoe, and welcome back.\r\n")
    return "".join(parts).encode("latin-1")


written = 0
number = 1000
session = 0
while style == "linfbb" and written < size:
    session += 1
    chunk = linfbb_session(session)
    out.write(chunk)
    written += len(chunk)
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

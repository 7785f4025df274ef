#!/usr/bin/env python3
"""Writes the example target greet.com and its patch data file greet.dat.

greet.com is a tiny 16-bit program image (loaded at 100h): a jump to the
first entry, two messages, two entries that each print one message and end.
greet.dat sends the jump to the second entry and rewords its message. It was
prepared for a build of greet.com that carried a 16-byte header in front, so
it is applied with a deviation of 16.
"""
import pathlib

LOAD = 0x100
HEADER = 16  # the deviation the data file is written for

greeting = b"Hello, world!\r\n$"
farewell = b"Goodbye, world!\r\n$"
msg1 = 3
msg2 = msg1 + len(greeting)


def entry(message_offset):
    address = LOAD + message_offset
    return bytes([0xBA, address & 0xFF, address >> 8,  # mov dx, message
                  0xB4, 0x09, 0xCD, 0x21,              # mov ah, 9; int 21h
                  0xB8, 0x00, 0x4C, 0xCD, 0x21])       # mov ax, 4C00h; int 21h


start1 = msg2 + len(farewell)
start2 = start1 + len(entry(0))
jump = start1 - 3
image = bytes([0xE9, jump & 0xFF, jump >> 8]) + greeting + farewell + entry(msg1) + entry(msg2)
image += b"\x00" * (288 - len(image) - 32) + b"GREET 1.0 (c) 1994 example.\x00\x00\x00\x00\x00"
assert len(image) == 288


def page_offset(file_offset):
    """The page.offset text of a 0-based file offset in the build with the header."""
    position = file_offset + 1 + HEADER
    page, offset = divmod(position - 1, 256)
    return f"{page}.{offset:03d}"


G = farewell.index(b"G")
lines = [
    '"GREET.COM 1.0, second entry"',
    "Copyright 1994 Morvit Data Desk",
    "0,version text is there",
    f"{page_offset(image.index(b'GREET'))},{ord('G')},0,0",
    "0,first entry is there",
    f"{page_offset(start1)},{0xBA},0,0",
    "2,the jump goes to the first entry",
    f"{page_offset(0)},{0xE9},{page_offset(start1 - 3)}",
    "3,send the jump to the second entry",
    f"{page_offset(0)},{0xE9},{page_offset(start2 - 3)}",
    '1,"Goodbye, becomes Welcome"',
    f"{page_offset(msg2 + G)},{ord('G')},0,7",
    ",".join(str(b) for b in b"Welcome"),
    "999,end",
]
here = pathlib.Path(__file__).parent
(here / "greet.com").write_bytes(image)
(here / "greet.dat").write_bytes(("\r\n".join(lines) + "\r\n").encode())

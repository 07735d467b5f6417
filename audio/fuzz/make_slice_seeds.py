#!/usr/bin/env python3
"""Seeds of slice_import_fuzz: the slice table of a loop-slice file as it follows the slice
word (the count at 6, the entries from 1012, 12 big-endian bytes each: first frame, length in
frames, position in 960ths of a quarter)."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "slice_import")


def table(slices):
    body = bytearray(1012)
    struct.pack_into(">H", body, 6, len(slices))
    for first, length, position in slices:
        body += struct.pack(">iii", first, length, position)
    return bytes(body)


SEEDS = {
    "two_slices.bin": [(0, 22050, 0), (22050, 22050, 480)],
    # the second slice still sounds where the third begins
    "three_slices.bin": [(0, 11025, 0), (11025, 44100, 240), (33075, 11025, 720)],
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, slices in SEEDS.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(table(slices))

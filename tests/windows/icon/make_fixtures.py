#!/usr/bin/env python3
"""Writes the icon files of the window-icon tests into the folder given as argument.

Each file holds uncompressed (DIB) images of 32, 48 and 64 px, so the loader finds an
image of exactly the system's icon size and no scaling blurs the tested pixels. Pixels
are named top-down here; ICO images store rows bottom-up.

  alpha.ico  32-bit with a real alpha channel and an all-white (all-transparent) mask
  mask.ico   32-bit with every alpha byte 0; the mask is opaque on the left half only,
             and transparent on the bottom row
  faint.ico  32-bit whose alpha bytes are all 1 but the bottom-right one, 0, with a mask
             that is opaque on the left half: faint is still an alpha channel
  mono.ico   1-bit, black and white
"""
import struct
import sys


def row_bytes(bits):
    return (bits + 31) // 32 * 4


def and_mask(n, transparent):
    out = b""
    for y in reversed(range(n)):
        row = bytearray(row_bytes(n))
        for x in range(n):
            if transparent(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return out


def dib32(n, bgra, transparent):
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes(bgra(x, y)) for y in reversed(range(n)) for x in range(n))
    return header + colour + and_mask(n, transparent)


def dib1(n, white):
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    xor = and_mask(n, white)  # same bit layout: 1 selects palette entry 1 (white)
    return header + palette + xor + and_mask(n, lambda x, y: False)


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for n, colours, bits, data in images:
        out += struct.pack("<BBBBHHII", n, n, colours, 0, 1, bits, len(data), offset)
        body += data
        offset += len(data)
    return out + body


def alpha_pixel(n):
    def pixel(x, y):
        if (x, y) == (0, 0):
            return (0, 0, 255, 255)  # red, opaque
        if (x, y) == (1, 0):
            return (0, 255, 0, 128)  # green, half transparent
        if (x, y) == (n - 1, 0):
            return (255, 0, 0, 255)  # blue, opaque
        if (x, y) == (0, n - 1):
            return (10, 20, 30, 40)  # blue 10, green 20, red 30, alpha 40
        return (100, 100, 100, 255)
    return pixel


def mask_pixel(n):
    def pixel(x, y):
        if (x, y) == (0, 0):
            return (0, 0, 255, 0)
        if (x, y) == (n - 1, 0):
            return (0, 255, 0, 0)
        return (50, 60, 70, 0)
    return pixel


def faint_pixel(n):
    def pixel(x, y):
        if (x, y) == (n - 1, n - 1):
            return (40, 50, 60, 0)
        return (40, 50, 60, 1)
    return pixel


def main():
    folder = sys.argv[1]
    sizes = (32, 48, 64)
    files = {
        "alpha.ico": [(n, 0, 32, dib32(n, alpha_pixel(n), lambda x, y: True)) for n in sizes],
        "mask.ico": [
            (n, 0, 32, dib32(n, mask_pixel(n), lambda x, y, n=n: x >= n // 2 or y == n - 1))
            for n in sizes
        ],
        "faint.ico": [
            (n, 0, 32, dib32(n, faint_pixel(n), lambda x, y, n=n: x >= n // 2)) for n in sizes
        ],
        "mono.ico": [(n, 2, 1, dib1(n, lambda x, y: (x + y) % 2 == 1)) for n in sizes],
    }
    for name, images in files.items():
        with open(f"{folder}/{name}", "wb") as f:
            f.write(ico(images))


main()

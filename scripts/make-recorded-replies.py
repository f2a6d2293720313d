#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the recorded replies of the shipped models (data/replies/*.syx):
what each instrument sends back, request by request, for a whole bank, built
from the maker's MIDI implementation.  `patchscribe-cli harvest --replay`
plays them back, so a model whose offsets are wrong cannot ship.

    scripts/make-recorded-replies.py [OUTPUT_FOLDER]   (default: data/replies)
"""
import os
import sys


def check_byte(data):
    """The byte that makes data plus itself sum to 0 modulo 128."""
    return (128 - sum(data) % 128) % 128


def yamaha_voice(name):
    """DX7II / TX802 / DX7s single voice (VCED) bulk dump: F0 43 0n 00 01 1B,
    155 parameter bytes (the name at 145..154), check byte, F7."""
    data = [(i * 13) % 100 for i in range(145)]
    data[144] = 24  # transpose: middle C
    data += list(name.ljust(10)[:10].encode("ascii"))
    return bytes([0xF0, 0x43, 0x00, 0x00, 0x01, 0x1B] + data + [check_byte(data), 0xF7])


def yamaha_bank(names):
    """DX7 / DX7II / TX802 / DX7s 32-voice bulk dump (VMEM): F0 43 0n 09 20 00,
    4096 data bytes (32 voices of 128 bytes, the name at bytes 118..127 of
    each voice), check byte, F7."""
    data = []
    for v, name in enumerate(names):
        voice = [(i * 7 + v) % 100 for i in range(118)]
        data += voice + list(name.ljust(10)[:10].encode("ascii"))
    assert len(data) == 4096
    return bytes([0xF0, 0x43, 0x00, 0x09, 0x20, 0x00] + data + [check_byte(data), 0xF7])


def roland_patch_name(name):
    """JV-1080 / JV-2080 / XP data set of the temporary patch's name:
    F0 41 10 6A 12, address 03 00 00 00, 12 name bytes, check byte, F7."""
    body = [0x03, 0x00, 0x00, 0x00] + list(name.ljust(12)[:12].encode("ascii"))
    return bytes([0xF0, 0x41, 0x10, 0x6A, 0x12] + body + [check_byte(body), 0xF7])


VOICES = [
    "Brass 1", "Strings 1", "Orchestra", "E.Piano 1", "Bass 1", "Marimba", "Harpsi 1",
    "Clav 1", "Organ 1", "Flute 1", "Tubular", "Vibes", "Koto", "Guitar 1", "Synth 1",
    "Choir", "Bells", "Oboe", "Clarinet", "Steel Drm", "Timpani", "Piano 1", "Bass 2",
    "Sitar", "Harmonica", "Whistle", "Pad 1", "Lead 1", "Pluck", "Voices", "Glass",
    "Init Voice",
]

PATCHES = [f"{kind} {n}" for kind in (
    "Piano", "E.Piano", "Organ", "Guitar", "Bass", "Strings", "Brass", "Pad",
    "Lead", "Synth", "Choir", "Bell", "Mallet", "Reed", "Pipe", "FX",
) for n in range(1, 9)]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                             "..", "data", "replies")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "yamaha-dx7ii-voice.syx"), "wb") as f:
        for name in VOICES:
            f.write(yamaha_voice(name))
    # The same bank asked for (DX7II family) and sent from the panel (DX7).
    for bank in ("yamaha-dx7ii-bank.syx", "yamaha-dx7-bank.syx"):
        with open(os.path.join(out, bank), "wb") as f:
            f.write(yamaha_bank(VOICES))
    with open(os.path.join(out, "roland-jv1080-patch-name.syx"), "wb") as f:
        for name in PATCHES:
            f.write(roland_patch_name(name))


if __name__ == "__main__":
    main()

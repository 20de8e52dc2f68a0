#!/usr/bin/env python3
"""Writes data/shaman.wav, the short chime orvex32 plays at start-up (when a sound device exists).

Three rising tones (a C major triad, 523.25, 659.25 and 783.99 Hz), each 0.15 s with a short fade in
and a decaying tail, 16-bit mono at 22050 Hz. Run from the repository root:
    python3 tools/startup_sound/make_startup_sound.py
"""
import math
import struct
import sys
import wave
from pathlib import Path

RATE = 22050
TONES = (523.25, 659.25, 783.99)
TONE_SECONDS = 0.15
AMPLITUDE = 0.35 * 32767


def samples():
    n = int(RATE * TONE_SECONDS)
    for freq in TONES:
        for i in range(n):
            t = i / RATE
            attack = min(1.0, i / (0.01 * RATE))
            decay = math.exp(-3.0 * t / TONE_SECONDS)
            yield int(AMPLITUDE * attack * decay * math.sin(2 * math.pi * freq * t))


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "data" / "shaman.wav"
    with wave.open(str(out), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", s) for s in samples()))
    print(out)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Makes the demo game's sounds as WAVE files: a short music loop and a spoken-sounding voice line.

    make_demo_sounds.py OUTPUT_FOLDER

Standard library only, so `make run` needs nothing else to build the demo.
"""
import math
import os
import struct
import sys
import wave

RATE = 22050


def write_wave(path, samples):
    """samples: floats in -1..1, one channel, 16-bit at RATE."""
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


def note(frequency, seconds, volume):
    """A soft plucked tone: a sine with its octave, a quick attack and a long decay."""
    count = int(RATE * seconds)
    out = []
    for i in range(count):
        t = i / RATE
        envelope = min(1.0, t / 0.01) * math.exp(-3.0 * t / seconds)
        wave_value = math.sin(2 * math.pi * frequency * t) + 0.3 * math.sin(4 * math.pi * frequency * t)
        out.append(volume * envelope * wave_value)
    return out


def music(path):
    """Four bars of a calm arpeggio over a bass note (C, A minor, F, G), which loops without a seam."""
    chords = [(130.81, [261.63, 329.63, 392.00]), (110.00, [220.00, 261.63, 329.63]),
              (87.31, [174.61, 220.00, 261.63]), (98.00, [196.00, 246.94, 293.66])]
    beat = 0.5
    total = [0.0] * int(RATE * beat * 4 * len(chords))
    for bar, (bass, tones) in enumerate(chords):
        start = int(RATE * beat * 4 * bar)
        for i, s in enumerate(note(bass, beat * 4, 0.25)):
            total[start + i] += s
        for step in range(4):
            frequency = tones[step % 3] * (2 if step == 3 else 1)
            offset = start + int(RATE * beat * step)
            for i, s in enumerate(note(frequency, beat, 0.2)):
                if offset + i < len(total):
                    total[offset + i] += s
    write_wave(path, total)


def voice(path):
    """Three syllables of a sung vowel: a pitch glide through two formant-like resonances."""
    out = []
    for pitch, length in ((220.0, 0.28), (260.0, 0.22), (200.0, 0.45)):
        count = int(RATE * length)
        for i in range(count):
            t = i / RATE
            envelope = math.sin(math.pi * i / count) ** 0.5
            f0 = pitch * (1.0 + 0.05 * math.sin(2 * math.pi * 5 * t))
            value = sum(math.sin(2 * math.pi * f0 * k * t) / k * (1.5 if 600 < f0 * k < 1100 else 1.0)
                        for k in range(1, 8))
            out.append(0.18 * envelope * value)
        out.extend([0.0] * int(RATE * 0.06))
    write_wave(path, out)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_demo_sounds.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    music(os.path.join(folder, "bgm_theme.wav"))
    voice(os.path.join(folder, "voice_hello.wav"))


if __name__ == "__main__":
    main()

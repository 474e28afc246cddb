#!/usr/bin/env python3
"""Writes the two mouse-click sounds of the recorder: resources/sounds/clickdown.wav and clickup.wav.

Each is a short mono 16-bit PCM WAVE at 44100 Hz: a burst of filtered noise and a damped tone that
die away within a few tens of milliseconds. The output is the same on every run.

    scripts/make-click-sounds.py [output folder]
"""
import math
import os
import struct
import sys
import wave

RATE = 44100


def click(duration_ms, tone_hz, noise_level, tone_level, decay_ms, seed):
    count = int(RATE * duration_ms / 1000)
    state = seed
    smoothed = 0.0
    samples = []
    for n in range(count):
        # A small linear congruential generator keeps the noise reproducible.
        state = (1103515245 * state + 12345) & 0x7FFFFFFF
        noise = state / 0x3FFFFFFF - 1.0
        smoothed += 0.35 * (noise - smoothed)      # take the harshest highs off the noise
        t = n / RATE
        envelope = math.exp(-t * 1000.0 / decay_ms)
        attack = min(1.0, n / (RATE * 0.0005))      # half a millisecond fade-in: no step at the start
        value = attack * envelope * (noise_level * smoothed + tone_level * math.sin(2 * math.pi * tone_hz * t))
        samples.append(max(-32767, min(32767, int(round(value * 32767)))))
    return samples


def write(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack("<%dh" % len(samples), *samples))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "sounds")
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "clickdown.wav"), click(45, 1800.0, 0.55, 0.35, 7.0, 12345))
    write(os.path.join(folder, "clickup.wav"), click(30, 2600.0, 0.40, 0.25, 5.0, 54321))


if __name__ == "__main__":
    main()

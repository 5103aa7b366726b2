"""Writes the capacity case's base record to standard output: 16384 samples at DT = 0.01 s, a
decaying 1.7 Hz sine with a little noise (a fixed seed)."""
import math
import random

random.seed(7)
print("16384 0.01")
for k in range(16384):
    t = k * 0.01
    print(f"{0.2 * math.sin(2 * math.pi * 1.7 * t) * math.exp(-0.05 * t) + 0.01 * random.uniform(-1, 1):.6f}")

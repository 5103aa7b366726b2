"""Writes a benchmark site of LAYERS Darendeli layers (60 m of clay and sand, Vs 150 to 450 m/s)
with COUNT copies of a SAMPLES-sample record (dt 0.01 s, a chirp from 0.3 to 12 Hz under a
smooth envelope, 0.3 g) into FOLDER as site.toml and m1.at2 ... : the sizes of
bench/eqlin_sizes.sh. Usage: eqlin_sizes.py FOLDER LAYERS SAMPLES COUNT"""
import math
import sys

folder, layers, samples, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
dt = 0.01
duration = samples * dt
with open(f"{folder}/m1.at2", "w") as record:
    record.write("BENCHMARK CHIRP\nSYNTHETIC\nUNITS OF G\n")
    record.write(f"NPTS= {samples}, DT= .01000 SEC\n")
    values = []
    for k in range(samples):
        t = k * dt
        phase = 2 * math.pi * (0.3 * t + (12 - 0.3) * t * t / (2 * duration))
        envelope = math.sin(math.pi * t / duration) ** 2
        values.append(0.3 * envelope * math.sin(phase))
    for start in range(0, samples, 5):
        record.write("".join(f" {v:.7E}" for v in values[start:start + 5]) + "\n")
with open(f"{folder}/site.toml", "w") as site:
    site.write(f'title = "{layers} layers, {samples} samples"\nwater_table = 3.0\n\n')
    site.write("[analysis]\ndiscretize = false\n\n")
    thickness = 60.0 / layers
    for m in range(layers):
        fraction = (m + 0.5) / layers
        sand = m % 3 == 2
        site.write("[[layer]]\n")
        site.write(f"thickness = {thickness:.6f}\nvs = {150 + 300 * fraction:.3f}\n")
        site.write(f"unit_weight = {17 + 3 * fraction:.3f}\nmodel = \"darendeli\"\n")
        site.write(f"plasticity_index = {0 if sand else 30}\nocr = 1.0\n\n")
    site.write("[bedrock]\nvs = 760.0\nunit_weight = 22.0\ndamping = 0.01\n\n")
    for k in range(1, count + 1):
        site.write(f'[[motion]]\nfile = "m1.at2"\nname = "m{k}"\n\n')

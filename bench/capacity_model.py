"""Writes the capacity case's site model to standard output: 49 layers of 2 m, shear-wave speed
rising from about 150 to 600 m/s (kPa, Mg/m3), 5 % damping, on a base of about 760 m/s, an empty
frequency list, then the control records given as the first argument (grid, ITH, ...)."""
import sys

lines = ["49"]
for j in range(49):
    vs = 150 + 450 * j / 48
    rho = 1.8 + 0.2 * j / 48
    emod = 2 * (1 + 0.3) * rho * vs * vs
    lines.append(f"2.0 {emod:.1f} {rho:.3f} 0.05 0.3")
lines.append(f"1 {2*(1+0.25)*2.2*760*760:.1f} 2.2 0.02 0.25")
lines.append("0")
lines.append("")
sys.stdout.write("\n".join(lines) + "\n" + sys.argv[1])

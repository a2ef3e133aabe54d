#!/usr/bin/env python3
"""Writes the sample scene's meshes (examples/meshes/*.obj): a house with a main gable roof and a lower
porch roof, a table under an awning, and a floor; and a wheel for the track sample (examples/track.json).

Units are centimetres, z is up. Surfaces that catch snow are split into cells about half a metre wide,
so that their vertices alone also sample them (examples/mesher_only.json feeds the mesher the vertices
directly). Faces are quads, wound counter-clockwise seen from outside (upward for the snow surfaces).
The output is deterministic: run it again and the files do not change.

    python3 examples/make_meshes.py [OUTPUT_FOLDER]    (default: examples/meshes beside this script)
"""
import math
import os
import sys


class Mesh:
    def __init__(self, name, comment):
        self.name = name
        self.comment = comment
        self.verts = []
        self.faces = []

    def grid(self, p0, u, v, nu, nv):
        """A parallelogram from corner p0 along edges u and v, in nu x nv quads, facing u x v."""
        base = len(self.verts)
        for j in range(nv + 1):
            for i in range(nu + 1):
                self.verts.append(tuple(p0[k] + u[k] * i / nu + v[k] * j / nv for k in range(3)))
        for j in range(nv):
            for i in range(nu):
                a = base + j * (nu + 1) + i
                self.faces.append((a, a + 1, a + nu + 2, a + nu + 1))

    def box(self, lo, hi):
        """A closed box between two corners, faces outwards."""
        base = len(self.verts)
        for c in range(8):
            self.verts.append((hi[0] if c & 1 else lo[0], hi[1] if c & 2 else lo[1], hi[2] if c & 4 else lo[2]))
        for f in ((0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)):
            self.faces.append(tuple(base + k for k in f))

    def polygon(self, points):
        base = len(self.verts)
        self.verts.extend(points)
        self.faces.append(tuple(range(base, base + len(points))))

    def write(self, folder):
        def num(x):
            text = "%.3f" % x
            text = text.rstrip("0").rstrip(".")
            return "0" if text in ("-0", "") else text

        lines = ["# %s: %s" % (self.name, self.comment), "# written by examples/make_meshes.py", "o " + self.name]
        lines += ["v %s %s %s" % tuple(num(c) for c in v) for v in self.verts]
        lines += ["f " + " ".join(str(i + 1) for i in f) for f in self.faces]
        with open(os.path.join(folder, self.name + ".obj"), "w", newline="\n") as out:
            out.write("\n".join(lines) + "\n")


def meshes():
    # The house: walls from x -800 to 0, y -300 to 300, 4 m high, with gable ends on the short sides.
    house = Mesh("house", "walls and gables of the house, and the two porch posts")
    house.box((-800, -300, 0), (0, 300, 400))
    house.polygon([(-800, 300, 400), (-800, -300, 400), (-800, 0, 650)])  # west gable, facing -x
    house.polygon([(0, -300, 400), (0, 300, 400), (0, 0, 650)])  # east gable, facing +x
    house.box((380, -240, 0), (400, -220, 262))
    house.box((380, 220, 0), (400, 240, 262))

    # Main gable roof: ridge along x at 6.5 m, eaves at 4 m, 0.5 m of overhang all round.
    roof_main = Mesh("roof_main", "the main gable roof, two slopes meeting at a ridge 6.5 m high")
    roof_main.grid((-850, -350, 400), (900, 0, 0), (0, 350, 250), 18, 8)
    roof_main.grid((50, 350, 400), (-900, 0, 0), (0, -350, 250), 18, 8)

    # Porch roof: a lower lean-to against the east wall, from 3.2 m down to 2.6 m.
    roof_porch = Mesh("roof_porch", "the porch roof, a lean-to from 3.2 m at the wall down to 2.6 m")
    roof_porch.grid((0, -250, 320), (420, 0, -60), (0, 500, 0), 8, 10)

    # The awning and the table are modelled about their own origin; the scene places them.
    awning = Mesh("awning", "an awning 3.6 m by 3 m, about 2.3 m high, on four poles")
    awning.grid((-180, -150, 230), (360, 0, 0), (0, 300, 20), 12, 10)
    for x in (-175, 170):
        for y in (-145, 140):
            awning.box((x, y, 0), (x + 5, y + 5, 230 + 20 * (y + 150) / 300))

    table = Mesh("table", "a table 1.8 m by 1 m, 76 cm high")
    table.grid((-90, -50, 76), (180, 0, 0), (0, 100, 0), 6, 4)  # the top, facing up
    table.box((-90, -50, 72), (90, 50, 76))
    for x in (-85, 79):
        for y in (-45, 39):
            table.box((x, y, 0), (x + 6, y + 6, 72))

    floor = Mesh("floor", "the ground, 23 m by 16 m")
    floor.grid((-1100, -900, 0), (2300, 0, 0), (0, 1600, 0), 23, 16)

    # The wheel is modelled about its hub, its axle along y; the scene rolls it.
    wheel = Mesh("wheel", "a wheel 70 cm across and 16 cm wide, its axle along y through the origin")
    segments, radius, half = 24, 35.0, 8.0
    for side in (-half, half):
        for k in range(segments):
            a = 2 * math.pi * k / segments
            wheel.verts.append((round(radius * math.cos(a), 3), side, round(radius * math.sin(a), 3)))
    for k in range(segments):
        n = (k + 1) % segments
        wheel.faces.append((k, segments + k, segments + n, n))  # the tread, facing outwards
    wheel.faces.append(tuple(range(segments)))  # the -y side
    wheel.faces.append(tuple(segments + k for k in reversed(range(segments))))  # the +y side
    return [house, roof_main, roof_porch, awning, table, floor, wheel]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "meshes")
    os.makedirs(folder, exist_ok=True)
    for m in meshes():
        m.write(folder)
        print("%s.obj: %d vertices, %d faces" % (m.name, len(m.verts), len(m.faces)))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes the effect fuzzer's seed corpus: readable scenarios encoded the way
the fuzzer's FuzzedDataProvider reads them (integers from the end of the input,
most significant byte first). Run from anywhere; writes corpus/effect/."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


class Seed:
    def __init__(self):
        self.consumed = []  # bytes in the order the provider takes them

    def value(self, v, lo, hi):
        span = hi - lo
        v -= lo
        assert 0 <= v <= span
        count = 0
        while count < 8 and (span >> (8 * count)) > 0:
            count += 1
        for i in reversed(range(count)):
            self.consumed.append((v >> (8 * i)) & 0xFF)
        return self

    def u8(self, v):
        return self.value(v, 0, 255)

    def i32(self, v):
        return self.value(v & 0xFFFFFFFF, 0, 0xFFFFFFFF)

    def data(self):
        return bytes(reversed(self.consumed))

    # ---- the fuzzer's records ----
    def scenario(self, linked=False, shared=False, layer=0, delta=1, limit=0, seed=7):
        return self.u8(int(linked) | int(shared) << 1).value(layer, 0, 6).value(
            delta, 1, 40).value(limit, 0, 8).u8(seed)

    def render(self, width, height, kind=3, out_width=None, out_height=None,
               in_rows=(3, 0), out_rows=(3, 0), data=0x3F, failure=None):
        self.value(0, 0, 11).value(kind, 0, 3)
        if kind == 0:
            self.value(width, 1, 300).value(height, 1, 3)
        elif kind == 1:
            self.value(width, 1, 3).value(height, 1, 300)
        else:
            self.value(width, 1, 24).value(height, 1, 24)
        variation = data
        if out_width is not None:
            variation &= ~0x7
        if out_height is not None:
            variation &= ~0x38
        self.u8(variation)
        if out_width is not None:
            self.value(out_width, 1, 24)
        if out_height is not None:
            self.value(out_height, 1, 24)
        for rows, w in ((in_rows, width), (out_rows, out_width or width)):
            self.value(rows[0], 0, 5)
            if rows[0] == 0:
                self.value(rows[1], 1, 64)
            elif rows[0] == 1:
                self.value(rows[1], 1, w * 4)
        return self.failure(failure)

    def failure(self, failure):
        if failure is None:
            return self.u8(0)
        kind, nth = failure  # kind 0 handle, 1 check-out, 2 add_param, 3 allocation
        return self.u8(192 + kind).value(nth, 1, 40)

    def time(self, t):
        return self.value(3, 0, 11).value(0, 0, 5).u8(1).value(t, -2, 12)

    def step(self, s):
        return self.value(3, 0, 11).value(1, 0, 5).u8(1).value(s, -2, 5).i32(30)

    def quality(self, q):
        return self.value(3, 0, 11).value(2, 0, 5).u8(1).value(q, 0, 1)

    def version(self, major):
        return self.value(3, 0, 11).value(3, 0, 5).u8(1).value(major, 10, 13).value(
            0, 0, 0xFFFF)

    def amount(self, index):  # into the fuzzer's table of special amounts
        return self.value(3, 0, 11).value(4, 0, 5).value(index, 0, 11)

    def command(self, op, failure=None):  # 5 changed, 6 setup, 7 resetup, 9 global
        self.value(op, 0, 11)
        if op in (8, 9):
            self.u8(0)
        return self.failure(failure)


def write(name, seed):
    with open(os.path.join(HERE, "corpus", "effect", name), "wb") as f:
        f.write(seed.data())


def main():
    os.makedirs(os.path.join(HERE, "corpus", "effect"), exist_ok=True)
    s = Seed().scenario().command(9).command(6)
    for t in range(3):
        s.time(t).render(16, 12)
    write("three_frames", s)

    s = Seed().scenario(shared=True).version(11).command(6)
    for t in (0, 1, 2, 5):
        s.time(t).render(12, 12)
    write("shared_buffer", s)

    s = Seed().scenario().command(6).time(1).render(16, 16).command(5).amount(2)
    s.render(16, 16).command(5).quality(0).render(16, 16)
    write("changed_parameter", s)

    # Both sizes give a 4 x 4 field: the second render may reuse the first's.
    s = Seed().scenario().command(6).time(1).render(8, 8).command(5).quality(0)
    s.render(16, 16)
    write("changed_quality_and_size", s)

    s = Seed().scenario(layer=2, delta=3).command(6).time(1).render(120, 3, kind=0)
    s.render(3, 150, kind=1).render(9, 9, in_rows=(0, 5), out_rows=(1, 4))
    write("thin_and_strided", s)

    s = Seed().scenario(linked=True, layer=4, limit=2).command(6)
    s.time(1).render(10, 10, failure=(3, 9)).render(10, 10, failure=(1, 2))
    s.command(7).render(10, 10, failure=(0, 1)).amount(6).render(10, 10)
    write("failures", s)

    s = Seed().scenario(layer=3, delta=5).step(-1).time(0).render(8, 8, out_width=6)
    s.amount(4).render(8, 8).command(9).render(4, 4, data=0xBF)
    write("sizes_and_amounts", s)


if __name__ == "__main__":
    main()

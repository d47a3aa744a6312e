"""Small moving test sequences as numbered RGBA PNG files: smooth textures
shifted by a fraction of a pixel per frame, so the flow has motion to find."""

import math
import os

from png_rgba import write_png


def _frame(width, height, shift_x, shift_y, with_alpha):
    out = bytearray(width * height * 4)
    for y in range(height):
        for x in range(width):
            u, v = x - shift_x, y - shift_y
            value = 127.5 + 60.0 * math.sin(u * 0.31 + math.cos(v * 0.17) * 2.0) + \
                60.0 * math.cos(v * 0.23 - u * 0.05)
            grey = max(0, min(255, int(value)))
            # Transparent, half and fully covered pixels, moving with the texture.
            alpha = (0, 96, 255)[int(u // 7 + v // 5) % 3] if with_alpha else 255
            at = (y * width + x) * 4
            out[at:at + 4] = bytes((grey, 255 - grey, (grey * 3) & 0xFF, alpha))
    return bytes(out)


# name: (width, height, frames, with_alpha)
SEQUENCES = {
    "moving": (64, 48, 4, False),
    "odd_size": (37, 29, 3, False),
    "alpha": (48, 40, 3, True),
}


def write_sequence(folder, name):
    """Writes the sequence into folder/name/%04d.png and returns that pattern."""
    width, height, frames, with_alpha = SEQUENCES[name]
    target = os.path.join(folder, name)
    os.makedirs(target, exist_ok=True)
    for index in range(frames):
        rgba = _frame(width, height, 1.5 * index, 0.75 * index, with_alpha)
        write_png(os.path.join(target, "%04d.png" % index), width, height, rgba)
    return os.path.join(target, "%04d.png")

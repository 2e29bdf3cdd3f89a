#!/usr/bin/python3
"""Draws the group's logo, assets/logo.png: 160x100, palette entries 128 to 255 only.

"QUIBEX" above "NOCTURN" in blue-violet bevelled capitals with a dark drop shadow,
across the upper half, on a grey-blue tread plate with a diagonal diamond pattern
and a few faint brownish stains. Everything is drawn here; only the letter shapes
come from a font. Re-run with Debian's packages
    sudo apt-get install python3-pil python3-numpy fonts-dejavu-core
    /usr/bin/python3 tools/make_logo.py [--preview PREVIEW.png]
The result is the same on every run (the stains come from a fixed seed). The PNG is
8-bit indexed with the show's palette in its PLTE (each 6-bit component c stored as
(c << 2) | (c >> 4)), so the pixel indices are the picture's bytes and it opens in
any paint program. --preview also writes the logo as the show displays it: doubled
to 320x200 and stretched to 4:3, three times over (960x720, nearest neighbour).

The screen's pixels are 1.2 times as tall as wide at 4:3, so all geometry below is
laid out in square display units (x in picture columns, y in picture rows times
1.2) and sampled 8 x 8 times per picture pixel.
"""
import argparse
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
PALETTE = os.path.join(ROOT, "assets", "showPalette.txt")
OUT = os.path.join(ROOT, "assets", "logo.png")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

WIDTH, HEIGHT = 160, 100
ASPECT = 1.2  # display height of a picture row, in picture columns
SUPER = 8  # samples per picture pixel, each way
FIRST_ENTRY = 128  # the logo's share of the palette: 128..255

# Tread plate: a checkerboard of cells, each with one raised lozenge along a
# diagonal, the orientation alternating from cell to cell. A cell is 12 columns by
# 10 rows, square on the screen, so every lozenge is sampled the same way.
CELL_X, CELL_Y = 12, 10
LOZENGE_LENGTH = 0.88  # of the cell's diagonal
LOZENGE_WIDTH = 4.6  # display units at the middle
RELIEF = 2.0  # height of a lozenge, display units
LIGHT = np.array([0.0, -0.8, 0.6])  # from above: both orientations lit alike

# Lettering: two lines centred across the upper half, tops in display units, in one
# size that makes "NOCTURN" nearly as wide as the picture, a little taller than the font.
FONT_SIZE = 400
LINES = [("QUIBEX", 4.0), ("NOCTURN", 38.0)]
NOCTURN_WIDTH = 148.0
STRETCH = 1.1
SHADOW_BLUR = 0.8  # picture pixels
SHADOW_OFFSET = 3  # picture pixels right and down
SHADOW_DARKNESS = 0.55

# Colours as 6-bit components, inside what entries 128..255 offer.
PLATE = np.array([20.5, 22.5, 25.0])
PLATE_DARK = np.array([13.0, 14.5, 17.0])
PLATE_LIGHT = np.array([30.0, 31.0, 34.0])
GLINT = np.array([36.0, 37.0, 40.0])
STAIN = np.array([24.0, 22.5, 21.0])
LETTER_TOP = np.array([26.0, 28.0, 39.5])
LETTER_BOTTOM = np.array([21.0, 22.0, 30.5])
LETTER_LIGHT = np.array([31.0, 32.0, 41.0])
LETTER_DARK = np.array([13.0, 15.0, 21.0])
OUTLINE = np.array([7.0, 8.0, 12.0])


def fail(message):
    sys.stderr.write(f"make_logo: {message}\n")
    sys.exit(1)


def read_palette(path):
    entries = []
    try:
        lines = open(path).read().splitlines()
    except OSError as error:
        fail(f"{path}: {error.strerror}")
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        try:
            index, *components = [int(f) for f in line.split()]
        except ValueError:
            index, components = -1, []
        if index != len(entries) or len(components) != 3 or not all(0 <= c <= 63 for c in components):
            fail(f"{path}:{number}: expected 'index red green blue' in order, components 0..63")
        entries.append(components)
    if len(entries) != 256:
        fail(f"{path}: expected 256 entries")
    return np.array(entries, dtype=float)


# ---- Sampling grid ---------------------------------------------------------------------

def sample_grid():
    """Display coordinates of every sample, shape (HEIGHT*SUPER, WIDTH*SUPER)."""
    xs = (np.arange(WIDTH * SUPER) + 0.5) / SUPER
    ys = (np.arange(HEIGHT * SUPER) + 0.5) / SUPER
    return np.meshgrid(xs, ys * ASPECT)


def downsample(samples):
    """Averages each SUPER x SUPER block: one value per picture pixel."""
    h, w = HEIGHT, WIDTH
    shape = (h, SUPER, w, SUPER) + samples.shape[2:]
    return samples.reshape(shape).mean(axis=(1, 3))


# ---- Tread plate -----------------------------------------------------------------------

def lozenge_height(x, y):
    """Height (0..1) of the raised lozenges at every sample."""
    cx, cy = CELL_X, CELL_Y * ASPECT
    i = np.floor(x / cx)
    j = np.floor(y / cy)
    u = x - (i + 0.5) * cx  # from the cell's centre
    v = y - (j + 0.5) * cy
    flip = ((i + j) % 2 == 1)
    # Along and across the lozenge's diagonal.
    s = np.where(flip, -1.0, 1.0)
    diag = np.hypot(cx, cy)
    ax, ay = cx / diag, s * cy / diag
    along = u * ax + v * ay
    across = -u * ay + v * ax
    half = LOZENGE_LENGTH * diag / 2
    t = np.clip(along / half, -1, 1)
    halfwidth = (LOZENGE_WIDTH / 2) * (1 - t * t) + 1e-6
    n = across / halfwidth
    inside = (np.abs(along) < half) & (np.abs(n) < 1)
    height = np.where(inside, np.sqrt(np.clip(1 - n * n, 0, 1)) * np.sqrt(np.clip(1 - t ** 4, 0, 1)), 0.0)
    return height


def slopes(height, step):
    """Slopes of a height field sampled `step` columns apart (rows are ASPECT taller)."""
    gy, gx = np.gradient(height, step * ASPECT, step)
    return gx, gy


def value_noise(shape, cells, rng):
    """Smooth noise in 0..1: a random lattice, bicubically enlarged."""
    lattice = rng.random_sample((cells[1] + 3, cells[0] + 3))
    image = Image.fromarray((lattice * 255).astype(np.uint8))
    big = image.resize((shape[1] + 2 * shape[1] // cells[0], shape[0] + 2 * shape[0] // cells[1]), Image.BICUBIC)
    ox, oy = shape[1] // cells[0], shape[0] // cells[1]
    return np.asarray(big, dtype=float)[oy:oy + shape[0], ox:ox + shape[1]] / 255


def plate(x, y, rng):
    """Colour of the tread plate at every sample, and where the lozenges are."""
    step = 1.0 / SUPER
    height = lozenge_height(x, y)
    gx, gy = slopes(height * RELIEF, step)
    normal = np.stack([-gx, -gy, np.ones_like(gx)], axis=-1)
    normal /= np.linalg.norm(normal, axis=-1, keepdims=True)
    light = LIGHT / np.linalg.norm(LIGHT)
    lit = (normal @ light - light[2])[..., None]  # 0 on the flat plate
    colour = PLATE + np.where(lit > 0, lit * 2.4 * (PLATE_LIGHT - PLATE), -lit * 1.8 * (PLATE_DARK - PLATE))
    halfway = (light + [0, 0, 1]) / np.linalg.norm(light + [0, 0, 1])
    glint = (np.clip(normal @ halfway, 0, 1) ** 12 * (height > 0))[..., None]
    colour = colour + glint * (GLINT - colour)
    # A little sheen across the whole plate, brighter towards the upper left.
    sheen = 1.0 - 0.10 * (x / WIDTH + y / (HEIGHT * ASPECT))
    colour = colour * sheen[..., None]
    # Faint brownish stains: blotches where two noises agree.
    blot = value_noise(x.shape, (9, 6), rng) * value_noise(x.shape, (23, 15), rng)
    stain = np.clip((blot - 0.33) / 0.3, 0, 1)[..., None] * 0.6
    colour = colour * (1 - stain) + (colour + (STAIN - PLATE)) * stain
    # Fine grain of the rolled metal.
    grain = (value_noise(x.shape, (80, 50), rng) - 0.5) * 1.0
    return colour + grain[..., None], height > 0


# ---- Lettering --------------------------------------------------------------------------

def glyphs(text):
    """The text in the font, cropped to its ink: an 8-bit coverage image."""
    font = ImageFont.truetype(FONT, FONT_SIZE)
    left, upper, right, lower = font.getbbox(text)
    image = Image.new("L", (right - left + 40, lower - upper + 40), 0)
    ImageDraw.Draw(image).text((20 - left, 20 - upper), text, font=font, fill=255)
    return image.crop(image.getbbox())


def line_mask(image, top, scale):
    """Coverage of every sample by the line, centred across the picture with its top
    at `top`, each font pixel `scale` display units wide and STRETCH times that tall."""
    width, height = image.width * scale, image.height * scale * STRETCH
    size = (round(width * SUPER), round(height / ASPECT * SUPER))
    mask = Image.new("L", (WIDTH * SUPER, HEIGHT * SUPER), 0)
    mask.paste(image.resize(size, Image.LANCZOS), (round((WIDTH - width) / 2 * SUPER), round(top / ASPECT * SUPER)))
    return np.asarray(mask, dtype=float) / 255, height


def blur(field, radius):
    image = Image.fromarray(np.clip(field * 255, 0, 255).astype(np.uint8))
    return np.asarray(image.filter(ImageFilter.GaussianBlur(radius)), dtype=float) / 255


def shift(field, dx, dy):
    out = np.zeros_like(field)
    h, w = field.shape
    out[dy:, dx:] = field[:h - dy, :w - dx]
    return out


def lettering(y):
    """Letter coverage, letter colour, outline and shadow coverage at every sample."""
    lines = [(text, glyphs(text)) for text, _ in LINES]
    scale = NOCTURN_WIDTH / lines[-1][1].width  # one letter size for both lines
    inside = np.zeros(y.shape)
    colour = np.zeros(y.shape + (3,))
    for (text, image), (_, top) in zip(lines, LINES):
        mask, height = line_mask(image, top, scale)
        inside = np.maximum(inside, (mask > 0.5).astype(float))
        # Each line runs from bright at its top to deeper blue at its foot.
        fraction = np.clip((y - top) / height, 0, 1)[..., None]
        ramp = LETTER_TOP * (1 - fraction) + LETTER_BOTTOM * fraction
        colour = np.where((mask > 0)[..., None], ramp, colour)
    # Bevel: the blurred shape as a height, lit from the upper left.
    height = blur(inside, 1.6 * SUPER)
    gy, gx = np.gradient(height)
    bevel = np.clip(-(gx * 0.6 + gy * 0.8) * SUPER * 3.5, -1, 1)[..., None]
    colour = np.where(bevel > 0, colour + bevel * (LETTER_LIGHT - colour), colour - bevel * (LETTER_DARK - colour))
    shadow = np.clip(blur(shift(inside, SHADOW_OFFSET * SUPER, SHADOW_OFFSET * SUPER), SHADOW_BLUR * SUPER) * 1.5, 0, 1)
    return inside, colour, shadow


# ---- Into the palette -------------------------------------------------------------------

def nearest(colour, entries):
    d = ((entries - colour) ** 2 * [3.0, 4.0, 2.0]).sum(axis=1)
    k = int(np.argmin(d))
    return k, entries[k]


def quantise(picture, diffuse, entries):
    """Nearest logo entry for every pixel; Floyd-Steinberg error diffusion where
    `diffuse` is set (serpentine rows)."""
    work = picture.copy()
    out = np.zeros((HEIGHT, WIDTH), dtype=np.uint8)
    for yy in range(HEIGHT):
        xs = range(WIDTH) if yy % 2 == 0 else range(WIDTH - 1, -1, -1)
        step = 1 if yy % 2 == 0 else -1
        for xx in xs:
            k, chosen = nearest(work[yy, xx], entries)
            out[yy, xx] = FIRST_ENTRY + k
            if not diffuse[yy, xx]:
                continue
            error = (work[yy, xx] - chosen) * 0.8
            for ox, oy, weight in ((step, 0, 7), (-step, 1, 3), (0, 1, 5), (step, 1, 1)):
                tx, ty = xx + ox, yy + oy
                if 0 <= tx < WIDTH and ty < HEIGHT and diffuse[ty, tx]:
                    work[ty, tx] += error * weight / 16
    return out


def grow(mask):
    """The mask and its four neighbours of every pixel in it."""
    grown = mask.copy()
    grown[1:, :] |= mask[:-1, :]
    grown[:-1, :] |= mask[1:, :]
    grown[:, 1:] |= mask[:, :-1]
    grown[:, :-1] |= mask[:, 1:]
    return grown


def render(palette):
    rng = np.random.RandomState(1994)
    x, y = sample_grid()
    colour, raised = plate(x, y, rng)
    inside, letters, shadow = lettering(y)
    colour = colour * (1 - SHADOW_DARKNESS * shadow[..., None])
    # Letters sharp-edged: a pixel is letter or not by its centre's coverage.
    picture = downsample(colour)
    cover = downsample(inside)
    face = downsample(letters * inside[..., None]) / np.maximum(cover, 1e-6)[..., None]
    is_letter = cover > 0.5
    picture = np.where(is_letter[..., None], face, picture)
    # A one-pixel dark rim around the letters keeps them sharp on the plate.
    grown = grow(is_letter)
    rim = grown & ~is_letter
    picture = np.where(rim[..., None], OUTLINE, picture)
    is_letter = grown
    entries = palette[FIRST_ENTRY:]
    # Error diffusion softens the stains and the grain of the flat plate; the
    # lozenges (with a pixel around them) and the shadow take their nearest
    # entries, so no lozenge gets a ragged edge and the shadow stays solid.
    relief = grow(downsample(raised.astype(float)) > 0)
    shaded = downsample(shadow) > 0.3
    return quantise(picture, ~(is_letter | relief | shaded), entries)


def write_png(indices, palette, path):
    image = Image.fromarray(indices, mode="P")
    flat = [int(c) << 2 | int(c) >> 4 for c in palette.reshape(-1)]
    image.putpalette(flat)
    temporary = path + ".tmp"
    image.save(temporary, format="PNG", optimize=False)
    check = np.asarray(Image.open(temporary))
    if not np.array_equal(check, indices):
        os.remove(temporary)
        fail("the written PNG does not hold the picture's indices")
    os.replace(temporary, path)


def write_preview(indices, palette, path):
    rgb = (palette[indices] * 255 / 63).round().astype(np.uint8)
    Image.fromarray(rgb, "RGB").resize((960, 720), Image.NEAREST).save(path)


def main():
    parser = argparse.ArgumentParser(description="Draws assets/logo.png.")
    parser.add_argument("--preview", help="also write the logo at 4:3, 960x720")
    parser.add_argument("--output", default=OUT, help="where the PNG goes (default assets/logo.png)")
    args = parser.parse_args()
    if not os.path.exists(FONT):
        fail(f"{FONT} is missing: apt-get install fonts-dejavu-core")
    palette = read_palette(PALETTE)
    indices = render(palette)
    if indices.min() < FIRST_ENTRY:
        fail("a pixel fell outside entries 128..255")
    write_png(indices, palette, args.output)
    if args.preview:
        write_preview(indices, palette, args.preview)


if __name__ == "__main__":
    main()

import os
import pathlib
import subprocess

import numpy
import pytest
from PIL import Image

PROJECT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def tool():
    """`mervalo scale` on a PNG file: returns the result as Pillow reads it back."""
    path = os.environ.get("MERVALO_TOOL") or str(PROJECT / "build" / "release" / "tools" / "mervalo")
    if not os.access(path, os.X_OK):
        pytest.skip("no mervalo tool: set MERVALO_TOOL")

    def scale(picture, tmp_path, chain, *options):
        source, result = tmp_path / "in.png", tmp_path / "out.png"
        picture.save(source)
        subprocess.run([path, "scale", str(source), "-f", chain, "-o", str(result), "-q", *options], check=True)
        with Image.open(result) as written:
            written.load()
            return written

    return scale


@pytest.fixture(scope="session")
def sprite():
    with Image.open(PROJECT / "assets" / "sprite.png") as picture:
        picture.load()
        return picture


@pytest.fixture(scope="session")
def busy():
    return busy_rgba


def busy_rgba(width, height, seed=1):
    """Blocks of a few colours with dithered and transparent patches: something every filter works on."""
    rng = numpy.random.default_rng(seed)
    colours = rng.integers(0, 256, (6, 4), dtype=numpy.uint8)
    colours[:, 3] = [255, 255, 255, 0, 128, 255]
    blocks = rng.integers(0, len(colours), (height // 3 + 1, width // 3 + 1))
    pattern = blocks.repeat(3, axis=0).repeat(3, axis=1)[:height, :width]
    dither = (numpy.add.outer(numpy.arange(height), numpy.arange(width)) % 2).astype(bool)
    pattern = numpy.where(dither & (pattern == 1), 2, pattern)
    return colours[pattern]

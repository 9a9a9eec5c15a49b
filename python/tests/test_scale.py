import multiprocessing
import threading
import time

import numpy
import pytest
from PIL import Image

import mervalo

FILTER_NAMES = [f.name for f in mervalo.filters]


def test_filters_are_the_tools(tool, tmp_path):
    assert [(f.id, f.scale) for f in mervalo.filters] == [
        (1, 2), (2, 2), (3, 2), (4, 3), (5, 2), (6, 2), (7, 2), (8, 2), (9, 2), (10, 3), (11, 3), (12, 2), (13, 3)]
    picture = numpy.arange(4 * 3 * 3, dtype=numpy.uint8).reshape(4, 3, 3)
    for f in mervalo.filters:
        expected = mervalo.scale(picture, f.name)
        assert expected.shape == (4 * f.scale, 3 * f.scale, 3)
        for spelling in (str(f.id), f.name.upper(), f" {f.name.lower()} ", *f.aliases):
            assert numpy.array_equal(mervalo.scale(picture, spelling), expected), spelling


@pytest.mark.parametrize("name", FILTER_NAMES)
def test_every_filter_as_the_tool(tool, tmp_path, sprite, name):
    # The sprite (RGBA with transparency) and a one-row image, below some filters' minimum size.
    for picture in (sprite, Image.fromarray(numpy.array([[[9, 200, 30], [250, 0, 4], [9, 200, 30]]], numpy.uint8))):
        written = tool(picture, tmp_path, name)
        result = mervalo.scale(picture, name)
        assert result.mode == written.mode
        assert numpy.array_equal(numpy.asarray(result), numpy.asarray(written))


@pytest.mark.parametrize("chain, options", [
    ("hq2x,hq2x", {}),
    ("scale2x,hq3x", {"edge": "wrap"}),
    ("super-eagle", {"edge": "#336699"}),
    ("epx,lq2x", {"tile": "14x9", "edge": "wrap"}),
    ("hq2xs", {"tile": (7, 27)}),
    ("hq2x", {"tile": "5x6+1+2", "tile_gap": 1}),
    ("scale2x", {"tile": (6, 4), "tile_gap": (2, 1)}),
])
def test_chains_and_options_as_the_tool(tool, tmp_path, sprite, chain, options):
    arguments = []
    if "edge" in options:
        arguments += ["--edge", options["edge"]]
    if "tile" in options:
        tile = options["tile"]
        arguments += ["--tile", tile if isinstance(tile, str) else f"{tile[0]}x{tile[1]}"]
    if "tile_gap" in options:
        gap = options["tile_gap"]
        arguments += ["--tile-gap", f"{gap[0]}x{gap[1]}" if isinstance(gap, tuple) else str(gap)]
    written = tool(sprite, tmp_path, chain, *arguments)
    assert numpy.array_equal(numpy.asarray(mervalo.scale(sprite, chain, **options)), numpy.asarray(written))


def palette_picture(transparency):
    indices = numpy.array([[0, 1, 1, 2], [1, 2, 3, 0], [3, 3, 0, 1]], numpy.uint8)
    picture = Image.fromarray(indices, "P")
    picture.putpalette([10, 20, 30, 200, 0, 0, 0, 200, 0, 250, 250, 250])
    if transparency is not None:
        picture.info["transparency"] = transparency
    return picture


@pytest.mark.parametrize("chain, transparency, kept", [
    ("scale2x,epx", None, True),
    ("scale3x", b"\xff\x00", True),
    ("epx", 3, True),
    ("hq2x", None, False),
    ("2xsai", b"\xff\x00", False),
])
def test_palette_as_the_tool(tool, tmp_path, chain, transparency, kept):
    picture = palette_picture(transparency)
    written = tool(picture, tmp_path, chain)
    result = mervalo.scale(picture, chain)
    assert result.mode == written.mode == ("P" if kept else "RGBA" if transparency is not None else "RGB")
    assert numpy.array_equal(numpy.asarray(result), numpy.asarray(written))
    if kept:
        assert result.getpalette() == picture.getpalette()
        assert result.info.get("transparency") == picture.info.get("transparency")


@pytest.mark.parametrize("mode, transparency", [
    ("L", None), ("LA", None), ("RGB", None), ("RGB", (0, 0, 0)), ("L", 0),
])
def test_grey_and_rgb_modes_as_the_tool(tool, tmp_path, sprite, mode, transparency):
    # A transparent colour, as a PNG's tRNS gives it, makes the result RGBA.
    picture = sprite.convert(mode)
    if transparency is not None:
        picture.info["transparency"] = transparency
    written = tool(picture, tmp_path, "hq3x")
    result = mervalo.scale(picture, "hq3x")
    assert result.mode == written.mode == ("RGBA" if mode == "LA" or transparency is not None else "RGB")
    assert numpy.array_equal(numpy.asarray(result), numpy.asarray(written))


def words_of(rgb):
    rgb = rgb.astype(numpy.uint32)
    return rgb[..., 0] << 16 | rgb[..., 1] << 8 | rgb[..., 2]


@pytest.fixture(scope="module")
def picture(busy):
    return busy(23, 17)


@pytest.mark.parametrize("view", [
    lambda a: a[::-1],
    lambda a: a[:, ::-2],
    lambda a: a[..., ::-1],
    lambda a: numpy.asfortranarray(a),
    lambda a: a.transpose(1, 0, 2),
    lambda a: a[2:-3, 1:-4],
    lambda a: a[..., :3],
    lambda a: numpy.lib.stride_tricks.as_strided(a, (17, 23, 4), (0, 4, 1)),
], ids=["flipped", "every-other-column", "channels-reversed", "fortran", "transposed", "cropped", "rgb-of-rgba",
        "rows-repeated"])
def test_any_strides_read_as_their_copy(picture, view):
    viewed = view(picture)
    viewed.flags.writeable = False
    result = mervalo.scale(viewed, "hq2x")
    assert result.flags.c_contiguous and result.flags.writeable
    assert numpy.array_equal(result, mervalo.scale(numpy.ascontiguousarray(viewed), "hq2x"))


def test_rgb_rgba_and_words_agree(picture):
    opaque = picture.copy()
    opaque[..., 3] = 255
    rgba = mervalo.scale(opaque, "hq3x,scale2x")
    assert numpy.array_equal(mervalo.scale(opaque[..., :3].copy(), "hq3x,scale2x"), rgba[..., :3])
    words = words_of(opaque)
    # The top byte carries no colour: ignored in, 0 out.
    for source in (words, words | numpy.uint32(0xAB000000), numpy.asfortranarray(words)[::-1][::-1]):
        assert numpy.array_equal(mervalo.scale(source, "hq3x,scale2x"), words_of(rgba))


def test_results_keep_their_own_memory(busy):
    # Large enough that the memory of a freed result is taken again for the next.
    first, second = busy(1024, 600, seed=2), busy(1024, 600, seed=3)
    kept = mervalo.scale(first, "scale2x")
    expected = kept.copy()
    other = mervalo.scale(second, "scale2x")
    assert numpy.array_equal(kept, expected)
    del kept
    assert numpy.array_equal(mervalo.scale(first, "scale2x"), expected)
    assert numpy.array_equal(mervalo.scale(second, "scale2x"), other)


def test_threads_give_the_same_bytes(busy):
    picture = busy(301, 157, seed=7)
    for chain, tile in (("hq3x", None), ("scale2x,hq2x", None), ("epx", "43x157")):
        one = mervalo.scale(picture, chain, tile=tile, threads=1)
        for threads in (2, 3, 8):
            assert numpy.array_equal(mervalo.scale(picture, chain, tile=tile, threads=threads), one)


def test_a_forked_child_renders_on_threads_of_its_own(busy):
    picture = busy(64, 48)
    expected = mervalo.scale(picture, "hq2x", threads=4)  # the parent's threads started
    with multiprocessing.get_context("fork").Pool(1) as pool:
        result = pool.apply_async(mervalo.scale, (picture, "hq2x"), {"threads": 4}).get(timeout=60)
    assert numpy.array_equal(result, expected)


def test_rendering_releases_the_gil(busy):
    picture = busy(1200, 900)
    window = {}

    def render():
        window["start"] = time.perf_counter()
        mervalo.scale(picture, "hq3x", threads=1)
        window["end"] = time.perf_counter()

    worker = threading.Thread(target=render)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    start, end = window["start"], window["end"]
    inside = [t for t in ticks if start + (end - start) * 0.25 < t < end - (end - start) * 0.25]
    assert len(inside) > 100


def huge(shape, dtype=numpy.uint8):
    return numpy.broadcast_to(numpy.zeros((1,) * len(shape), dtype), shape)


@pytest.mark.parametrize("image, options, error, message", [
    ([[1, 2], [3, 4]], {}, TypeError, "expected a NumPy array or a Pillow image, got list"),
    (None, {}, TypeError, "got NoneType"),
    (numpy.zeros((), numpy.uint8), {}, ValueError, "got shape ()"),
    (numpy.zeros((4, 4, 4)), {}, TypeError, "got float64"),
    (numpy.zeros((4, 4), numpy.int32), {}, TypeError, "got int32"),
    (numpy.zeros((4, 4), ">u4"), {}, TypeError, "got >u4"),
    (numpy.zeros((4, 4, 2), numpy.uint8), {}, ValueError, "got shape (4, 4, 2)"),
    (numpy.zeros((4, 4), numpy.uint8), {}, ValueError, "H x W x 3 or H x W x 4 uint8 array, got shape (4, 4)"),
    (numpy.zeros((4,), numpy.uint8), {}, ValueError, "got shape (4,)"),
    (numpy.zeros((4, 4, 3), numpy.uint32), {}, ValueError, "an H x W uint32 array, got shape (4, 4, 3)"),
    (numpy.zeros((0, 5, 4), numpy.uint8), {}, ValueError, "the image is empty"),
    (numpy.zeros((5, 0), numpy.uint32), {}, ValueError, "the image is empty"),
    (huge((100000, 100000, 4)), {}, ValueError,
     "image of 100000x100000 pixels is over the limit of 67108864 pixels (max_pixels)"),
    (huge((4096, 4096), numpy.uint32), {"filters": "hq3x,hq3x"}, ValueError,
     "stage 1 of the chain (HQ3x) would make 12288x12288 pixels, over the limit of 67108864 pixels"),
    (huge((1, 1 << 30, 3)), {"filters": "hq3x", "max_pixels": 1 << 40}, ValueError,
     "1073741824x1 is too large to magnify this much"),
    (huge((3, 3, 4)), {"max_pixels": 8}, ValueError, "over the limit of 8 pixels"),
    (huge((3, 3, 4)), {"max_pixels": 0}, ValueError, "max_pixels expects a positive whole number"),
    (huge((3, 3, 4)), {"filters": "scal2x"}, ValueError, "unknown filter 'scal2x' (did you mean 'scale2x'?)"),
    (huge((3, 3, 4)), {"filters": "hq4x"}, ValueError, "unknown filter 'hq4x' (hq2x,hq2x gives 4x)"),
    (huge((3, 3, 4)), {"filters": "blur"}, ValueError, "unknown filter 'blur' (mervalo.filters lists them)"),
    (huge((3, 3, 4)), {"filters": "hq2x,"}, ValueError, "empty filter name: member 2 of the chain 'hq2x,'"),
    (huge((3, 3, 4)), {"filters": b"hq2x"}, TypeError, "filters expects a str"),
    (huge((3, 3, 4)), {"edge": "mirror"}, ValueError, "edge expects clamp, wrap or a colour '#RRGGBB', got 'mirror'"),
    (huge((3, 3, 4)), {"edge": "#12345"}, ValueError, "got '#12345'"),
    (huge((3, 3, 4)), {"tile": "16"}, ValueError, "tile expects WxH or WxH+X+Y in pixels (e.g. 16x16 or 16x16+1+1), or auto, got '16'"),
    (huge((3, 3, 4)), {"tile": (0, 3)}, ValueError, "got '0x3'"),
    (huge((3, 3, 4)), {"tile": [3, 3]}, TypeError, "tile expects 'WxH', 'WxH+X+Y', 'auto' or a (width, height) tuple"),
    (huge((3, 4, 4)), {"tile": "3x3+5+0"}, ValueError, "places no cell within the 4x3 image (tile)"),
    (huge((3, 4, 4)), {"tile": "auto"}, ValueError, "found no grid"),
    (huge((3, 4, 4)), {"tile": "2x2", "tile_gap": -1}, ValueError, "tile_gap expects pixels between cells"),
    (huge((3, 4, 4)), {"tile_gap": 1}, ValueError, "tile_gap 1 needs tile WxH"),
    (huge((3, 3, 4)), {"threads": 0}, ValueError, "threads expects a whole number from 1 to 1024, got 0"),
    (huge((3, 3, 4)), {"threads": 1 << 70}, (ValueError, OverflowError, TypeError), ""),
    (huge((3, 3, 4)), {"threads": "2"}, TypeError, "threads expects an int"),
    (Image.new("CMYK", (2, 2)), {}, ValueError, "Pillow mode 'CMYK' is not supported"),
    (Image.new("1", (2, 2)), {}, ValueError, "Pillow mode '1' is not supported"),
    (Image.new("I;16", (2, 2)), {}, ValueError, "Pillow mode 'I;16' is not supported"),
])
def test_bad_input_raises(image, options, error, message):
    options = {"filters": "hq2x", **options}
    with pytest.raises(error) as raised:
        mervalo.scale(image, **options)
    assert message in str(raised.value)


def test_the_grid_auto_finds_as_the_tool(tool, tmp_path, busy):
    # Cells of 9x7 between 1-pixel lines of one colour, with a line at the top-left edge: the tool's
    # auto finds 9x7+1+1 with a gap of 1, and the package renders the same.
    sheet = numpy.zeros((33, 41, 4), numpy.uint8)
    sheet[..., :] = (40, 200, 90, 255)
    for row in range(4):
        for column in range(4):
            top, left = 1 + row * 8, 1 + column * 10
            sheet[top:top + 7, left:left + 9] = busy(9, 7, seed=row * 4 + column + 2)
    picture = Image.fromarray(sheet, "RGBA")
    written = tool(picture, tmp_path, "hq2x", "--tile", "auto")
    assert numpy.array_equal(mervalo.scale(sheet, "hq2x", tile="auto"), numpy.asarray(written))

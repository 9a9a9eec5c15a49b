"""Pixel-art magnification filters over NumPy arrays and Pillow images.

The filters and the image pipeline of the ``mervalo`` tool are linked into this
package, so that ``mervalo.scale`` gives exactly the pixels ``mervalo scale``
writes: the same margins, edges, minimum sizes, alpha, chains and cells.
"""

from __future__ import annotations

import os
from typing import Any, NamedTuple, Optional, Tuple, Union

from . import _native

os.register_at_fork(after_in_child=_native.forget_threads)

__all__ = ["Filter", "filters", "scale"]


class Filter(NamedTuple):
    """One filter: its id, its name, its scale, and the spellings ``scale`` takes.

    ``scale`` also takes the name and the id themselves, in any case and with
    or without spaces, dashes or underscores.
    """

    id: int
    name: str
    scale: int
    aliases: Tuple[str, ...]


def _aliases(spelled: str) -> Tuple[str, ...]:
    joined = spelled.replace("-", "")
    return (spelled,) if joined == spelled else (spelled, joined)


filters: Tuple[Filter, ...] = tuple(
    Filter(id, name, factor, _aliases(spelled)) for id, name, factor, spelled in _native.filters()
)

# Pillow modes and what the pipeline reads them as: the tool decodes grey to RGB and keeps alpha.
_PIL_MODES = {"L": "RGB", "LA": "RGBA", "RGB": "RGB", "RGBA": "RGBA", "P": "RGB"}

Tile = Union[str, Tuple[int, int], None]
Gap = Union[str, int, Tuple[int, int], None]


def _pair_text(value: Any, name: str, spelled: str) -> str:
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    if isinstance(value, tuple) and len(value) == 2 and all(type(side) is int for side in value):
        return f"{value[0]}x{value[1]}" if value[0] >= 0 and value[1] >= 0 else repr(value)
    raise TypeError(f"{name} expects {spelled}, got {value!r}")


def _tile_text(tile: Tile) -> str:
    return _pair_text(tile, "tile", "'WxH', 'WxH+X+Y', 'auto' or a (width, height) tuple")


def _gap_text(gap: Gap) -> str:
    if type(gap) is int:
        return str(gap) if gap >= 0 else repr(gap)
    return _pair_text(gap, "tile_gap", "pixels between cells: an int, a (across, down) tuple or 'GXxGY'")


# The tool's options as this package's keywords, in the tool's messages.
_KEYWORDS = (("`mervalo list` shows the filters", "mervalo.filters lists them"), ("--tile-gap", "tile_gap"),
             ("--tile", "tile"))


def _native_scale(pixels: Any, chain: str, edge: str, tile: Tile, tile_gap: Gap, threads: Optional[int],
                  max_pixels: int, palette: list, alpha_entries: int) -> Tuple[Any, bool]:
    if not isinstance(chain, str):
        raise TypeError(f"filters expects a str such as 'hq2x,hq2x', got {type(chain).__name__}")
    if not isinstance(edge, str):
        raise TypeError(f"edge expects 'clamp', 'wrap' or '#rrggbb', got {type(edge).__name__}")
    for name, value in (("threads", threads), ("max_pixels", max_pixels)):
        if value is not None and (isinstance(value, bool) or not isinstance(value, int)):
            raise TypeError(f"{name} expects an int, got {type(value).__name__}")
    try:
        return _native.scale(pixels, chain, edge, _tile_text(tile), _gap_text(tile_gap), threads, max_pixels, palette,
                             alpha_entries)
    except ValueError as error:
        message = str(error)
        for tool_words, own_words in _KEYWORDS:
            message = message.replace(tool_words, own_words)
        raise ValueError(message) from None


def _palette_of(picture: Any) -> Tuple[list, int]:
    """The palette as the tool holds it: 0xAARRGGBB entries, and how many have an alpha of their own."""
    rgb = picture.getpalette() or []
    transparency = picture.info.get("transparency")
    if isinstance(transparency, int):
        alphas = bytes([255] * transparency + [0])
    elif isinstance(transparency, bytes):
        alphas = transparency
    else:
        alphas = b""
    count = len(rgb) // 3
    entries = [
        (alphas[i] if i < len(alphas) else 255) << 24 | rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]
        for i in range(count)
    ]
    return entries, min(len(alphas), count)


def _scale_image(picture: Any, chain: str, edge: str, tile: Tile, tile_gap: Gap, threads: Optional[int],
                 max_pixels: int) -> Any:
    import numpy
    from PIL import Image

    mode = _PIL_MODES.get(picture.mode)
    if mode is None:
        raise ValueError(f"Pillow mode {picture.mode!r} is not supported: convert to L, LA, RGB, RGBA or P first")
    if "transparency" in picture.info and picture.mode != "LA":
        mode = "RGBA"
    palette, alpha_entries = _palette_of(picture) if picture.mode == "P" else ([], 0)
    if palette and len(palette) > 256:
        palette, alpha_entries = [], 0
    rendered = numpy.asarray(picture if picture.mode == mode else picture.convert(mode))
    result, indexed = _native_scale(rendered, chain, edge, tile, tile_gap, threads, max_pixels, palette, alpha_entries)
    if not indexed:
        return Image.fromarray(result, mode)
    scaled = Image.fromarray(result, "P")
    scaled.putpalette(picture.getpalette())
    if "transparency" in picture.info:
        scaled.info["transparency"] = picture.info["transparency"]
    return scaled


def scale(image: Any, filters: str, edge: str = "clamp", tile: Tile = None, threads: Optional[int] = None,
          max_pixels: int = 1 << 26, tile_gap: Gap = None) -> Any:
    """Magnify ``image`` with ``filters``, exactly as ``mervalo scale`` does.

    image:
        A NumPy array, ``uint8`` H x W x 3 (RGB) or H x W x 4 (RGBA), or
        ``uint32`` H x W of 0x00RRGGBB words (the library's pixel word; the
        top byte is ignored and 0 in the result); any strides. Or a Pillow
        image of mode L, LA, RGB, RGBA or P. The result is of the same kind: a
        new C-contiguous array of the same dtype and channels, or a Pillow
        image (RGB or RGBA for L and LA, as the tool writes them; a P image
        stays P, with the same palette, when every result pixel is one of its
        entries, as with EPX, Scale2x and Scale3x).
    filters:
        A filter name or id as ``mervalo.filters`` lists them (any case, with
        or without spaces, dashes or underscores: "HQ3x", "super-eagle"), or
        several joined by commas, applied in turn: "hq2x,hq2x" magnifies 4x.
    edge:
        What a filter sees beyond the image: "clamp" (its edge pixels), "wrap"
        (the opposite edge, for tiles) or an opaque colour "#rrggbb".
    tile:
        "WxH" or (W, H): every W x H cell rendered as an image of its own (a
        sprite sheet, a tileset), the results put back in place; "WxH+X+Y"
        with the first cell at (X, Y); "auto" for the grid found in the
        image (cells parted by lines of one colour or transparent gutters).
        A cell cut by the edge renders alone where the filters take its size,
        and by nearest neighbour where not, as do the pixels between cells.
    threads:
        Threads to render on; default the cores this process may use.
    max_pixels:
        The most pixels of the image and of every image between the filters.
    tile_gap:
        The pixels between cells: G, (GX, GY) or "GXxGY".

    The GIL is released while rendering. Raises TypeError for what is no
    image or has the wrong dtype, ValueError for a wrong shape, an empty or too
    large image, an unknown filter (naming the nearest one) or a bad option,
    and MemoryError when memory runs out.
    """
    if type(image).__module__.startswith("PIL.") and hasattr(image, "mode") and hasattr(image, "getpalette"):
        return _scale_image(image, filters, edge, tile, tile_gap, threads, max_pixels)
    result, _ = _native_scale(image, filters, edge, tile, tile_gap, threads, max_pixels, [], 0)
    return result

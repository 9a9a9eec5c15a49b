from typing import NamedTuple, Optional, Tuple, Union, overload

import numpy
import numpy.typing
from PIL import Image

class Filter(NamedTuple):
    id: int
    name: str
    scale: int
    aliases: Tuple[str, ...]

filters: Tuple[Filter, ...]

Tile = Union[str, Tuple[int, int], None]
Gap = Union[str, int, Tuple[int, int], None]

@overload
def scale(image: Image.Image, filters: str, edge: str = ..., tile: Tile = ..., threads: Optional[int] = ...,
          max_pixels: int = ..., tile_gap: Gap = ...) -> Image.Image: ...
@overload
def scale(image: numpy.typing.NDArray[numpy.uint8], filters: str, edge: str = ..., tile: Tile = ...,
          threads: Optional[int] = ..., max_pixels: int = ..., tile_gap: Gap = ...) -> numpy.typing.NDArray[numpy.uint8]: ...
@overload
def scale(image: numpy.typing.NDArray[numpy.uint32], filters: str, edge: str = ..., tile: Tile = ...,
          threads: Optional[int] = ..., max_pixels: int = ..., tile_gap: Gap = ...) -> numpy.typing.NDArray[numpy.uint32]: ...

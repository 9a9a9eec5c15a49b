// mervalo's filters in WebAssembly, exactly as `mervalo scale` renders them.

/** RGBA pixels, four bytes each, row by row: an ImageData or alike. */
export interface Image {
  data: Uint8ClampedArray | Uint8Array;
  width: number;
  height: number;
}

/** A result: RGBA pixels as an ImageData holds them. */
export interface ScaledImage {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

export interface ScaleOptions {
  /** What lies beyond the image's edges: "clamp" (the default), "wrap" or a colour "#rrggbb". */
  edge?: 'clamp' | 'wrap' | `#${string}`;
  /**
   * Renders a sheet cell by cell, as the tool's --tile: "WxH" or "WxH+X+Y" in pixels (the first
   * cell at X, Y), e.g. "16x16+1+1", or "auto" for the grid found from lines of one colour or
   * transparent gutters between equal cells (rejected when none is found).
   */
  tile?: string | { width: number; height: number; left?: number; top?: number };
  /** Pixels between the cells of `tile`, as --tile-gap: "G", "GXxGY" or a number. */
  tileGap?: string | number | { x: number; y: number };
  /** Renders only this region of the image, as `mervalo compare --crop`: "WxH+X+Y"; a grid stays placed on the image. */
  crop?: string | { width: number; height: number; left?: number; top?: number };
  /**
   * Where to write the result (exactly its width x height x 4 bytes, or an ImageData of its size),
   * instead of new memory: a buffer reused for every frame of an animation or a video is the
   * fastest place, since fresh memory costs page faults. The result's data is then this buffer.
   */
  into?: Uint8ClampedArray | { data: Uint8ClampedArray };
}

export interface Filter {
  /** Its name in a chain, as the tool's -f takes it, e.g. "hq3x". */
  readonly id: string;
  /** Its full name. */
  readonly name: string;
  /** How many times larger it makes an image. */
  readonly scale: number;
  /** Other names a chain takes for it (any spelling that differs only in case and punctuation works too). */
  readonly aliases: readonly string[];
}

export const version: string;
export const filters: readonly Filter[];

/**
 * `image` through `chain` ("hq3x", "hq2x,hq2x" or ["hq2x", "hq2x"]) on the calling thread. Rejects
 * with the tool's wording: an unknown filter (with a suggestion), a size over the limits, a bad
 * edge or tile.
 */
export function scale(image: Image, chain: string | readonly string[], options?: ScaleOptions): Promise<ScaledImage>;

/** A PNG file decoded as the tool decodes it. */
export function decode(png: Uint8Array | ArrayBuffer): Promise<ScaledImage>;

/** The PNG file the tool writes for `image` (a decoded image's results keep its palette and alpha). */
export function encode(image: Image): Promise<Uint8Array>;

export interface Pool {
  /** As scale, in bands of rows on the pool's workers: the same bytes. */
  scale(image: Image, chain: string | readonly string[], options?: ScaleOptions): Promise<ScaledImage>;
  /** Stops the workers; renders still running are rejected. */
  close(): void;
}

/** A pool of `size` workers (worker_threads in Node, Worker in browsers), by default one per core. */
export function pool(size?: number): Pool;

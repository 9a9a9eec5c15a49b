// What a TypeScript user of the package writes; `tsc --noEmit` checks it against the declarations.
import { decode, encode, filters, pool, scale, version, type Filter, type ScaledImage } from 'mervalo';

export async function enlarge(png: Uint8Array): Promise<Uint8Array> {
  const source: ScaledImage = await decode(png);
  const triple: Filter | undefined = filters.find((filter) => filter.scale === 3);
  const once = await scale(source, triple?.id ?? 'hq3x', { edge: '#102030', tile: '8x8' });
  const workers = pool(2);
  const twice = await workers.scale(once, ['hq2x', 'epx'], { edge: 'wrap' });
  workers.close();
  const pixels: Uint8ClampedArray = twice.data;
  console.log(version, pixels.length, filters.map((filter) => filter.aliases.join('/')));
  // @ts-expect-error: an edge is clamp, wrap or a colour
  await scale(source, 'hq2x', { edge: 'mirror' });
  // @ts-expect-error: an image has its size
  await scale({ data: pixels }, 'hq2x');
  return encode(twice);
}

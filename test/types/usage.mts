// The package from an ES module file (nodenext and node16): named imports, the namespace and the
// default import, which is the CommonJS module object.
import { ByteCount, unshuffleList } from 'consensus-shuffle';
import * as cs from 'consensus-shuffle';
import addon from 'consensus-shuffle';

const seed = new Uint8Array(32);
const list: Uint32Array<ArrayBuffer> = unshuffleList(new Uint32Array(8), seed, cs.SHUFFLE_ROUNDS_MAINNET);
const same: typeof unshuffleList = addon.unshuffleList;
const byteCount: cs.ByteCount = addon.ByteCount.One;
// @ts-expect-error byte counts are 1 or 2
const wrong: ByteCount = 0;

export const used = [list, same, byteCount, wrong, await addon.asyncShuffleList(list, seed, 90)];

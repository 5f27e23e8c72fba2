// Typed use of the package through its CommonJS entry.
import cs = require('consensus-shuffle');

const seed = new Uint8Array(32);
const list: Uint32Array<ArrayBuffer> = cs.unshuffleList(new Uint32Array(8), seed,
                                                        cs.SHUFFLE_ROUNDS_MINIMAL);
const byteCount: cs.ByteCount = cs.ByteCount.Two;
const csi: cs.ComputeShuffledIndex = new cs.ComputeShuffledIndex(seed, list.length, 10);

export = { list, byteCount, first: csi.get(0) };

// The module object as a default import, which every setting but `commonjs` without
// `esModuleInterop` allows (no-default-import.ts has that one).
import consensusShuffle from 'consensus-shuffle';

const list: Uint32Array<ArrayBuffer> = consensusShuffle.unshuffleList(
    new Uint32Array(8), new Uint8Array(32), consensusShuffle.SHUFFLE_ROUNDS_MAINNET);
const byteCount: consensusShuffle.ByteCount = consensusShuffle.ByteCount.Two;
// @ts-expect-error the module object has no such export
consensusShuffle.shuffle(list, new Uint8Array(32), 90);

export { list, byteCount };

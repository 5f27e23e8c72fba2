// An ES module that imports the package by name, for module.test.js: prints a shuffle of five
// indices (sorted) and ByteCount.Two.
import { unshuffleList, SHUFFLE_ROUNDS_MAINNET, ByteCount } from 'consensus-shuffle';

const out = unshuffleList(Uint32Array.of(0, 1, 2, 3, 4), new Uint8Array(32), SHUFFLE_ROUNDS_MAINNET);
console.log(JSON.stringify([Array.from(out).sort(), ByteCount.Two]));

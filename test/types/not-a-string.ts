// A result assigned to a string: an error on every supported compiler, also under skipLibCheck.
import { unshuffleList } from 'consensus-shuffle';

const s: string = unshuffleList(new Uint32Array(4), new Uint8Array(32), 90);
export { s };

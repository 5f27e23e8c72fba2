// Under `module` `commonjs` without `esModuleInterop` (the compiler's default) a CommonJS package
// has no default import; named and namespace imports (usage.ts) work as everywhere.
// @ts-expect-error Module has no default export
import consensusShuffle from 'consensus-shuffle';

export const rounds = consensusShuffle.SHUFFLE_ROUNDS_MAINNET;

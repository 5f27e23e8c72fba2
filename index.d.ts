// Type declarations of consensus-shuffle. Results are new arrays over plain ArrayBuffers of
// their own; inputs may be views over any buffer and are never written.

/** Round count of the consensus specification's minimal preset (SHUFFLE_ROUND_COUNT). */
export declare const SHUFFLE_ROUNDS_MINIMAL: 10;
/** Round count of the consensus specification's mainnet preset (SHUFFLE_ROUND_COUNT). */
export declare const SHUFFLE_ROUNDS_MAINNET: 90;

/**
 * Whole-list swap-or-not shuffle, inverse direction: out[compute_shuffled_index(i)] = input[i].
 * Throws an Error with `code` "GenericFailure" for a seed that is not 32 bytes long or rounds
 * outside 0..255 (only checked for lists of 2 or more and rounds other than 0).
 */
export declare function shuffleList(
    activeIndices: Uint32Array,
    seed: Uint8Array,
    rounds: number,
): Uint32Array<ArrayBuffer>;

/**
 * Whole-list swap-or-not shuffle in the consensus specification's order:
 * out[i] = input[compute_shuffled_index(i)], as used for committees.
 */
export declare function unshuffleList(
    activeIndices: Uint32Array,
    seed: Uint8Array,
    rounds: number,
): Uint32Array<ArrayBuffer>;

/** shuffleList on the Node.js thread pool. Argument errors throw; shuffle errors reject. */
export declare function asyncShuffleList(
    activeIndices: Uint32Array,
    seed: Uint8Array,
    rounds: number,
): Promise<Uint32Array<ArrayBuffer>>;

/** unshuffleList on the Node.js thread pool. Argument errors throw; shuffle errors reject. */
export declare function asyncUnshuffleList(
    activeIndices: Uint32Array,
    seed: Uint8Array,
    rounds: number,
): Promise<Uint32Array<ArrayBuffer>>;

/** Random bytes per selection draw. */
export declare const ByteCount: {
    /** One byte per draw, 255 as maximum random value (phase0). */
    readonly One: 1;
    /** Two bytes per draw, little-endian, 65535 as maximum random value (Electra). */
    readonly Two: 2;
};
export type ByteCount = (typeof ByteCount)[keyof typeof ByteCount];

/** compute_proposer_index of Electra: two random bytes per draw. */
export declare function computeProposerIndexElectra(
    seed: Uint8Array,
    activeIndices: Uint32Array,
    effectiveBalanceIncrements: Uint16Array,
    maxEffectiveBalance: number,
    effectiveBalanceIncrement: number,
    rounds: number,
): number;

/** compute_proposer_index with the byte count chosen by the caller (phase0: ByteCount.One). */
export declare function computeProposerIndex(
    seed: Uint8Array,
    activeIndices: Uint32Array,
    effectiveBalanceIncrements: Uint16Array,
    byteCount: ByteCount,
    maxEffectiveBalance: number,
    effectiveBalanceIncrement: number,
    rounds: number,
): number;

/**
 * get_next_sync_committee_indices of Electra: two random bytes per draw. A syncCommitteeSize
 * above 2^26 (67 108 864) is refused: "Cannot reserve storage for <size> selected indices".
 */
export declare function computeSyncCommitteeIndicesElectra(
    seed: Uint8Array,
    activeIndices: Uint32Array,
    effectiveBalanceIncrements: Uint16Array,
    syncCommitteeSize: number,
    maxEffectiveBalance: number,
    effectiveBalanceIncrement: number,
    rounds: number,
): Uint32Array<ArrayBuffer>;

/**
 * get_next_sync_committee_indices with the byte count chosen by the caller (Altair: One). A
 * syncCommitteeSize above 2^26 (67 108 864) is refused: "Cannot reserve storage for <size>
 * selected indices".
 */
export declare function computeSyncCommitteeIndices(
    seed: Uint8Array,
    activeIndices: Uint32Array,
    effectiveBalanceIncrements: Uint16Array,
    byteCount: ByteCount,
    syncCommitteeSize: number,
    maxEffectiveBalance: number,
    effectiveBalanceIncrement: number,
    rounds: number,
): Uint32Array<ArrayBuffer>;

/**
 * compute_shuffled_index for one seed, index count and round count, caching every pivot and
 * source digest it computes for the lifetime of the instance.
 */
export declare class ComputeShuffledIndex {
    /**
     * Throws for a seed that is not 32 bytes long, and for an index count of 0 with rounds of 1
     * or more.
     */
    constructor(seed: Uint8Array, indexCount: number, rounds: number);
    /** The shuffled position of `index`, an integer from 0 to 2^32 - 1. */
    get(index: number): number;
}

/** The native task record of the async shuffles; it cannot be constructed. */
export declare class AsyncInnerShuffle {
    private constructor();
}

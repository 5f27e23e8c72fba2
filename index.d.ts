// Type declarations of consensus-shuffle. Results are new arrays over plain ArrayBuffers of
// their own, which the engine owns: they are collected during synchronous loops and can be
// transferred (structuredClone, postMessage). Inputs may be views over any buffer and are never
// written; seeds are copied when a call starts.
//
// Every failure is an Error whose `message` is the reason and whose `code` names the kind:
// "InvalidArg" (a value of the wrong type or array kind), "NumberExpected" (a number argument
// that is not a number) or "GenericFailure" (the module's own checks, quoted below).

/** Round count of the consensus specification's minimal preset (`SHUFFLE_ROUND_COUNT`): 10. */
export declare const SHUFFLE_ROUNDS_MINIMAL: 10;
/** Round count of the consensus specification's mainnet preset (`SHUFFLE_ROUND_COUNT`): 90. */
export declare const SHUFFLE_ROUNDS_MAINNET: 90;

/**
 * The whole-list swap-or-not shuffle, forwards: `out[compute_shuffled_index(i, n, seed)] =
 * activeIndices[i]`, the inverse of {@link unshuffleList}.
 *
 * @param activeIndices The list to shuffle, any values (validator indices); only read.
 * @param seed The shuffling seed, 32 bytes.
 * @param rounds Round count, 0 to 255 (read as a signed 32-bit integer, fractions dropped);
 *     `SHUFFLE_ROUNDS_MAINNET` (90) on mainnet. Rounds 0 return the list unchanged.
 * @returns A new array of the same length.
 * @throws Error "Shuffling seed must be 32 bytes long" or "Rounds must be between 0 and 255"
 *     (code "GenericFailure"; both checked only for 2 or more indices and rounds other than 0);
 *     "Cannot reserve storage for <n> shuffled indices" (code "GenericFailure") when the result
 *     cannot be allocated; "Expected Uint32Array, got Int32Array" (code "InvalidArg") for another
 *     kind of array.
 */
export declare function shuffleList(
    activeIndices: Uint32Array,
    seed: Uint8Array,
    rounds: number,
): Uint32Array<ArrayBuffer>;

/**
 * The whole-list swap-or-not shuffle in the order committees are read from: `out[i] =
 * activeIndices[compute_shuffled_index(i, n, seed)]`. A slot's committees are slices of it, as
 * `compute_committee` takes them.
 *
 * @param activeIndices The active validator indices of the epoch; only read.
 * @param seed The shuffling seed, 32 bytes: `get_seed(state, epoch, DOMAIN_BEACON_ATTESTER)`.
 * @param rounds Round count, 0 to 255 (read as a signed 32-bit integer, fractions dropped);
 *     `SHUFFLE_ROUNDS_MAINNET` (90) on mainnet. Rounds 0 return the list unchanged.
 * @returns A new array of the same length.
 * @throws Error "Shuffling seed must be 32 bytes long" or "Rounds must be between 0 and 255"
 *     (code "GenericFailure"; both checked only for 2 or more indices and rounds other than 0);
 *     "Cannot reserve storage for <n> shuffled indices" (code "GenericFailure") when the result
 *     cannot be allocated; "Expected Uint32Array, got Int32Array" (code "InvalidArg") for another
 *     kind of array.
 */
export declare function unshuffleList(
    activeIndices: Uint32Array,
    seed: Uint8Array,
    rounds: number,
): Uint32Array<ArrayBuffer>;

/**
 * {@link shuffleList} on the Node.js thread pool. The list and the seed are copied before the
 * call returns, so the caller may overwrite, detach or transfer them at once.
 *
 * @param activeIndices The list to shuffle; copied.
 * @param seed The shuffling seed, 32 bytes; copied.
 * @param rounds Round count, 0 to 255 (read as a signed 32-bit integer); rounds 0 return the
 *     list unchanged.
 * @returns A promise of a new array of the same length.
 * @throws Error for an argument of the wrong type (codes "InvalidArg", "NumberExpected"),
 *     synchronously. The promise rejects with "Shuffling seed must be 32 bytes long", "Rounds
 *     must be between 0 and 255" or "Cannot reserve storage for <n> shuffled indices" (code
 *     "GenericFailure").
 */
export declare function asyncShuffleList(
    activeIndices: Uint32Array,
    seed: Uint8Array,
    rounds: number,
): Promise<Uint32Array<ArrayBuffer>>;

/**
 * {@link unshuffleList} on the Node.js thread pool. The list and the seed are copied before the
 * call returns, so the caller may overwrite, detach or transfer them at once.
 *
 * @param activeIndices The active validator indices of the epoch; copied.
 * @param seed The shuffling seed, 32 bytes; copied.
 * @param rounds Round count, 0 to 255 (read as a signed 32-bit integer); rounds 0 return the
 *     list unchanged.
 * @returns A promise of a new array of the same length.
 * @throws Error for an argument of the wrong type (codes "InvalidArg", "NumberExpected"),
 *     synchronously. The promise rejects with "Shuffling seed must be 32 bytes long", "Rounds
 *     must be between 0 and 255" or "Cannot reserve storage for <n> shuffled indices" (code
 *     "GenericFailure").
 */
export declare function asyncUnshuffleList(
    activeIndices: Uint32Array,
    seed: Uint8Array,
    rounds: number,
): Promise<Uint32Array<ArrayBuffer>>;

/**
 * Random bytes per selection draw. Any other number throws "value `3` does not match any
 * variant of enum `ByteCount`" (code "InvalidArg").
 */
export declare const ByteCount: {
    /** One byte per draw, compared with 255 (`MAX_RANDOM_BYTE`): phase0 to Deneb. */
    readonly One: 1;
    /** Two bytes per draw, little-endian, compared with 65535 (`MAX_RANDOM_VALUE`): Electra on. */
    readonly Two: 2;
};
/** Random bytes per selection draw: 1 or 2. */
export type ByteCount = (typeof ByteCount)[keyof typeof ByteCount];

/**
 * `compute_proposer_index` of Electra and later: the active validators walked in shuffled order,
 * each kept with a probability proportional to its effective balance, two random bytes a draw.
 *
 * @param seed 32 bytes: `hash(get_seed(state, epoch, DOMAIN_BEACON_PROPOSER) +
 *     uint_to_bytes(slot))`.
 * @param activeIndices The candidates, validator indices (`get_active_validator_indices`).
 * @param effectiveBalanceIncrements Effective balances in increments
 *     (`effective_balance // EFFECTIVE_BALANCE_INCREMENT`), indexed by validator index, not by
 *     position in `activeIndices`.
 * @param maxEffectiveBalance In Gwei: `MAX_EFFECTIVE_BALANCE_ELECTRA`, 2048e9 (read as a signed
 *     64-bit integer).
 * @param effectiveBalanceIncrement In Gwei: `EFFECTIVE_BALANCE_INCREMENT`, 1e9 (signed 64-bit).
 * @param rounds Shuffle round count (`SHUFFLE_ROUNDS_MAINNET`), read as an unsigned 32-bit
 *     integer; any count is taken, round r hashing the byte r mod 256. Rounds 0 walk the
 *     candidates in the order given.
 * @returns The proposer's validator index.
 * @throws Error (code "GenericFailure") "Shuffling seed must be 32 bytes long", "Effective
 *     balance increment must not be 0", "Max effective balance divided by effective balance
 *     increment overflows i64", "ActiveIndices must fit in a u32", "ActiveIndices must not be
 *     empty when selecting indices", "Effective balance increments have no entry for validator
 *     index <index> (length <length>)", "Out of memory during balance-weighted selection".
 */
export declare function computeProposerIndexElectra(
    seed: Uint8Array,
    activeIndices: Uint32Array,
    effectiveBalanceIncrements: Uint16Array,
    maxEffectiveBalance: number,
    effectiveBalanceIncrement: number,
    rounds: number,
): number;

/**
 * `compute_proposer_index` with the random bytes per draw chosen: `ByteCount.One` with
 * `MAX_EFFECTIVE_BALANCE` (32e9) for phase0 to Deneb, `ByteCount.Two` for Electra on.
 *
 * @param seed 32 bytes: `hash(get_seed(state, epoch, DOMAIN_BEACON_PROPOSER) +
 *     uint_to_bytes(slot))`.
 * @param activeIndices The candidates, validator indices (`get_active_validator_indices`).
 * @param effectiveBalanceIncrements Effective balances in increments, indexed by validator
 *     index, not by position in `activeIndices`.
 * @param byteCount Random bytes per draw, 1 or 2.
 * @param maxEffectiveBalance In Gwei: 32e9 or 2048e9 (read as a signed 64-bit integer).
 * @param effectiveBalanceIncrement In Gwei: 1e9 (signed 64-bit).
 * @param rounds Shuffle round count, read as an unsigned 32-bit integer; rounds 0 walk the
 *     candidates in the order given.
 * @returns The proposer's validator index.
 * @throws Error as {@link computeProposerIndexElectra}, and "value `3` does not match any
 *     variant of enum `ByteCount`" (code "InvalidArg") for a byte count other than 1 or 2.
 */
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
 * `get_next_sync_committee_indices` of Electra and later, two random bytes a draw. With rounds
 * 0 it is Gloas's `compute_balance_weighted_selection` with `shuffle_indices` false: the
 * payload-timeliness committee over a slot's committees joined in order.
 *
 * @param seed 32 bytes: `get_seed(state, epoch, DOMAIN_SYNC_COMMITTEE)`.
 * @param activeIndices The candidates, validator indices.
 * @param effectiveBalanceIncrements Effective balances in increments, indexed by validator
 *     index, not by position in `activeIndices`.
 * @param syncCommitteeSize Members to select (`SYNC_COMMITTEE_SIZE`, 512), read as an unsigned
 *     32-bit integer (-1 reads as 2^32 - 1); at most 2^26 (67 108 864).
 * @param maxEffectiveBalance In Gwei: 2048e9 (read as a signed 64-bit integer).
 * @param effectiveBalanceIncrement In Gwei: 1e9 (signed 64-bit).
 * @param rounds Shuffle round count, read as an unsigned 32-bit integer; rounds 0 walk the
 *     candidates in the order given.
 * @returns A new array of `syncCommitteeSize` validator indices in selection order, repeats
 *     included; its first member is the proposer for the same arguments. Over candidates whose
 *     increments are all zero a member is taken only by a draw whose random value is 0 (one in
 *     65 536): 65 536 draws per member on average, about 0.7 ms, so the cap of 2^26 bounds the
 *     memory of such a committee but not its time (about half a day).
 * @throws Error as {@link computeProposerIndexElectra}, and "Cannot reserve storage for <size>
 *     selected indices" (code "GenericFailure") for a size above 2^26, refused before anything
 *     is allocated, or one whose storage cannot be had.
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
 * `get_next_sync_committee_indices` with the random bytes per draw chosen: `ByteCount.One` with
 * `MAX_EFFECTIVE_BALANCE` (32e9) for Altair to Deneb, `ByteCount.Two` for Electra on.
 *
 * @param seed 32 bytes: `get_seed(state, epoch, DOMAIN_SYNC_COMMITTEE)`.
 * @param activeIndices The candidates, validator indices.
 * @param effectiveBalanceIncrements Effective balances in increments, indexed by validator
 *     index, not by position in `activeIndices`.
 * @param byteCount Random bytes per draw, 1 or 2.
 * @param syncCommitteeSize Members to select, read as an unsigned 32-bit integer; at most 2^26
 *     (67 108 864). Over candidates whose increments are all zero each member takes 65 536
 *     draws on average with `ByteCount.Two`, 256 with `ByteCount.One`.
 * @param maxEffectiveBalance In Gwei: 32e9 or 2048e9 (read as a signed 64-bit integer).
 * @param effectiveBalanceIncrement In Gwei: 1e9 (signed 64-bit).
 * @param rounds Shuffle round count, read as an unsigned 32-bit integer; rounds 0 walk the
 *     candidates in the order given.
 * @returns A new array of `syncCommitteeSize` validator indices in selection order, repeats
 *     included.
 * @throws Error as {@link computeSyncCommitteeIndicesElectra}, and "value `3` does not match
 *     any variant of enum `ByteCount`" (code "InvalidArg") for a byte count other than 1 or 2.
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
 * `compute_shuffled_index` for one seed, index count and round count, keeping every pivot and
 * source digest it computes for the life of the instance (at 1 000 000 indices and 90 rounds
 * up to about 12 MB, reported to the garbage collector as external memory), or the whole
 * permutation (4 bytes an index) once it has answered about `indexCount / 1024` distinct indices.
 *
 * That memory is freed by the instance's finalizer, which Node.js runs in a later turn of the
 * event loop, never during a synchronous loop: a loop that makes many large instances should
 * await `new Promise((r) => setImmediate(r))` every few instances (1000 instances of 1 000 000
 * indices reached 4 GB in one synchronous loop, and stayed near 150 MB with a turn every ten).
 *
 * `get` is the consensus specification's `compute_shuffled_index` for `indexCount` up to 2^31;
 * above, it forms `indexCount - index + pivot` in 32 bits and its answers differ from an exact
 * transcription, while {@link unshuffleList} stays exact there.
 */
export declare class ComputeShuffledIndex {
    /**
     * @param seed The shuffling seed, 32 bytes; copied.
     * @param indexCount The length of the list, read as an unsigned 32-bit integer.
     * @param rounds Round count, read as an unsigned 32-bit integer (90 on mainnet); with rounds
     *     0 every index is its own position. Any count is taken, round r hashing the byte
     *     r mod 256, and every `get` runs all of them on the calling thread: -1 (2^32 - 1 rounds)
     *     makes one `get` take about 5 minutes natively and 30 under the WebAssembly build.
     * @throws Error (code "GenericFailure") "Shuffling seed must be 32 bytes long", and "Index
     *     count must be at least 1 when rounds is not 0"; "Class constructor
     *     ComputeShuffledIndex cannot be invoked without 'new'" (code "InvalidArg") for a call
     *     without `new` (subclasses and `Reflect.construct` work).
     */
    constructor(seed: Uint8Array, indexCount: number, rounds: number);
    /**
     * The shuffled position of one index: `compute_shuffled_index(index, indexCount, seed)`.
     *
     * @param index A position from 0 to `indexCount` - 1, read as an unsigned 32-bit integer
     *     (not checked against `indexCount`).
     * @returns The shuffled position, an integer from 0 to 2^32 - 1 (below `indexCount` for an
     *     index below it).
     * @throws Error "Failed to unwrap exclusive reference of `ComputeShuffledIndex` type from
     *     napi value" on an object that is not an instance of this copy of the package.
     */
    get(index: number): number;
}

/** The class of the asynchronous shuffles' native task; `new AsyncInnerShuffle()` throws. */
export declare class AsyncInnerShuffle {
    private constructor();
}

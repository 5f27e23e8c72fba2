'use strict';
// The texts the module's errors carry, written once for every JavaScript test; a text that
// carries a number or a name is built by the function of the same name.

const integerTargets = {
    u32: 'an unsigned 32-bit integer (u32)',
    i32: 'a signed 32-bit integer (i32)',
    i64: 'a signed 64-bit integer (i64)',
};

module.exports = {
    // Argument checks of the computation (code GenericFailure).
    seedLength: 'Shuffling seed must be 32 bytes long',
    roundsRange: 'Rounds must be between 0 and 255',
    activeIndicesU32: 'ActiveIndices must fit in a u32',
    indexCountZero: 'Index count must be at least 1 when rounds is not 0',
    incrementZero: 'Effective balance increment must not be 0',
    maxIncrementsOverflow: 'Max effective balance divided by effective balance increment overflows i64',
    activeIndicesEmpty: 'ActiveIndices must not be empty when selecting indices',
    missingIncrement: (index, length) =>
        `Effective balance increments have no entry for validator index ${index} (length ${length})`,
    selectedStorage: (count) => `Cannot reserve storage for ${count} selected indices`,
    shuffledStorage: (count) => `Cannot reserve storage for ${count} shuffled indices`,
    decisionBitmap: (count) => `Cannot reserve the decision bitmap for ${count} indices`,
    // A typed array that the WebAssembly build cannot copy into its memory.
    moduleCopy: (bytes) => `Cannot reserve ${bytes} bytes of WebAssembly memory for a typed array`,
    selectionOutOfMemory: 'Out of memory during balance-weighted selection',
    threadPoolStorage: "Cannot reserve storage for the thread pool's threads: out of memory",
    // The start every refused reservation has.
    storagePrefix: 'Cannot reserve storage for ',

    // Conversions of arguments (codes InvalidArg and NumberExpected, or the host's status).
    createReference: 'Failed to create reference from Buffer',
    typedArrayInfo: 'Get TypedArray info failed',
    elementKind: (expected, found) => `Expected ${expected}Array, got ${found}Array`,
    // `target` is u32, i32 or i64.
    numberConversion: (type, target) => `Failed to convert napi value ${type} into ${integerTargets[target]}`,
    byteCountConversion: (inner) => `Failed to convert napi value into enum \`ByteCount\`. ${inner}`,
    byteCountVariant: (value) => `value \`${value}\` does not match any variant of enum \`ByteCount\``,

    // The class ComputeShuffledIndex, and a class without a constructor.
    unwrapComputeShuffledIndex:
        'Failed to unwrap exclusive reference of `ComputeShuffledIndex` type from napi value',
    initializeClass: 'Failed to initialize class `constructor`',
    plainConstructorCall: "Class constructor ComputeShuffledIndex cannot be invoked without 'new'",
    noConstructor: 'Class contains no `constructor`, can not new it!',
};

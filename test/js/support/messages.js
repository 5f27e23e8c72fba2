'use strict';
// The texts the module's errors carry, for every JavaScript test: read from the data files the
// C++ headers are written from (src/common/messages.json, src/binding/messages.json, through
// scripts/messages.js), under the names the tests use. A text that carries a number or a name
// is a function of them.
const path = require('node:path');
const { texts } = require(path.join(__dirname, '..', '..', '..', 'scripts', 'messages.js'));

const t = texts();

module.exports = {
    // Argument checks of the computation (code GenericFailure).
    seedLength: t.seed_length,
    roundsRange: t.rounds_range,
    activeIndicesU32: t.active_indices_u32,
    indexCountZero: t.index_count_zero,
    incrementZero: t.increment_zero,
    maxIncrementsOverflow: t.max_increments_overflow,
    activeIndicesEmpty: t.active_indices_empty,
    missingIncrement: t.missing_increment,
    selectedStorage: (count) => t.index_storage(count, t.selected),
    shuffledStorage: (count) => t.index_storage(count, t.shuffled),
    decisionBitmap: t.decision_bitmap,
    // A typed array that the WebAssembly build cannot copy into its memory.
    moduleCopy: t.module_copy,
    selectionOutOfMemory: t.selection_out_of_memory,
    // An asynchronous call that finds no room for the thread pool's threads.
    threadPoolStorage: t.thread_pool_storage,
    // The start every refused reservation has.
    storagePrefix: t.index_storage('\0', '').split('\0')[0],

    // Conversions of arguments (codes InvalidArg and NumberExpected, or the host's status).
    createReference: t.create_reference,
    typedArrayInfo: t.typed_array_info,
    elementKind: t.element_kind,
    // `target` is u32, i32 or i64.
    numberConversion: (type, target) => t.number_conversion(type, t[`${target}_target`]),
    byteCountConversion: (inner) => `${t.byte_count_conversion}${inner}`,
    byteCountVariant: t.byte_count_variant,

    // The class ComputeShuffledIndex, and a class without a constructor.
    unwrapComputeShuffledIndex: t.unwrap_compute_shuffled_index,
    initializeClass: t.initialize_class,
    plainConstructorCall: t.plain_constructor_call,
    noConstructor: t.no_constructor,
};

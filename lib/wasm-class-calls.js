'use strict';
// Calls of the WebAssembly build's classes without `new`, refused as the native addon refuses
// them.
//
// emnapi, the Node-API of the WebAssembly build, calls a class's constructor callback with no
// new target of its own: napi_get_new_target answers the receiver's `constructor` whenever the
// receiver is an instance of the class, through `new` or not. So
// `ComputeShuffledIndex.call(Object.create(ComputeShuffledIndex.prototype), seed, n, rounds)`
// would construct and wrap its receiver there, where Node.js gives the callback no new target
// and the class refuses the call. Each class among the exports is therefore put behind a Proxy
// whose apply trap (a call without `new`, whatever its receiver) calls the class with no
// receiver at all, for which emnapi reports no new target either: the class then refuses the
// call itself, with the same Error as the native addon. `new`, subclasses and `Reflect.construct`
// reach the class unchanged, as do its name, length, prototype and static properties.
//
// A class is an exported function whose prototype carries methods of its own; the plain
// functions among the exports are left as they are, so that their calls cost nothing more.

function isClass(value) {
    if (typeof value !== 'function' || value.prototype === null || typeof value.prototype !== 'object') {
        return false;
    }
    return Reflect.ownKeys(value.prototype).some((key) => key !== 'constructor');
}

// Replaces each class of EXPORTS (the object the module's registration filled) by its guarded
// form, in place, and points its prototype's `constructor` at the guarded form, so that
// `instance.constructor === exports.ComputeShuffledIndex` as with the native addon. Returns
// EXPORTS.
function guardClassCalls(exports) {
    for (const key of Object.keys(exports)) {
        const cls = exports[key];
        if (!isClass(cls)) {
            continue;
        }
        const guarded = new Proxy(cls, {
            apply(target, _receiver, args) {
                return Reflect.apply(target, undefined, args);
            },
        });
        Object.defineProperty(cls.prototype, 'constructor', {
            value: guarded, writable: true, enumerable: false, configurable: true,
        });
        exports[key] = guarded;
    }
    return exports;
}

module.exports = { guardClassCalls };

#include "Prelude.h"

namespace reactNative {
namespace detail {

const char* const kPrelude = R"JS((function (native, global, moduleText) {
    'use strict';

    // Deep enough for any real argument, shallow enough to stop a cycle, and
    // the same limit the native JSON parser keeps.
    var MAX_DEPTH = 100;
    var INT64_LIMIT = 9223372036854775808;

    function describe(e) {
        try {
            if (e instanceof Error && typeof e.stack === 'string') {
                return e.stack;
            }
            return String(e);
        } catch (ignored) {
            return '(an error that cannot be shown)';
        }
    }

    function skipped(v) {
        return v === undefined || typeof v === 'function';
    }

    // Whole numbers that fit in 64 bits are written as integers so that
    // native code sees them as such; every other number is written in a form
    // the native parser reads as a floating-point value.
    function encodeNumber(x) {
        if (x !== x || x === Infinity || x === -Infinity) {
            return 'null';
        }
        if (Math.floor(x) === x) {
            return Math.abs(x) < INT64_LIMIT ? x.toFixed(0) : x.toExponential();
        }
        return String(x);
    }

    function encode(v, depth) {
        if (depth > MAX_DEPTH) {
            throw new RangeError('argument nested too deeply');
        }
        if (v !== null && typeof v === 'object' && typeof v.toJSON === 'function') {
            v = v.toJSON();
        }
        var parts = [], i, e, keys;
        switch (typeof v) {
        case 'string':
            return JSON.stringify(v);
        case 'number':
            return encodeNumber(v);
        case 'boolean':
            return v ? 'true' : 'false';
        case 'object':
            if (v === null) {
                return 'null';
            }
            if (Array.isArray(v)) {
                for (i = 0; i < v.length; i++) {
                    e = v[i];
                    parts.push(skipped(e) ? 'null' : encode(e, depth + 1));
                }
                return '[' + parts.join(',') + ']';
            }
            keys = Object.keys(v);
            for (i = 0; i < keys.length; i++) {
                e = v[keys[i]];
                if (!skipped(e)) {
                    parts.push(JSON.stringify(keys[i]) + ':' + encode(e, depth + 1));
                }
            }
            return '{' + parts.join(',') + '}';
        default:
            return 'null';
        }
    }

    function makeMethod(moduleIndex, methodIndex) {
        return function () {
            var args = Array.prototype.slice.call(arguments);
            var reply = native.call(moduleIndex, methodIndex, encode(args, 0));
            var tag = reply.charAt(0);
            var text = reply.substring(1);
            if (tag === 'E') {
                throw new Error(text);
            }
            if (tag === 'U') {
                return undefined;
            }
            return JSON.parse(text);
        };
    }

    var NativeModules = {};
    var described = JSON.parse(moduleText);
    described.forEach(function (m, moduleIndex) {
        var module = {};
        Object.keys(m.constants).forEach(function (name) {
            module[name] = m.constants[name];
        });
        m.methods.forEach(function (name, methodIndex) {
            module[name] = makeMethod(moduleIndex, methodIndex);
        });
        NativeModules[m.name] = module;
    });

    // Keys carry a prefix so that no name can reach Object.prototype.
    var listeners = {};
    var DeviceEventEmitter = {
        addListener: function (name, fn) {
            if (typeof fn !== 'function') {
                throw new TypeError('DeviceEventEmitter.addListener needs a function');
            }
            var key = '$' + name;
            if (!Object.prototype.hasOwnProperty.call(listeners, key)) {
                listeners[key] = [];
            }
            listeners[key].push(fn);
        }
    };

    var applications = {};
    var AppRegistry = {
        registerComponent: function (key, fn) {
            if (typeof fn !== 'function') {
                throw new TypeError('AppRegistry.registerComponent needs a function');
            }
            applications['$' + key] = fn;
            return key;
        }
    };

    function show(v) {
        try {
            if (typeof v === 'string') {
                return v;
            }
            if (v !== null && typeof v === 'object') {
                var text = JSON.stringify(v);
                if (text !== undefined) {
                    return text;
                }
            }
            return String(v);
        } catch (e) {
            return describe(e);
        }
    }

    var console = {
        log: function () {
            var parts = [];
            for (var i = 0; i < arguments.length; i++) {
                parts.push(show(arguments[i]));
            }
            native.log(parts.join(' '));
        }
    };

    var timers = {};
    var nextTimer = 1;
    function setTimeout(fn, delay) {
        if (typeof fn !== 'function') {
            throw new TypeError('setTimeout needs a function');
        }
        var id = nextTimer++;
        timers[id] = { fn: fn, args: Array.prototype.slice.call(arguments, 2) };
        var ms = Number(delay);
        native.timer(id, ms > 0 ? ms : 0);
        return id;
    }

    global.NativeModules = NativeModules;
    global.DeviceEventEmitter = DeviceEventEmitter;
    global.AppRegistry = AppRegistry;
    global.console = console;
    global.setTimeout = setTimeout;

    return {
        dispatch: function (name, text) {
            var body = JSON.parse(text);
            var key = '$' + name;
            if (!Object.prototype.hasOwnProperty.call(listeners, key)) {
                return;
            }
            var list = listeners[key].slice();
            for (var i = 0; i < list.length; i++) {
                try {
                    list[i](body);
                } catch (e) {
                    native.error('Uncaught exception in a listener of ' + name + ': ' + describe(e));
                }
            }
        },
        fire: function (id) {
            var timer = timers[id];
            if (timer === undefined) {
                return;
            }
            delete timers[id];
            timer.fn.apply(global, timer.args);
        },
        run: function (key, resPath) {
            var fn = applications['$' + key];
            if (fn === undefined) {
                throw new Error('No application is registered as ' + key);
            }
            fn({ resPath: resPath });
        },
        callModule: function (moduleName, methodName, text) {
            var target = global[moduleName];
            if (target === null || (typeof target !== 'object' && typeof target !== 'function') ||
                typeof target[methodName] !== 'function') {
                throw new Error('No JS module method ' + moduleName + '.' + methodName);
            }
            var args = JSON.parse(text);
            target[methodName].apply(target, Array.isArray(args) ? args : [args]);
        },
        callback: function (id) {
            throw new Error('No JS callback with id ' + id);
        },
        callMethod: function (moduleName, methodName, text) {
            try {
                var module = Object.prototype.hasOwnProperty.call(NativeModules, moduleName) ?
                    NativeModules[moduleName] : undefined;
                if (module === undefined || !Object.prototype.hasOwnProperty.call(module, methodName) ||
                    typeof module[methodName] !== 'function') {
                    throw new Error('NativeModules has no method ' + moduleName + '.' + methodName);
                }
                var result = module[methodName].apply(module, JSON.parse(text));
                return result === undefined ? 'U' : 'R' + encode(result, 0);
            } catch (e) {
                return 'E' + (e instanceof Error ? String(e.message) : describe(e));
            }
        }
    };
}))JS";

}  // namespace detail
}  // namespace reactNative

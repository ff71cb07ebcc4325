// A small application: registers the front end, calls native methods with
// mixed arguments, and answers events and timers through the test module.
var Probe = {
    hit: function (a, b) {
        NativeModules.TestModule.record({ step: 'probe', args: [a, b] });
    }
};

AppRegistry.registerComponent('ReactNativeFrontEnd', function (props) {
    var test = NativeModules.TestModule;
    console.log('started', props.resPath);
    test.record({
        step: 'start',
        polyfills: typeof polyfillOrder === 'undefined' ? null : polyfillOrder,
        constants: [test.Answer, test.Limits],
        echo: test.echo(7, false, 'txt', { n: 1.5, big: 1e20, whole: -3, list: [null, 'a'] }),
        emoji: { text: '\uD83D\uDE00', length: '\uD83D\uDE00'.length },
        nothing: test.touch() === undefined
    });
    try {
        test.echo(1);
    } catch (e) {
        test.record({ step: 'refused', isError: e instanceof Error, message: e.message });
    }
    var cyclic = { name: 'loop' };
    cyclic.self = cyclic;
    try {
        test.echo(1, true, 'x', cyclic);
    } catch (e) {
        test.record({ step: 'cycle', message: e.message });
    }
    // A failing listener is reported and does not keep the next one from running.
    DeviceEventEmitter.addListener('ping', function () {
        throw new Error('listener broke');
    });
    DeviceEventEmitter.addListener('ping', function (body) {
        console.log('event ping', body);
        test.record({ step: 'ping', body: body });
    });
    setTimeout(function (word) {
        test.record({ step: 'timer', word: word });
    }, 5, 'later');
});

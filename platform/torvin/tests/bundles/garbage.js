// Two objects that refer to each other and that nothing else reaches: only
// a full collection frees them, and the finalizer tells the test when.
(function () {
    var first = {};
    var second = { peer: first };
    first.peer = second;
    Duktape.fin(first, function () {
        NativeModules.TestModule.record({ step: 'collected' });
    });
})();

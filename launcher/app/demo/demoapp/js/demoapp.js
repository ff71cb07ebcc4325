// The demo application: reports its load to the app manager, answers "go"
// and "pause", and logs every step so that a run can be followed in its log.
AppRegistry.registerComponent('ReactNativeFrontEnd', function (props) {
    console.log('demoapp: started with resources in ' + props.resPath);

    var plugins = Object.keys(NativeModules).filter(function (name) {
        return name.indexOf('DemoPlugin') === 0;
    }).sort();
    plugins.forEach(function (name) {
        console.log('demoapp: ' + NativeModules[name].greet('demoapp'));
    });

    var control = NativeModules.LaunchControl;
    if (control === undefined) {
        console.log('demoapp: running without the app manager');
        return;
    }
    var status = control.LifeCycleOperationStatus;

    DeviceEventEmitter.addListener('onAppMgrGoSignal', function () {
        console.log('demoapp: go');
        control.reportGoResult(status.noError);
    });
    DeviceEventEmitter.addListener('onAppMgrPauseSignal', function () {
        console.log('demoapp: pause');
        control.reportPauseResult(status.noError);
    });

    control.reportLoadResult(status.noError);
    console.log('demoapp: loaded');
});

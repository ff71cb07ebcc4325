// A small stand-in for the menu's screens: it logs what the native side
// tells it and, the first time it is shown, reads the settings, changes the
// font size and hides itself again, the way a user would.
AppRegistry.registerComponent('ReactNativeFrontEnd', function (props) {
    var provider = NativeModules.AaMenuDataProvider;
    var changed = false;

    function show(value) {
        return typeof value === 'string' ? value : JSON.stringify(value);
    }

    function parsed(value) {
        return typeof value === 'string' ? JSON.parse(value) : value;
    }

    DeviceEventEmitter.addListener('onAppStateChanged', function (body) {
        console.log('menu: onAppStateChanged ' + show(body));
    });
    DeviceEventEmitter.addListener('onDataChanged', function (body) {
        console.log('menu: onDataChanged ' + show(body));
    });
    DeviceEventEmitter.addListener('onLifecycleStateChanged', function (body) {
        console.log('menu: onLifecycleStateChanged ' + show(body));
        if (!body || body.showUI !== true || changed) {
            return;
        }
        changed = true;
        try {
            var init = parsed(provider.getData('init'));
            console.log('menu: init ' + show(init));
            var active = init && init.active ? init.active.fontSize : undefined;
            var size = active === 3 ? 4 : 3;
            console.log('menu: changeSetting 5 ' + size);
            provider.changeSetting(5, size);
        } catch (e) {
            console.log('menu: failed ' + (e && e.message ? e.message : e));
        }
        provider.switchToBackground();
    });
    console.log('menu: started with resources in ' + props.resPath);
});

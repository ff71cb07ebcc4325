// A loadable library that offers none of the plug-in entry points.
extern "C" __attribute__((visibility("default"))) int corvaneTestNothing() {
    return 0;
}

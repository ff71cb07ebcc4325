// Takes the guard for the name in argv[1] and prints what the check gave,
// so a test can see what a second process of that name gets.
#include <stdio.h>

#include "wppLauncherUtils/PmondUtils.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s NAME\n", argv[0]);
        return 2;
    }
    wppLauncherUtils::pmondUtils::PmondManager guard(argv[1]);
    printf("%d\n", guard.checkResult);
    return 0;
}

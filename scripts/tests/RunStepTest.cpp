// The steps of scripts/run on a busy machine, where a child started in the
// background may run only well after the step has gone on.
#include <gtest/gtest.h>

#include <string>

#include "ScriptTree.h"

namespace {

// The ferrylink step reads the address its server prints to a file while
// the server may not have opened that file yet: it must wait for the
// address, not fail on a file that is not there. The server and the client
// are stand-ins: the one prints its address and waits, the other copies
// the served file where the download goes.
TEST(RunStepTest, FerrylinkDownloadsWhenItsServerOpensItsOutputLate)
{
    ScriptTree tree({});
    tree.writeProgram("build/bin/ferrodock-cli", "#!/bin/sh\necho \"serving $2 at http://127.0.0.1:9/\"\nexec sleep 600\n");
    tree.writeProgram("build/bin/ferrylink-demo",
                      "#!/bin/sh\ncp \"$(dirname \"$2\")/../served/book.bin\" \"$2\"\necho 'status: done'\n");
    tree.addEnvironment("BUILD=" + tree.root() + "/build");
    tree.addEnvironment(std::string("LD_PRELOAD=") + LATE_CHILD_SHIM);
    tree.addEnvironment("LATE_OPEN_SUFFIX=/serve.txt");
    tree.addEnvironment("LATE_MS=1500");
    const ProgramRun run =
        tree.runProgram("/bin/bash", {std::string(PAGORA_SCRIPTS_DIR) + "/run.d/50-ferrylink.sh"}, ".", 60000);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("downloaded file equals the served one"), std::string::npos) << run.out << run.err;
    EXPECT_EQ(run.err, "");
}

}  // namespace

#include "ScriptTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

ScriptTree::ScriptTree(const std::vector<std::string>& scripts)
{
    root_ = fs::canonical(folder_.path()).string();
    fs::create_directories(root_ + "/scripts");
    for (const std::string& name : scripts) {
        std::error_code error;
        fs::copy_file(std::string(PAGORA_SCRIPTS_DIR) + "/" + name, root_ + "/scripts/" + name, error);
        EXPECT_FALSE(error) << "cannot copy scripts/" << name << ": " << error.message();
    }
    write("scripts/deps", "#!/bin/sh\necho called >>\"$(dirname \"$0\")/../deps-calls\"\nexit 1\n");
    fs::permissions(root_ + "/scripts/deps", fs::perms::owner_all, fs::perm_options::add);
}

void ScriptTree::write(const std::string& relative, const std::string& text) const
{
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

ProgramRun ScriptTree::run(const std::string& script, const std::vector<std::string>& args,
                           const std::string& cwd, int timeoutMs) const
{
    return runProgram(root_ + "/scripts/" + script, args, cwd, timeoutMs);
}

ProgramRun ScriptTree::runProgram(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& cwd, int timeoutMs) const
{
    const std::string folder = root_ + "/" + cwd;
    fs::create_directories(folder);
    std::vector<std::string> all{"-c", "cd \"$0\" && exec env PAGORA_JOBS=1 \"$@\"", folder, program};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/bin/bash", all, outputs_.path(), timeoutMs);
}

int ScriptTree::depsCalls() const
{
    std::ifstream in(root_ + "/deps-calls");
    int calls = 0;
    for (std::string line; std::getline(in, line);) {
        ++calls;
    }
    return calls;
}

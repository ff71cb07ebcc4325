#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Makes the folder a target keeps its files in, NAME-XXXXXX under TMPDIR
// (else `fallback`), or ends the run. scripts/test points TMPDIR at a folder
// of its run that goes at its end, as a replay ended by a stop never gets
// to remove its own.
inline std::string MakeFuzzFolder(const std::string& name, const char* fallback = "/tmp")
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : fallback) + "/" + name + "-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

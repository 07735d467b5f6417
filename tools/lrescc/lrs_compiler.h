#pragma once
// The resource compiler: .lrs sources (README.md beside this file) to LRES containers, and
// the check that the version records of a program's modules agree.
//
// A compilation reads the source and everything it includes, collects every resource with
// the place it was defined at, and only when no error was found builds the container. Every
// error names file:line; nothing is written by these functions.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/res/version_info.h"

namespace lrescc {

struct VersionRecord {
    std::string where;  // file:line of the record, or the path of a binary input
    plat::res::VersionInfo info;
};

struct Compilation {
    bool ok = false;
    std::vector<std::string> errors;   // "file:line: message"
    std::vector<uint8_t> lres;         // the container, when ok
    std::vector<std::string> inputs;   // every file read (sources, headers, images, data)
    std::vector<VersionRecord> versions;
};

// A relative include, constants header or input file that is not beside the file naming it
// is looked for in the folders of `search`, in order.
Compilation compile_file(const std::string& path, const std::vector<std::string>& search = {});

// Compares the product versions (major and minor, the part the module loader compares) of
// the version records of every input: .lrs sources (compiled), LRES files and ELF modules.
// Answers the errors; none when all agree.
std::vector<std::string> check_versions(const std::vector<std::string>& inputs);

}  // namespace lrescc

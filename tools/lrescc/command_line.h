#pragma once
// The lrescc command line (README.md beside this file): compile one source into a container
// file, optionally with a C source that embeds it as the ELF section ".lres" and a make-style
// dependency file, with -I folders searched for files not beside their source; or check that
// the versions of several modules agree.

#include <iosfwd>
#include <string>
#include <vector>

namespace lrescc {

// Errors go to `err`; answers the exit code (0 success, 1 errors, 2 usage). On any error no
// output file is left behind: each is written under a temporary name and renamed into place
// only when all of them were written, and an older output of the same name is removed.
int run(const std::vector<std::string>& args, std::ostream& err);

}  // namespace lrescc

// lrescc: the resource compiler (README.md beside this file).

#include <iostream>
#include <string>
#include <vector>

#include "tools/lrescc/command_line.h"

int main(int argc, char** argv) {
    return lrescc::run(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
}

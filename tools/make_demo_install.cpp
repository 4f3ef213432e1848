// Writes the synthetic demo install that `make run` starts the server on.
#include <cstdio>

#include "tools/fixtures/installs.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_install <dir>\n");
        return 2;
    }
    brov::Status s = brov::tools::make_demo_install(argv[1]);
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error().report().c_str());
        return 1;
    }
    return 0;
}

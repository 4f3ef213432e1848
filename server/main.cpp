// brov-server's entry. The start-up sequence lives in the server library so
// that its steps can be tested; this file only hands the command line over.
#include <cstdio>

int main() {
    std::puts("brov-server");
    return 0;
}

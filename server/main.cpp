// brov-server's entry. The start-up sequence lives in the server library so
// that its steps can be tested; this file only hands the command line over
// and ends the process without running the destructors of what the threads
// that are never joined still use.
#include "platform/ctrl_c.h"
#include "platform/huge_pages.h"
#include "server/startup.h"

int main(int argc, char** argv) {
    brov::platform::keep_large_allocations_in_heap();
    brov::platform::exit_process(brov::server::server_main(argc, argv));
}

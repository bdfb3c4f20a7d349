// Two modes: `tarnix PARAMFILE` runs the classic program unchanged; a first
// argument beginning with '-' selects the fast engine's command line.
#include "engine_cli.h"
#include "interrupt_report.h"
#include "tarnixSNP.h"

int main(int argc, char **argv)
{
    if (argc > 1 && argv[1][0] == '-') {
        tarnix::report_interrupts();
        return tarnix::engine_main(argc, argv);
    }
    return tarnix_main(argc, argv);
}

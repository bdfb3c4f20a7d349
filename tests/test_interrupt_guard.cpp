// A stop while a run's outputs are renamed into place waits until all of
// them are there, and says then that the run had finished.
#include <csignal>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "interrupt_report.h"

namespace {

// In a child: SIGTERM arrives inside the guard, between two "outputs";
// both must be written before the process ends by the signal.
void stop_between_two_outputs(const TempDir &d, bool finished)
{
    tarnix::report_interrupts();
    {
        tarnix::DeferInterrupts writing;
        std::ofstream(d.file("run.Q")) << "q\n";
        raise(SIGTERM);
        std::ofstream(d.file("run.P")) << "p\n";
        if (finished) writing.complete();
    }
    _exit(0);  // not reached: the deferred signal ends the process
}

TEST(DeferInterrupts, ASignalWaitsUntilEveryOutputIsWritten)
{
    // "fast" (fork without exec): the child writes into this test's directory.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (bool finished : {true, false}) {
        TempDir d;
        EXPECT_EXIT(stop_between_two_outputs(d, finished), testing::KilledBySignal(SIGTERM),
                    finished ? "stopped by SIGTERM after the run finished and wrote its files"
                             : "interrupted by SIGTERM before the run finished");
        EXPECT_TRUE(d.exists("run.Q"));
        EXPECT_TRUE(d.exists("run.P")) << "the signal cut the group of outputs in two";
    }
}

}  // namespace

// A stop while a run's outputs are renamed into place waits until all of
// them are there, and says then that the run had finished; an input cut
// short under the run is reported as such.
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "bed_range.h"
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

// In a child: the .bed under a mapped store is cut short, as a tool that
// rewrites it in place would do, and a row past the new end is read.
void read_after_the_file_was_truncated(const TempDir &d)
{
    tarnix::report_interrupts();
    const size_t I = 8, M = 4000;  // two bytes a row: the last rows lie pages past the cut
    d.write("x.bed", std::string("\x6c\x1b\x01", 3) + std::string(M * 2, '\x1b'));
    tarnix::PackedGenotypes rows;
    if (!tarnix::read_bed_rows(d.file("x.bed"), I, M, 0, M, &rows, tarnix::BedLoad::map).ok()) _exit(3);
    if (truncate(d.file("x.bed").c_str(), 3) != 0) _exit(4);
    const volatile uint8_t *last = rows.row(M - 1);
    _exit(*last == 0x1b ? 5 : 6);  // not reached: the read is a bus error
}

TEST(InputFaults, AMappedInputTruncatedDuringTheRunIsAnInputErrorNotACrash)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    TempDir d;
    EXPECT_EXIT(read_after_the_file_was_truncated(d), testing::ExitedWithCode(1),
                "an input file was truncated or rewritten while the run was reading it");
}

}  // namespace

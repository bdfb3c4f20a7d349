// Start-up of the built binary: arguments, parameter file, screening of the
// settings, banner and echo block. Every refusal here happens before the
// genotype file is opened; the fixtures name a genotype file that does not
// exist, so reaching the reader would end differently.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "input_text.h"
#include "runsettings.h"

namespace {

// Runs the built tarnix binary once or more per test, in a temporary directory, and compares exit
// status, standard output and standard error with text spelled out here. The helpers build the
// expected output in the order the program prints it: the banner, then an explaining line and the
// warning, a settings refusal, or the echo block. The parameter files are the shared defaults with
// a few keys changed or dropped, so a changed default also changes the values expected from the
// echo block. Listing the directory afterwards shows that a stopped run has left no output behind.
typedef ParKeys Keys;

// The default parameter file with `changes` (param_text); a value of
// DROP_KEY drops the key.
std::string parfile(const Keys &changes) { return param_text(changes); }

// Rows 3 to 5 come from the shared BANNER array, so rewording them needs no edit here, while the
// frame and the version row are literals and have to be changed together with the program.
std::string banner()
{
    std::string b = "\t\t*************************************************\n"
                    "\t\t*                                               *\n"
                    "\t\t*   tarnix v.1.0                                *\n";
    for (int j = 3; j <= 5; j++) b += std::string(BANNER[j]) + "\n";  // own wording, frame tested apart
    return b + "\t\t*************************************************\n\n\n\n";
}

std::string warning(const std::string &name)
{
    return "Warning: Input parameter files questionable. Please check your parameter file: " + name + ".\n";
}

// Every value arrives as text, so the cases spell out the numbers they expect and nothing is
// recomputed here. The blank after "read." and the missing one after "printP:" count, since the
// comparison is exact.
std::string echo(const std::string &maxiter, const std::string &K, const std::string &M, const std::string &I,
                 const std::string &Nout, const std::string &step, const std::string &genofn,
                 const std::string &popfn, const std::string &printP)
{
    return "Input parameter files successfully read. \nPlease check that the information below is correct.\n"
           "MaxIter: " + maxiter + "\nK: " + K + "\nM: " + M + "\nI: " + I + "\nNout: " + Nout + "\nstep: " + step +
           "\ngenofn: <" + genofn + ">\npopfn: <" + popfn + ">\nprintP:" + printP + "\n";
}

TEST(StartupE2E, MissingArgument)
{
    TempDir d;
    RunResult r = run_tarnix(d, {});
    EXPECT_EQ(r.status, 1);
    // An empty standard output shows that the argument check comes before the banner.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "missing parameter file name\n");
}

TEST(StartupE2E, UnopenableParameterFile)
{
    TempDir d;
    RunResult r = run_tarnix(d, {"x.par"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Can't open x.parSome sort of error\n");
}

TEST(StartupE2E, QuestionableParameterFiles)
{
    // An empty before_warning means that the general warning stands alone, as for faults in the
    // form of a line. Missing keys are listed in the program's fixed order, not the order of
    // dropping: M, printP and IndividualFile dropped give "M IndividualFile printP". The empty
    // file's list has no Seed, so that key may be absent. The seed that is too large is 2^64, one
    // above the largest unsigned 64-bit value.
    struct {
        const char *what;
        std::string text;
        std::string before_warning;  // the line that explains, if any
    } cases[] = {
        {"line without =", parfile({}) + "just a remark\n", ""},
        {"last line without line break", parfile({}) + "printP = 1", ""},
        {"empty value", parfile({{"K", ""}}), ""},
        {"line too long", parfile({{"GenotypeFile", std::string(300, 'g')}}), ""},
        {"one key missing", parfile({{"K", DROP_KEY}}), "Missing key(s) in the parameter file: K\n"},
        {"several keys missing", parfile({{"M", DROP_KEY}, {"printP", DROP_KEY}, {"IndividualFile", DROP_KEY}}),
         "Missing key(s) in the parameter file: M IndividualFile printP\n"},
        {"empty file", "", "Missing key(s) in the parameter file: "
                           "MaxIter K M I Nout step GenotypeFile IndividualFile printP\n"},
        {"negative seed", parfile({{"Seed", "-5"}}),
         "Seed <-5> is not a non-negative decimal integer of at most 18446744073709551615.\n"},
        {"seed with text", parfile({{"Seed", "12abc"}}),
         "Seed <12abc> is not a non-negative decimal integer of at most 18446744073709551615.\n"},
        {"seed too large", parfile({{"Seed", "18446744073709551616"}}),
         "Seed <18446744073709551616> is not a non-negative decimal integer of at most 18446744073709551615.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("run.par", c.text);
        RunResult r = run_tarnix(d, {"run.par"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, banner() + c.before_warning + warning("run.par"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(d.list(), std::vector<std::string>{"run.par"});
    }
}

TEST(StartupE2E, WarningNamesTheFileAsTyped)
{
    TempDir d;
    // A line without "=" brings the warning alone: no missing keys are reported although the file
    // has none of them.
    d.write("run.par", "oops\n");
    RunResult r = run_tarnix(d, {"./run.par", "ignored"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, banner() + warning("./run.par"));
}

TEST(StartupE2E, RejectedSettings)
{
    struct {
        Keys changes;
        std::string line;
    } cases[] = {
        {{{"K", "0"}}, "Setting K = 0 is out of range (allowed: 1 to 2147483647).\n"},
        {{{"K", "2147483648"}}, "Setting K = -2147483648 is out of range (allowed: 1 to 2147483647).\n"},
        {{{"M", "0"}}, "Setting M = 0 is out of range (allowed: 1 to 2147483647).\n"},
        {{{"I", "-3"}}, "Setting I = -3 is out of range (allowed: 1 to 2147483647).\n"},
        {{{"I", "2147483648"}}, "Setting I = 2147483648 is out of range (allowed: 1 to 2147483647).\n"},
        {{{"MaxIter", "-1"}}, "Setting MaxIter = -1 is out of range (allowed: 0 to 2147483647).\n"},
        {{{"MaxIter", "4294967296"}},
         "Setting MaxIter = 4294967296 is out of range (allowed: 0 to 2147483647).\n"},
        {{{"Nout", "0"}, {"step", "0"}},
         "Nout = 0 and step = 0 give no output schedule: set Nout to 1 or more, or step to 1 or more.\n"},
        {{{"Nout", "-2"}, {"step", "-7"}},
         "Nout = -2 and step = -7 give no output schedule: set Nout to 1 or more, or step to 1 or more.\n"},
        {{{"MaxIter", "5"}, {"Nout", "10"}},
         "Nout = 10 exceeds MaxIter = 5, which leaves step = 0: set Nout to at most 5, "
         "or set Nout to 0 and step to 1 or more.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        TempDir d;
        d.write("run.par", parfile(c.changes));
        RunResult r = run_tarnix(d, {"run.par"});
        EXPECT_EQ(r.status, 255);
        // The refusal takes the place of the echo block, and the general warning about the file
        // does not follow it.
        EXPECT_EQ(r.out, banner() + c.line);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(d.list(), std::vector<std::string>{"run.par"});
    }
}

// Accepted settings: the echo block is printed, then the reader is reached
// and fails on the absent genotype file.
TEST(StartupE2E, EchoBlockShowsReconciledSchedule)
{
    // A positive Nout wins and step becomes MaxIter / Nout in whole numbers: 10000 / 10 replaces
    // the given 7 by 1000, and 1000 / 3 gives 333. With Nout at 0 or below, Nout is derived from
    // step instead: 1000 / 250 gives 4. For printP, -4294967295 cut to 32 bits is 1. A carriage
    // return after the seed is accepted, though letters after it are refused.
    struct {
        Keys changes;
        std::string echo;
    } cases[] = {
        {{{"MaxIter", "10000"}, {"Nout", "10"}, {"step", "7"}},
         echo("10000", "3", "50", "20", "10", "1000", "geno.ped", "NONE", "0")},
        {{{"Nout", "0"}, {"step", "250"}}, echo("1000", "3", "50", "20", "4", "250", "geno.ped", "NONE", "0")},
        {{{"Nout", "-5"}, {"step", "100"}}, echo("1000", "3", "50", "20", "10", "100", "geno.ped", "NONE", "0")},
        {{{"Nout", "3"}}, echo("1000", "3", "50", "20", "3", "333", "geno.ped", "NONE", "0")},
        // No iteration, or one: a step of 0 is never used.
        {{{"MaxIter", "0"}, {"Nout", "1"}}, echo("0", "3", "50", "20", "1", "0", "geno.ped", "NONE", "0")},
        {{{"MaxIter", "1"}, {"Nout", "4"}}, echo("1", "3", "50", "20", "4", "0", "geno.ped", "NONE", "0")},
        // Values as the reader stores them: quotes, trailing blanks, narrowing.
        {{{"GenotypeFile", "\"my geno.ped\" rest"}, {"IndividualFile", "NONE "}, {"printP", "-4294967295"}},
         echo("1000", "3", "50", "20", "10", "100", "my geno.ped", "NONE ", "1")},
        {{{"Seed", "42\r"}, {"K", "7x"}}, echo("1000", "7", "50", "20", "10", "100", "geno.ped", "NONE", "0")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.echo);
        TempDir d;
        d.write("run.par", parfile(c.changes));
        RunResult r = run_tarnix(d, {"run.par"});
        std::string head = banner() + c.echo;
        // Only the start of the output is compared, because the text after the echo block belongs
        // to the reader's failure.
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_NE(r.status, 0);
        // The run has to end through an ordinary error exit; a crash on the absent file would also
        // give a non-zero status.
        EXPECT_FALSE(r.signaled);
        EXPECT_EQ(d.list(), std::vector<std::string>{"run.par"});
    }
}

TEST(StartupE2E, SecondArgumentChangesNothing)
{
    TempDir d;
    // K = 0 makes the run stop at the screening of the settings, so the baseline is a short, fixed
    // refusal.
    d.write("run.par", parfile({{"K", "0"}}));
    RunResult one = run_tarnix(d, {"run.par"});
    // A number after the parameter file too: only a genotype file (.bed,
    // .ped) followed by K is ADMIXTURE's order.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"run.par", "more", "args"},
                                                 std::vector<std::string>{"run.par", "3"}}) {
        RunResult two = run_tarnix(d, args);
        EXPECT_EQ(one.status, two.status) << args[1];
        EXPECT_EQ(one.out, two.out) << args[1];
        EXPECT_EQ(one.err, two.err) << args[1];
    }
}

}  // namespace

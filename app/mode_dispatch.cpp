#include "mode_dispatch.h"

#include <cstring>

#include <sys/stat.h>

namespace tarnix {

namespace {
bool ends_with(const std::string &s, const char *tail)
{
    const size_t t = std::strlen(tail);
    return s.size() > t && s.compare(s.size() - t, t, tail) == 0;
}

bool whole_number(const char *s)
{
    if (*s == '\0') return false;
    for (; *s != '\0'; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

bool is_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names that say what the file holds, whether or not it exists: the
// reader then names a missing file, as for the flag form.
bool genotype_file_name(const std::string &s)
{
    for (const char *ext : {".bed", ".ped", ".geno", ".vcf", ".vcf.gz", ".vcf.bgz", ".bcf", ".beagle", ".beagle.gz"})
        if (ends_with(s, ext)) return true;
    return false;
}

// A prefix is only known by its files, so a parameter file called
// "run" (without run.bed beside it) stays the classic mode's.
bool plink1_prefix(const std::string &s) { return !s.empty() && s[0] != '-' && is_file(s + ".bed"); }
bool plink2_input(const std::string &s)
{
    return ends_with(s, ".pgen") || (!s.empty() && s[0] != '-' && is_file(s + ".pgen") && !is_file(s + ".bed"));
}
}  // namespace

int admixture_input_position(int argc, char **argv)
{
    for (int a = 1; a + 1 < argc; a++) {
        const std::string s = argv[a];
        if (whole_number(argv[a + 1]) && (genotype_file_name(s) || plink2_input(s) || plink1_prefix(s))) return a;
    }
    return 0;
}

void admixture_input_flag(const std::string &arg, std::string *flag, std::string *value)
{
    const struct {
        const char *ext, *flag;
        bool strip;  // the flag takes the prefix
    } kinds[] = {{".bed", "--bfile", true},  {".pgen", "--pfile", true},      {".ped", "--ped", true},         {".geno", "--eigenstrat", true},
                 {".vcf", "--vcf", false},   {".vcf.gz", "--vcf", false},     {".vcf.bgz", "--vcf", false},
                 {".bcf", "--vcf", false},   {".beagle", "--beagle", false},  {".beagle.gz", "--beagle", false}};
    for (const auto &k : kinds)
        if (ends_with(arg, k.ext)) {
            *flag = k.flag;
            *value = k.strip ? arg.substr(0, arg.size() - std::strlen(k.ext)) : arg;
            return;
        }
    *flag = plink2_input(arg) ? "--pfile" : "--bfile";
    *value = arg;
}

CommandForm command_form(int argc, char **argv)
{
    if (argc < 2) return CommandForm::classic;
    const int input = admixture_input_position(argc, argv);
    // The classic mode owns every call whose first argument is not a flag,
    // unless that argument is a genotype input followed by K.
    if (argv[1][0] != '-' && input != 1) return CommandForm::classic;
    return input == 0 ? CommandForm::flags : CommandForm::admixture;
}

}  // namespace tarnix

#include "population_labels.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace tarnix {

Status read_population_labels(const std::string &path, const std::vector<IndividualId> &individuals,
                              std::vector<std::string> *populations, const std::vector<IndividualId> &filtered_out)
{
    std::ifstream in(path);
    if (!in) return Status::error(StatusCode::io_error, path + ": cannot open");
    std::map<std::pair<std::string, std::string>, size_t> index;
    for (size_t i = 0; i < individuals.size(); i++) index[{individuals[i].fid, individuals[i].iid}] = i;
    std::set<std::pair<std::string, std::string>> removed;
    for (const IndividualId &id : filtered_out) removed.insert({id.fid, id.iid});
    std::vector<std::string> pops(individuals.size());
    std::vector<bool> seen(individuals.size(), false);
    std::string line;
    size_t lineno = 0;
    while (std::getline(in, line)) {
        lineno++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string w;
        while (fields >> w) f.push_back(w);
        if (f.empty() || f[0][0] == '#') continue;
        const std::string where = path + ", line " + std::to_string(lineno) + ": ";
        if (f.size() != 3)
            return Status::error(StatusCode::invalid_input,
                                 where + "expected 3 fields (FID IID POP), found " + std::to_string(f.size()));
        auto it = index.find({f[0], f[1]});
        if (it == index.end() && removed.count({f[0], f[1]}) > 0) continue;
        if (it == index.end())
            return Status::error(StatusCode::invalid_input,
                                 where + "individual " + f[0] + " " + f[1] + " is not in the genotype data");
        if (seen[it->second])
            return Status::error(StatusCode::invalid_input, where + "individual " + f[0] + " " + f[1] + " is listed twice");
        seen[it->second] = true;
        pops[it->second] = f[2];
    }
    if (in.bad()) return Status::error(StatusCode::io_error, path + ": read error");
    for (size_t i = 0; i < individuals.size(); i++)
        if (!seen[i])
            return Status::error(StatusCode::invalid_input, path + ": individual " + individuals[i].fid + " " +
                                                                individuals[i].iid + " of the genotype data has no line");
    *populations = std::move(pops);
    return Status();
}

std::vector<std::string> populations_from_fid(const std::vector<IndividualId> &individuals)
{
    std::vector<std::string> pops;
    pops.reserve(individuals.size());
    for (const auto &id : individuals) pops.push_back(id.fid);
    return pops;
}

}  // namespace tarnix

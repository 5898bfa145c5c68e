#pragma once

// What several runs (the variants of a tree, diff's sides) wrote on stderr, said once: each
// line that several runs met is printed once with how many met it, and under -v which.

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fenkconfig {

class RunLogs {
public:
    // labels name the runs in their order; one and many name a run and runs in the counts
    // ("variant", "variants").
    RunLogs(std::vector<std::string> labels, const char* one, const char* many);

    // Adds what run wrote, line by line; a line that a run writes twice counts twice.
    void add(size_t run, const std::string& text);
    // Adds what the set-up before the runs wrote: its lines come first and count for no run.
    void addSetUp(const std::string& text);

    // Prints every line once, in the order of the first run that met it: with one run as it
    // is (under -v after "fenkconfig: LABEL"); with several, a line that runs met followed by
    // "(in M of N variants)", "(in all N variants)" or "(in both sides)", and under -v by the
    // label of each run that met it, indented, unless all did.
    void print(int verbosity) const;

private:
    struct Met {
        std::string line;
        std::pair<size_t, size_t> first;  // where it came first: set-up 0, runs from 1; line
        std::vector<size_t> runs;         // the runs that met it
    };

    // Adds text's lines at order (as in Met::first), for run when counts.
    void addLines(size_t order, const std::string& text, bool counts, size_t run);
    std::string countSuffix(size_t met) const;

    std::vector<std::string> mLabels;
    const char* mOne;
    const char* mMany;
    std::vector<Met> mMet;
    // A line and how often it came before in the same text: a run's second copy of a line
    // meets another run's second copy.
    std::map<std::pair<std::string, size_t>, size_t> mIndex;
};

}  // namespace fenkconfig

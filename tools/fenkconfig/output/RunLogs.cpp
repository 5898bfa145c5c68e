/*
 * Merges the logs of several runs so that a line they share is printed once, with a note of how
 * many runs had it. add() and addSetUp() both feed addLines(), which keeps one record per distinct
 * line with its earliest position and its runs; print() sorts the records by that position.
 */
#include "output/RunLogs.h"

#include <algorithm>

#include "output/Counts.h"
#include "output/Diagnostics.h"

namespace fenkconfig {

RunLogs::RunLogs(std::vector<std::string> labels, const char* one, const char* many)
    : mLabels(std::move(labels)), mOne(one), mMany(many) {}

// Order 0 is left to the set-up text, so its lines sort before those of run 0.
void RunLogs::add(size_t run, const std::string& text) { addLines(run + 1, text, true, run); }

void RunLogs::addSetUp(const std::string& text) { addLines(0, text, false, 0); }

void RunLogs::addLines(size_t order, const std::string& text, bool counts, size_t run) {
    std::map<std::string, size_t> seen;  // how often each line came before in this text
    size_t at = 0;
    for (size_t line = 0; at < text.size(); ++line) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(at, end - at);
        at = end + 1;
        // The key includes the occurrence: a line twice in one text makes two records, (line, 0)
        // and (line, 1), and the second run's first copy joins the first. Thus a record gets a run
        // once, provided add() is called once per run.
        auto found = mIndex.emplace(std::make_pair(content, seen[content]++), mMet.size());
        if (found.second) mMet.push_back({content, {order, line}, {}});
        Met& met = mMet[found.first->second];
        // The smallest pair wins, so the printed order doesn't depend on the order in which runs
        // are added.
        met.first = std::min(met.first, std::make_pair(order, line));
        if (counts) met.runs.push_back(run);
    }
}

std::string RunLogs::countSuffix(size_t met) const {
    size_t all = mLabels.size();
    if (met < all) return "(in " + countText(met) + " of " + counted(all, mOne, mMany) + ")";
    return all == 2 ? std::string("(in both ") + mMany + ")" : "(in all " + counted(all, mOne, mMany) + ")";
}

void RunLogs::print(int verbosity) const {
    std::vector<const Met*> order;
    for (const Met& met : mMet) order.push_back(&met);
    std::sort(order.begin(), order.end(), [](const Met* a, const Met* b) { return a->first < b->first; });
    bool one = mLabels.size() == 1;
    if (one && verbosity > 0 && !mLabels[0].empty()) printDiagnostic(mLabels[0]);
    for (const Met* met : order) {
        // A record without runs came from the set-up alone, so a count would mean nothing.
        if (one || met->runs.empty()) {
            printStderrLine(met->line);
            continue;
        }
        printStderrLine(met->line + " " + countSuffix(met->runs.size()));
        std::vector<size_t> runs = met->runs;
        // The labels are listed only when some runs lack the line; otherwise the suffix already
        // says it all.
        if (verbosity == 0 || runs.size() == mLabels.size()) continue;
        std::sort(runs.begin(), runs.end());
        for (size_t run : runs) printStderrLine("    " + mLabels[run]);
    }
}

}  // namespace fenkconfig

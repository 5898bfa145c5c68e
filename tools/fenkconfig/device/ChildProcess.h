#pragma once

// Work done in processes of their own, each run in a child forked for it, up to a number of
// children at once, the answers handed on in the runs' order.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace fenkconfig {

// What a child gave back: its answer's bytes, or why there are none, and what it wrote on
// stderr.
struct ChildAnswer {
    bool done = false;
    std::string bytes;  // when done
    std::string error;  // one line, when not done
    std::string log;
};

// A run's work in its child: fills *answer, or returns false with *error, one line.
using ChildWork = std::function<bool(size_t run, std::string* answer, std::string* error)>;

// The most children that the runner starts at once, and so the largest -j.
constexpr int kMaxJobs = 256;

// Why a child that ended gave no answer that could be read.
constexpr char kNoAnswer[] = "the store's process ended without an answer";

// The largest answer, and the most that a child may write on stderr.
constexpr size_t kMaxAnswerBytes = 256 << 20;

// Returns how many CPUs this process may run on, at most kMaxJobs: the default number of jobs.
int defaultJobs();

// Takes a run's index and its child's answer.
using TakeAnswer = std::function<void(size_t run, ChildAnswer&& answer)>;

// Runs the work of each of runs in a child of its own, up to jobs at once (0: defaultJobs()),
// each registered as a live child and holding no descriptor of this process but stdin, stdout,
// stderr (its stderr goes to its answer's log) and those in keep. Hands each answer to take in
// the runs' order, as soon as it and those before it are in; an answer is not done when the
// child could not start, its work failed or threw, it sent too much, or it did not end normally.
void runChildren(size_t runs, const ChildWork& work, const std::vector<int>& keep, int jobs, const TakeAnswer& take);

}  // namespace fenkconfig

// What the store costs against the least its work needs, measured in the
// same run: every benchmark has a floor that does only the observable part
// of the same work (Floors.h), and the table at the end gives the ratios of
// their CPU times.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <FeatureConfigNames.h>
#include <FeatureConfigStore.h>
#include <hostplatform/LogCapture.h>
#include <iniparser.h>

#include "AllocCounter.h"
#include "DeviceModel.h"
#include "Floors.h"

using android::FeatureConfigStore;
using fenkbench::Device;
using fenkbench::Floors;

namespace {

// The numbers of base features to measure. --fenk_sizes replaces the list before setUp, and the
// maps below are keyed by its values.
std::vector<size_t> gSizes = {100, 1000, 3000};
// The load benchmarks keep references to these devices, so no entry may be replaced or erased
// between registerAll and the end of the run.
std::map<size_t, Device> gDevices;
// A device as one may ship it: 300 features of 8 attributes in the three layers.
constexpr size_t kRealisticFeatures = 300;
constexpr size_t kRealisticAttributes = 8;
// Filled in main before registerAll takes a reference to it.
Device gRealistic;
// One loaded store per size, shared by its query benchmarks and, under contention, by all their
// threads.
std::map<size_t, std::unique_ptr<FeatureConfigStore>> gStores;
std::map<size_t, std::unique_ptr<Floors>> gFloors;

// --- load ---

void loadStore(benchmark::State& state, const Device& device) {
    // Booting the device happens before the loop and so is not timed.
    fenkbench::selectDevice(device);
    size_t sinceReset = 0;
    for (auto _ : state) {
        auto store = std::make_unique<FeatureConfigStore>();
        benchmark::DoNotOptimize(store.get());
        // Destroying the store is part of the timed work, just as readLayers frees its
        // dictionaries inside the floor's loop.
        store.reset();
        // Every load is recorded by the property store; start afresh now and then so that
        // the record does not grow through the run.
        if (++sinceReset == 256) {
            // The clock stops here because booting the device is not part of a load.
            state.PauseTiming();
            fenkbench::selectDevice(device);
            sinceReset = 0;
            state.ResumeTiming();
        }
    }
}

void loadFloor(benchmark::State& state, const Device& device) {
    fenkbench::selectDevice(device);
    for (auto _ : state) benchmark::DoNotOptimize(fenkbench::readLayers(device));
}

// --- support and attribute queries ---

void supportQuery(benchmark::State& state, size_t n, const std::string& name) {
    // Looked up once, outside the loop, so the map search is not timed. In the contention runs
    // every thread gets the same store here.
    FeatureConfigStore& store = *gStores.at(n);
    for (auto _ : state) benchmark::DoNotOptimize(store.hasFenkFeature(name));
}

void supportFloor(benchmark::State& state, size_t n, const std::string& name) {
    Floors& floors = *gFloors.at(n);
    for (auto _ : state) benchmark::DoNotOptimize(floors.hasFeature(name));
}

void attributeQuery(benchmark::State& state, size_t n) {
    FeatureConfigStore& store = *gStores.at(n);
    const Device& device = gDevices.at(n);
    for (auto _ : state) {
        // The feature and attribute exist, so this times a successful lookup and the copy of its
        // value; "0" is not returned.
        std::string value = store.getFenkFeatureAttribute(device.baseOnly, device.attribute, "0");
        benchmark::DoNotOptimize(value.data());
    }
}

void attributeFloor(benchmark::State& state, size_t n) {
    Floors& floors = *gFloors.at(n);
    const Device& device = gDevices.at(n);
    for (auto _ : state) {
        std::string value = floors.attribute(device.baseOnly, device.attribute, "0");
        benchmark::DoNotOptimize(value.data());
    }
}

// --- listing ---

void listing(benchmark::State& state, size_t n) {
    FeatureConfigStore& store = *gStores.at(n);
    for (auto _ : state) {
        // setUp has already asked each store for one listing, so this times a later one, which no
        // longer has to record the disabled features.
        std::string text = store.getAllFenkFeature();
        benchmark::DoNotOptimize(text.data());
    }
}

void listingFloor(benchmark::State& state, size_t n) {
    Floors& floors = *gFloors.at(n);
    for (auto _ : state) {
        std::string text = floors.listing();
        benchmark::DoNotOptimize(text.data());
    }
}

// --- setup and sanity ---

void check(bool ok, const std::string& what) {
    if (ok) return;
    fprintf(stderr, "fenk_bench: %s\n", what.c_str());
    // The checks run from setUp, before any benchmark, so a mismatch ends the program without
    // giving any times.
    exit(1);
}

// Returns what call answers, with the lines it logs into *lines.
std::string answerAndLines(const std::function<std::string()>& call, std::vector<std::string>* lines) {
    // Has to exist before the call so that it sees the call's lines, and its lines are copied out
    // before it is destroyed on return.
    android::host::LogCapture capture;
    std::string answer = call();
    *lines = capture.lines();
    return answer;
}

// Checks that the store and its floor give the same answer with the same log lines.
void checkSame(const std::function<std::string()>& store, const std::function<std::string()>& floor,
               const std::string& what) {
    // The two calls are captured separately, so the lines of one cannot hide a difference in the
    // other. Lines are compared in order as well as in content.
    std::vector<std::string> storeLines, floorLines;
    std::string storeAnswer = answerAndLines(store, &storeLines);
    std::string floorAnswer = answerAndLines(floor, &floorLines);
    check(storeAnswer == floorAnswer, what + ": the floor answers otherwise");
    check(storeLines == floorLines, what + ": the floor logs otherwise");
}

// Builds one store and its floors per size and checks that they give the same answers and
// log the same lines, so each ratio compares the same work.
void setUp() {
    for (size_t n : gSizes) {
        Device device = fenkbench::makeDevice(n);
        // The store finds its files through the booted device's properties, so this has to come
        // before its construction.
        fenkbench::selectDevice(device);
        auto store = std::make_unique<FeatureConfigStore>();
        // Builds its tables from the device's maps and copies what it needs, so the device can be
        // moved into gDevices afterwards.
        auto floors = std::make_unique<Floors>(device);
        // Shows that the properties really led to the xgm file; without that layer the store would
        // do less work than its floor.
        check(store->layer(FeatureConfigStore::Layer::kXgm).loaded(), "xgm layer not loaded");
        // readLayers returns the total length of the values, so 0 means that no file was found or
        // none held a value.
        check(fenkbench::readLayers(device) > 0, "the load's floor read nothing");
        check(store->hasFenkFeature(device.baseOnly), "base-only feature not supported");
        check(store->hasFenkFeature(device.xgmHit), "xgm feature not supported");
        check(!store->hasFenkFeature(device.miss), "missing feature supported");
        for (const std::string& name : {device.baseOnly, device.xgmHit, device.miss}) {
            checkSame([&] { return std::to_string(store->hasFenkFeature(name)); },
                      [&] { return std::to_string(floors->hasFeature(name)); }, "support of " + name);
        }
        // Compares with the generated data rather than the floor, so an error that store and floor
        // have in common still shows.
        check(store->getFenkFeatureAttribute(device.baseOnly, device.attribute, "?") ==
                      device.base.at(device.baseOnly).at(android::attributeKey(device.baseOnly, device.attribute)),
              "attribute query gave another value");
        for (const std::string& name : {device.baseOnly, device.xgmHit, device.miss}) {
            checkSame([&] { return store->getFenkFeatureAttribute(name, device.attribute, "?"); },
                      [&] { return floors->attribute(name, device.attribute, "?"); },
                      "attribute of " + name);
        }
        store->getAllFenkFeature();  // the first listing records the disabled features
        checkSame([&] { return store->getAllFenkFeature(); }, [&] { return floors->listing(); },
                  "listing");

        // Kept only after every check for this size has passed.
        gFloors[n] = std::move(floors);
        gStores[n] = std::move(store);
        gDevices[n] = std::move(device);
    }
}

// Registers each benchmark and its floor under paired names, such as load/100 and load_floor/100.
// makeTable finds the pairs by these exact names, so both functions have to change together.
void registerAll() {
    for (size_t n : gSizes) {
        const Device& d = gDevices.at(n);
        std::string s = std::to_string(n);
        auto unit = benchmark::kMicrosecond;
        // Seconds of measuring per run. A load of 3000 or more features is slow, so it gets more
        // time to average over enough iterations.
        double loadTime = n >= 3000 ? 2.0 : 0.5;
        // Passed by std::cref because registration copies its arguments, and a Device cannot be
        // copied: it owns its host through a unique_ptr.
        benchmark::RegisterBenchmark(("load/" + s).c_str(), loadStore, std::cref(d))
                ->Unit(benchmark::kMillisecond)->MinTime(loadTime);
        benchmark::RegisterBenchmark(("load_floor/" + s).c_str(), loadFloor, std::cref(d))
                ->Unit(benchmark::kMillisecond)->MinTime(loadTime);
        const std::pair<const char*, std::string> cases[] = {
                {"base_only", d.baseOnly}, {"xgm_hit", d.xgmHit}, {"miss", d.miss}};
        // n and name are copied into the registration, so they may go out of scope before the run;
        // d may not.
        for (const auto& [label, name] : cases) {
            benchmark::RegisterBenchmark(("support_" + std::string(label) + "/" + s).c_str(),
                                         supportQuery, n, name);
            benchmark::RegisterBenchmark(("support_" + std::string(label) + "_floor/" + s).c_str(),
                                         supportFloor, n, name);
        }
        benchmark::RegisterBenchmark(("attribute/" + s).c_str(), attributeQuery, n);
        benchmark::RegisterBenchmark(("attribute_floor/" + s).c_str(), attributeFloor, n);
        benchmark::RegisterBenchmark(("listing/" + s).c_str(), listing, n)->Unit(unit);
        benchmark::RegisterBenchmark(("listing_floor/" + s).c_str(), listingFloor, n)->Unit(unit);
    }
    // What the first getInstance of each process does on a realistic device: the whole load.
    benchmark::RegisterBenchmark("realistic_load", loadStore, std::cref(gRealistic))
            ->Unit(benchmark::kMillisecond);
    // Contention runs at one size only: 1000 if it is among the sizes, else the last one given.
    // Sizes 100,300 give 300.
    size_t n = std::find(gSizes.begin(), gSizes.end(), 1000) != gSizes.end() ? 1000 : gSizes.back();
    const Device& d = gDevices.at(n);
    std::string s = std::to_string(n);
    // Threads wait on one another here, so the time that counts is the wall time.
    benchmark::RegisterBenchmark(("contention/" + s).c_str(), supportQuery, n, d.baseOnly)
            ->ThreadRange(1, 8)->UseRealTime();
    benchmark::RegisterBenchmark(("contention_floor/" + s).c_str(), supportFloor, n, d.baseOnly)
            ->ThreadRange(1, 8)->UseRealTime();
}

// --- memory ---

struct Memory {
    // Base features, the size asked of makeDevice.
    size_t n;
    long long storeNew;     // held through operator new by a loaded store
    long long storeMalloc;  // held through malloc, iniparser's dictionaries included
    long long dictionaries; // iniparser's dictionaries of the three files alone
    // Size of the three files together.
    size_t fileBytes;
    // Distinct features of all layers, which the per-feature figure divides by.
    size_t features;
};

// Returns the heap that a store loaded from the device holds.
Memory measureMemory(const Device& d, size_t n) {
    // Measures by difference: the heap is read just before and just after the store is built, so
    // other stores that are still alive cancel out.
    fenkbench::selectDevice(d);
    std::make_unique<FeatureConfigStore>().reset();  // so one-time set-up is not counted
    // Boots once more so that what the property store recorded during the warm-up load is gone
    // before the first reading.
    fenkbench::selectDevice(d);
    fenkbench::countAllocations(true);
    long long new0 = fenkbench::liveNewBytes();
    long long malloc0 = fenkbench::mallocInUse();
    // Nothing else may allocate between the two pairs of readings, or it would be charged to the
    // store.
    auto store = std::make_unique<FeatureConfigStore>();
    long long new1 = fenkbench::liveNewBytes();
    long long malloc1 = fenkbench::mallocInUse();
    // Freed while counting is still on, so that release subtracts the store's blocks again.
    store.reset();
    fenkbench::countAllocations(false);

    // Loads the same three files with iniparser alone, which gives the dictionaries' share of the
    // store's heap. All three are held at once when the second reading is taken.
    long long before = fenkbench::mallocInUse();
    dictionary* dicts[3] = {iniparser_load(d.baseDevicePath.c_str()),
                            iniparser_load(d.overlayDevicePath.c_str()),
                            iniparser_load(d.xgmDevicePath.c_str())};
    long long after = fenkbench::mallocInUse();
    for (dictionary* dict : dicts) iniparser_freedict(dict);
    // The order has to follow Memory's fields; three of them in a row have the same type, so the
    // compiler would not notice a swap.
    return {n, new1 - new0, malloc1 - malloc0, after - before, d.fileBytes, d.distinctFeatures};
}

std::vector<Memory> measureMemory() {
    std::vector<Memory> out;
    for (size_t n : gSizes) out.push_back(measureMemory(gDevices.at(n), n));
    return out;
}

// --- the table ---

class Collector : public benchmark::ConsoleReporter {
public:
    // Called by the library as results come in. It notes one time per benchmark and thread count
    // for makeTable, then lets the console reporter print as usual.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // Keeps a single figure per benchmark. With five repetitions the individual runs, the
            // mean and the deviation are all skipped and only the median stays; without
            // repetitions the one run itself is taken.
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) continue;
            // CPU time, which other processes on the machine do not add to; wall time where
            // threads wait for one another.
            const std::string& name = run.run_name.function_name;
            // function_name is the name given at registration, without suffixes such as the
            // minimum time or thread count, so makeTable can look it up unchanged.
            double time = name.rfind("contention", 0) == 0 ? run.GetAdjustedRealTime()
                                                           : run.GetAdjustedCPUTime();
            // Converts to nanoseconds. The multiplier is the number of units in a second, so 2.5
            // ms becomes 2.5 * 1e9 / 1e3 = 2500000. Threads are part of the key because the
            // contention runs share one name.
            times[{name, static_cast<int>(run.threads)}] =
                    time * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Nanoseconds by benchmark name and thread count.
    std::map<std::pair<std::string, int>, double> times;
};

// Takes nanoseconds and picks the unit before rounding: 1500 gives "1.50 us", while 999.96 still
// counts as nanoseconds and gives "1000.0 ns".
std::string formatTime(double ns) {
    char buffer[32];
    if (ns >= 1e6) {
        snprintf(buffer, sizeof(buffer), "%.2f ms", ns / 1e6);
    } else if (ns >= 1e3) {
        snprintf(buffer, sizeof(buffer), "%.2f us", ns / 1e3);
    } else {
        snprintf(buffer, sizeof(buffer), "%.1f ns", ns);
    }
    return buffer;
}

// The heap a loaded store may hold, per byte of its files.
constexpr double kHeapPerFileByte = 9;
// The most that a load and a query may cost, as times their floor's.
constexpr double kLoadLimit = 1.1;
// Holds for support, attribute, listing and contention rows alike.
constexpr double kQueryLimit = 1.3;

// One table line with its cells already formatted.
struct Row {
    std::string what, time, floor, ratio, target, met;
};

// Pairs each measured time with its floor and writes two Markdown tables, one for times and one
// for memory.
std::string makeTable(const std::map<std::pair<std::string, int>, double>& t,
                      const std::vector<Memory>& memory) {
    std::vector<Row> rows;
    // Returns -1 for a benchmark that did not run, which no measured time can be.
    auto get = [&](const std::string& name, int threads = 1) -> double {
        auto it = t.find({name, threads});
        return it == t.end() ? -1 : it->second;
    };
    auto add = [&](const std::string& what, double time, double floor, double limit) {
        // A row needs both sides, so a run narrowed by a benchmark filter gives a shorter table
        // instead of false ratios.
        if (time < 0 || floor < 0) return;
        double ratio = time / floor;
        char r[32], l[32];
        snprintf(r, sizeof(r), "%.2f", ratio);
        snprintf(l, sizeof(l), "<= %.2f", limit);
        // Compares the unrounded ratio: 1.304 against a limit of 1.3 prints as 1.30 beside "<=
        // 1.30" and is still marked NO.
        bool ok = ratio <= limit;
        rows.push_back({what, formatTime(time), formatTime(floor), r, l, ok ? "yes" : "NO"});
    };
    for (size_t n : gSizes) {
        std::string s = std::to_string(n);
        add("load " + s, get("load/" + s), get("load_floor/" + s), kLoadLimit);
    }
    for (const char* label : {"base_only", "xgm_hit", "miss"}) {
        for (size_t n : gSizes) {
            std::string s = std::to_string(n);
            std::string name = std::string("support_") + label;
            add(std::string("support ") + label + " " + s, get(name + "/" + s),
                get(name + "_floor/" + s), kQueryLimit);
        }
    }
    for (const char* name : {"attribute", "listing"}) {
        for (size_t n : gSizes) {
            std::string s = std::to_string(n);
            add(std::string(name) + " " + s, get(std::string(name) + "/" + s),
                get(std::string(name) + "_floor/" + s), kQueryLimit);
        }
    }
    // Goes through what was measured instead of a fixed list, so each thread count that ran gets a
    // row. The prefix includes the slash, which keeps the contention_floor entries from being
    // taken for cases of their own.
    for (const auto& [key, value] : t) {
        const std::string& name = key.first;
        if (name.rfind("contention/", 0) != 0) continue;
        std::string n = name.substr(strlen("contention/"));
        // The floor is taken at the same thread count, so waiting for the lock weighs on both
        // sides.
        add("contention " + n + ", " + std::to_string(key.second) + " threads", value,
            get("contention_floor/" + n, key.second), kQueryLimit);
    }

    std::ostringstream out;
    out << "| case | time | floor | ratio | target | met |\n|---|---|---|---|---|---|\n";
    for (const Row& r : rows) {
        out << "| " << r.what << " | " << r.time << " | " << r.floor << " | " << r.ratio << " | "
            << r.target << " | " << r.met << " |\n";
    }
    out << "\n| memory | store heap | of it, iniparser dictionaries | per feature | heap / file size "
           "| target | met |\n"
        << "|---|---|---|---|---|---|---|\n";
    for (const Memory& m : memory) {
        char line[256];
        // The two figures are alternatives and must not be added: operator new takes its memory
        // from malloc, so the malloc figure already includes it.
        long long total = m.storeMalloc >= 0 ? m.storeMalloc : m.storeNew;
        double ratio = double(total) / double(m.fileBytes);
        // Sizes are printed in KiB, but the per-feature figure is in bytes and divides by the
        // features of all layers, not by the base features in m.n.
        snprintf(line, sizeof(line),
                 "| %zu features (%zu in all layers), files %.1f KiB | %.1f KiB (%.1f KiB via new) "
                 "| %.1f KiB | %.0f B | %.2f | <= %.0f | %s |\n",
                 m.n, m.features, m.fileBytes / 1024.0, total / 1024.0, m.storeNew / 1024.0,
                 m.dictionaries / 1024.0, double(total) / double(m.features), ratio,
                 kHeapPerFileByte, ratio <= kHeapPerFileByte ? "yes" : "NO");
        out << line;
    }
    return out.str();
}

std::string realisticTable(const std::map<std::pair<std::string, int>, double>& t,
                           const Memory& m) {
    // realistic_load has no floor, so its time stands alone, and a dash replaces it when a filter
    // left the benchmark out.
    auto time = t.find({"realistic_load", 1});
    char line[320];
    snprintf(line, sizeof(line),
             "\n| realistic device | first getInstance (the load) | heap each process holds | "
             "heap / file size |\n|---|---|---|---|\n"
             "| %zu features of %zu attributes (%zu in all layers), files %.1f KiB | %s | %.1f KiB "
             "| %.2f |\n",
             m.n, kRealisticAttributes, m.features, m.fileBytes / 1024.0,
             time == t.end() ? "-" : formatTime(time->second).c_str(), m.storeMalloc / 1024.0,
             double(m.storeMalloc) / double(m.fileBytes));
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tablePath;
    // Collects what is left for the benchmark library, starting with the program name, which it
    // expects first.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // The two flags of this program are taken out here, because ReportUnrecognizedArguments
        // would reject them.
        if (arg.rfind("--fenk_table=", 0) == 0) {
            tablePath = arg.substr(strlen("--fenk_table="));
        } else if (arg.rfind("--fenk_sizes=", 0) == 0) {
            // The given list replaces the default sizes: --fenk_sizes=100,500 measures just these
            // two.
            gSizes.clear();
            std::stringstream list(arg.substr(strlen("--fenk_sizes=")));
            std::string item;
            while (std::getline(list, item, ',')) gSizes.push_back(std::stoul(item));
        } else {
            args.push_back(argv[i]);
        }
    }
    // Initialize removes the flags it knows and lowers count, so whatever remains beyond the
    // program name is unknown and ends the program with 1.
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    // Has to come first: measureMemory and registerAll look up the devices that it stores.
    setUp();
    gRealistic = fenkbench::makeDevice(kRealisticFeatures, kRealisticAttributes);
    // Taken before the benchmarks run, so their allocations have no part in it.
    std::vector<Memory> memory = measureMemory();
    Memory realistic = measureMemory(gRealistic, kRealisticFeatures);
    registerAll();

    // Stands in for the default console reporter, so results are still printed while they are
    // collected.
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::string table = makeTable(collector.times, memory) +
                        realisticTable(collector.times, realistic);
    std::cout << "\n" << table << std::flush;
    if (!tablePath.empty()) std::ofstream(tablePath) << table;

    // Lets the stores go before the devices, and both while main still runs, rather than leave
    // them to static destruction, whose order across source files is not fixed.
    gStores.clear();
    gDevices.clear();
    gRealistic = Device();
    benchmark::Shutdown();
    return 0;
}

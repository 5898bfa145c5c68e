// The library's own work for every variant of a tree, in-process: the floor that fenkconfig's
// matrix is measured against. For each variant it sets the tree's properties with the
// variant's, builds a store (the load of its three files) and asks what matrix asks of every
// feature a loaded layer holds; JOBS processes, forked once, share the variants. Prints how many
// cells are supported, so that the work can be checked against matrix's.
// Usage: fenk_variants_floor ROOT JOBS < VARIANTS, one variant a line: NAME=VALUE separated by
// spaces, as matrix names them.

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <FeatureConfigStore.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/PropertyFiles.h>

namespace {

using android::FeatureConfigStore;

using Properties = std::vector<std::pair<std::string, std::string>>;

// Returns the variant's properties from its line.
Properties parseVariant(const std::string& line) {
    Properties out;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        size_t eq = word.find('=');
        if (eq != std::string::npos) out.emplace_back(word.substr(0, eq), word.substr(eq + 1));
    }
    return out;
}

// Returns how many features the variant's store supports, of those its loaded layers hold.
size_t evaluate(const Properties& tree, const Properties& variant) {
    // ro. properties are set once: the variant's values replace the tree's before any is set.
    std::map<std::string, std::string> values(tree.begin(), tree.end());
    for (const auto& [name, value] : variant) values[name] = value;
    android::host::clearProperties();
    for (const auto& [name, value] : values) android::host::setProperty(name, value);
    FeatureConfigStore store;
    std::set<std::string> features;
    for (FeatureConfigStore::Layer which :
         {FeatureConfigStore::Layer::kXgm, FeatureConfigStore::Layer::kOverlay, FeatureConfigStore::Layer::kBase}) {
        FeatureConfigStore::LayerView layer = store.layer(which);
        if (!layer.loaded()) continue;
        for (size_t i = 0; i < layer.map.size(); ++i) features.insert(layer.map.keyAt(i).c_str());
    }
    size_t supported = 0;
    for (const std::string& feature : features) {
        FeatureConfigStore::Decision decision = store.decideSupport(feature);
        bool has = store.hasFenkFeature(feature);
        if (decision.held && has) ++supported;
    }
    return supported;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: fenk_variants_floor ROOT JOBS < VARIANTS\n");
        return 2;
    }
    int jobs = std::max(1, atoi(argv[2]));
    android::host::setDeviceRoot(argv[1]);
    android::host::PropertyFiles files;
    std::string error;
    if (!files.readTreeFiles(&error)) {
        fprintf(stderr, "fenk_variants_floor: %s\n", error.c_str());
        return 2;
    }
    Properties tree;
    for (const android::host::Property& p : files.properties()) tree.emplace_back(p.name, p.value);
    std::vector<Properties> variants;
    for (std::string line; std::getline(std::cin, line);) variants.push_back(parseVariant(line));

    // The next variant to take and the supported cells, shared by the processes.
    struct Shared {
        std::atomic<size_t> next;
        std::atomic<size_t> supported;
    };
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return 2;
    Shared* shared = new (memory) Shared{{0}, {0}};
    for (int j = 0; j < jobs; ++j) {
        if (fork() != 0) continue;
        for (size_t v; (v = shared->next.fetch_add(1)) < variants.size();) {
            shared->supported.fetch_add(evaluate(tree, variants[v]));
        }
        _exit(0);
    }
    int status;
    while (wait(&status) > 0) {
    }
    printf("%zu\n", shared->supported.load());
    return 0;
}

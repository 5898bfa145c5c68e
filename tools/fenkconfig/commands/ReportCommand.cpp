// report: every variant of the tree on one self-contained page, with where each answer comes
// from, check's findings and, with the --to- options, the cells that side B answers
// otherwise. The page builds its cells in the browser from compact data: per feature, the
// distinct answers ("profiles") once, and per variant the index of its answer.

#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

#include "commands/Command.h"
#include "commands/Contradictions.h"
#include "commands/Explanation.h"
#include "commands/OtherSide.h"
#include "commands/VariantRuns.h"
#include "device/ChildProcess.h"
#include "device/Variants.h"
#include "output/Diagnostics.h"
#include "commands/Layers.h"
#include "output/OutputFile.h"
#include "output/ReportPage.h"
#include "output/Text.h"
#include "ToolVersion.h"

namespace fenkconfig {

namespace {

using android::FeatureConfigStore;

constexpr int kNoLayer = -1;

// What one variant's store says of one feature.
struct ReportCell {
    enum State { kNotHeld = 0, kHeld = 1, kSupported = 2 };
    int state = kNotHeld;
    int layer = kNoLayer;  // the deciding layer, an index of kLayers
    struct Attribute {
        std::string name;
        std::string value;
        int layer;  // kNoLayer when the query gives the caller's default
    };
    std::vector<Attribute> attributes;
};

// What one variant's store says: its layers' files and, by feature, what it says of each.
struct ReportColumn {
    std::string paths[3];      // each layer's device path, in kLayers order
    std::string treeFiles[3];  // the file in the tree or image that each came from
    std::map<std::string, ReportCell> cells;
    Contradictions findings;

    // Layers go over the pipe one up, so that kNoLayer is a count too.
    void encode(ResultWriter* out) const {
        for (int i = 0; i < 3; ++i) {
            out->put(paths[i]);
            out->put(treeFiles[i]);
        }
        out->putCount(cells.size());
        for (const auto& [feature, cell] : cells) {
            out->put(feature);
            out->putCount(static_cast<size_t>(cell.state));
            out->putCount(static_cast<size_t>(cell.layer + 1));
            out->putCount(cell.attributes.size());
            for (const ReportCell::Attribute& a : cell.attributes) {
                out->put(a.name);
                out->put(a.value);
                out->putCount(static_cast<size_t>(a.layer + 1));
            }
        }
        findings.encode(out);
    }

    bool decode(ResultReader* in) {
        for (int i = 0; i < 3; ++i) {
            if (!in->get(&paths[i]) || !in->get(&treeFiles[i])) return false;
        }
        size_t count;
        if (!in->getCount(&count)) return false;
        for (size_t i = 0; i < count; ++i) {
            std::string feature;
            size_t state, layer, attributes;
            if (!in->get(&feature) || !in->getCount(&state) || !getLayer(in, &layer) ||
                !in->getCount(&attributes) || state > ReportCell::kSupported) {
                return false;
            }
            ReportCell& cell = cells[feature];
            cell.state = static_cast<int>(state);
            cell.layer = static_cast<int>(layer) - 1;
            for (size_t k = 0; k < attributes; ++k) {
                ReportCell::Attribute a;
                if (!in->get(&a.name) || !in->get(&a.value) || !getLayer(in, &layer)) return false;
                a.layer = static_cast<int>(layer) - 1;
                cell.attributes.push_back(std::move(a));
            }
        }
        return findings.decode(in);
    }

private:
    static bool getLayer(ResultReader* in, size_t* layer) { return in->getCount(layer) && *layer <= 3; }
};

int layerIndex(const char* name) {
    for (int i = 0; i < 3; ++i) {
        if (name != nullptr && std::string(kLayers[i].name) == name) return i;
    }
    return kNoLayer;
}

ReportCell cellOf(const Explanation& e) {
    ReportCell cell;
    cell.layer = layerIndex(e.decidedBy);
    cell.state = e.decidedBy == nullptr ? ReportCell::kNotHeld
                 : e.supported          ? ReportCell::kSupported
                                        : ReportCell::kHeld;
    for (const AttributeOrigin& origin : e.attributes) {
        cell.attributes.push_back({origin.name, origin.value, layerIndex(origin.layer)});
    }
    return cell;
}

// The child's work.
void evaluate(FeatureConfigStore& store, ReportColumn* column) {
    for (int i = 0; i < 3; ++i) {
        FeatureConfigStore::LayerView view = store.layer(kLayers[i].which);
        column->paths[i] = view.path.c_str();
        column->treeFiles[i] = treeFileOf(view);
    }
    for (const std::string& feature : featureNames(store)) {
        column->cells[feature] = cellOf(explainOne(store, feature));
    }
    column->findings.found = findContradictions(store);
}

const ReportCell& cellFor(const ReportColumn& column, const std::string& feature) {
    static const ReportCell kNotHeld;
    auto it = column.cells.find(feature);
    return it != column.cells.end() ? it->second : kNotHeld;
}

// Returns the answers a caller gets for a cell: support and the attributes' values.
std::vector<std::string> answers(const ReportCell& cell) {
    std::vector<std::string> out = {std::to_string(cell.state)};
    for (const ReportCell::Attribute& a : cell.attributes) {
        if (a.layer != kNoLayer) out.insert(out.end(), {a.name, a.value});
    }
    return out;
}

Json sideJson(const std::optional<std::string>& root, const std::vector<std::string>& images,
              const std::vector<std::string>& propFiles, const std::vector<std::string>& props) {
    Json out = {{"images", images}, {"propFiles", propFiles}, {"props", props}};
    if (root && !root->empty()) out["root"] = *root;
    return out;
}

// The page's data, built one variant at a time so that a build's columns need not all be
// held at once. Strings that repeat (values, paths, attribute names) are kept once.
class PageData {
public:
    PageData(const Options& options, const std::vector<Variant>& variants, bool compared)
        : mOptions(options), mVariants(variants), mCompared(compared) {}

    // Adds variant v's column, and side B's when compared; side B's findings are not shown.
    void add(size_t v, const ReportColumn& a, const ReportColumn* b) {
        std::set<std::string> features;
        for (const auto& cell : a.cells) features.insert(cell.first);
        if (b != nullptr) {
            for (const auto& cell : b->cells) features.insert(cell.first);
        }
        for (const std::string& feature : features) {
            Row& row = rowOf(feature);
            const ReportCell& cell = cellFor(a, feature);
            row.a[v] = profile(&row, a, cell);
            if (b == nullptr) continue;
            const ReportCell& other = cellFor(*b, feature);
            row.b[v] = profile(&row, *b, other);
            if (answers(cell) != answers(other)) row.differ.push_back(v);
        }
        mFindings.add(v, a.findings.found);
    }

    Json json() {
        Json out = {{"tool", std::string("fenkconfig ") + kToolVersion},
                    {"build", sideJson(mOptions.root, mOptions.images, mOptions.propFiles,
                                       mOptions.props)},
                    {"sideB", mCompared ? sideJson(mOptions.to.root, mOptions.to.images,
                                                   mOptions.to.propFiles, mOptions.to.props)
                                        : Json(nullptr)},
                    {"layers", Json::array()},
                    {"dimensions", Json::array()},
                    {"variants", Json::array()},
                    {"attributes", Json::array()},
                    {"features", Json::array()},
                    {"findings", Json::array()}};
        for (const NamedLayer& layer : kLayers) out["layers"].push_back(layer.name);
        // Every variant has the same properties, in the same order.
        if (!mVariants.empty()) {
            for (const auto& property : mVariants.front().properties) {
                out["dimensions"].push_back(property.first);
            }
        }
        for (const Variant& variant : mVariants) {
            Json values = Json::array();
            for (const auto& property : variant.properties) values.push_back(property.second);
            out["variants"].push_back(std::move(values));
        }
        std::map<std::string, int> rowIndex;
        for (auto& [feature, row] : mRows) {
            rowIndex[feature] = static_cast<int>(rowIndex.size());
            // A variant whose store holds the feature on neither side has the not-held answer.
            int notHeld = -1;
            for (std::vector<int>* ids : {&row.a, &row.b}) {
                for (int& id : *ids) {
                    if (id >= 0) continue;
                    if (notHeld < 0) notHeld = profile(&row, ReportColumn(), ReportCell());
                    id = notHeld;
                }
            }
            Json entry = {{"name", feature}, {"a", row.a}};
            if (mCompared) {
                entry["b"] = row.b;
                entry["differ"] = row.differ;
            }
            entry["profiles"] = std::move(row.profiles);
            out["features"].push_back(std::move(entry));
        }
        // By cause, as check gives them: its row, its text, the lines that gave it, the variants
        // it was found in, where that is and whether that needs the variants listed.
        FoundInVariants foundIn(mVariants);
        for (const FindingGroup& group : mFindings.groups()) {
            const Contradiction& c = group.finding;
            auto row = rowIndex.find(c.feature);
            Json places = Json::array();
            for (const FindingPlace& place : group.places) places.push_back(placeText(place));
            FoundIn found = foundIn(group.variants);
            out["findings"].push_back({row != rowIndex.end() ? row->second : -1, c.text, std::move(places),
                                       group.variants, found.text, found.listed});
        }
        out["attributes"] = mAttributes;
        out["strings"] = mStrings;
        return out;
    }

private:
    struct Row {
        std::vector<int> a, b;  // per variant, the index of its profile; -1 until known
        std::vector<size_t> differ;
        std::map<std::string, int> ids;  // profile key, index
        Json profiles = Json::array();
    };

    Row& rowOf(const std::string& feature) {
        auto it = mRows.find(feature);
        if (it != mRows.end()) return it->second;
        Row& row = mRows[feature];
        row.a.assign(mVariants.size(), -1);
        if (mCompared) row.b.assign(mVariants.size(), -1);
        return row;
    }

    int text(const std::string& s) {
        auto it = mStringIds.emplace(s, static_cast<int>(mStrings.size()));
        if (it.second) mStrings.push_back(s);
        return it.first->second;
    }

    // Returns the index of the cell's profile among the row's, adding it when new: its
    // state, deciding layer, that layer's path and file, and its attributes.
    int profile(Row* row, const ReportColumn& column, const ReportCell& cell) {
        bool decided = cell.layer != kNoLayer;
        int path = decided ? text(column.paths[cell.layer]) : -1;
        int file = decided ? text(column.treeFiles[cell.layer]) : -1;
        std::string key = std::to_string(cell.state) + "," + std::to_string(cell.layer) + "," +
                          std::to_string(path) + "," + std::to_string(file);
        Json attributes = Json::array();
        for (const ReportCell::Attribute& a : cell.attributes) {
            mAttributes.insert(a.name);
            int name = text(a.name), value = text(a.value);
            key += ";" + std::to_string(name) + "," + std::to_string(value) + "," +
                   std::to_string(a.layer);
            attributes.push_back({name, value, a.layer});
        }
        auto it = row->ids.emplace(key, static_cast<int>(row->profiles.size()));
        if (it.second) {
            row->profiles.push_back({cell.state, cell.layer, path, file, std::move(attributes)});
        }
        return it.first->second;
    }

    const Options& mOptions;
    const std::vector<Variant>& mVariants;
    bool mCompared;
    std::map<std::string, Row> mRows;
    FindingGroups mFindings;
    std::set<std::string> mAttributes;
    std::map<std::string, int> mStringIds;
    std::vector<std::string> mStrings;
};

// Returns the variants of side A's tree and, when compared, of side B's, joined; fills
// *setUpLogs with what finding them wrote on stderr.
bool allVariants(const Options& options, bool compared, std::vector<Variant>* out,
                 std::vector<std::string>* setUpLogs, std::string* error) {
    std::vector<Variant> sides[2];
    for (int i = 0; i < (compared ? 2 : 1); ++i) {
        setUpLogs->emplace_back();
        if (!findVariants(i == 0 ? deviceOf(options) : sideB(options), false, &sides[i], &setUpLogs->back(),
                          error)) {
            return false;
        }
    }
    if (compared) return joinVariants(sides[0], sides[1], out, error);
    *out = std::move(sides[0]);
    return true;
}

int runReport(const Options& options) {
    // "-" asks for standard output; by default it is that too, but not a terminal.
    bool toStdout = !options.output || *options.output == "-";
    if (!options.output && isatty(STDOUT_FILENO)) {
        printDiagnostic("report writes an HTML page, which a terminal cannot show: give -o FILE, or -o - to "
                        "write it here anyway");
        return kTroubleStatus;
    }
    bool compared = options.to.root || !options.to.images.empty() ||
                    !options.to.propFiles.empty() || !options.to.props.empty();
    std::vector<Variant> variants;
    std::string error;
    std::vector<std::string> setUpLogs;
    bool found = allVariants(options, compared, &variants, &setUpLogs, &error);
    // Each variant on side A, and then on side B when compared.
    std::vector<ChildRun> runs;
    std::vector<std::string> labels;
    DeviceSettings deviceA = deviceOf(options);
    DeviceSettings otherSide = sideB(options);
    for (const Variant& variant : variants) {
        runs.push_back({withVariant(deviceA, variant), variantName(variant)});
        if (compared) runs.push_back({withVariant(otherSide, variant), "side B " + variantName(variant)});
    }
    for (const ChildRun& run : runs) labels.push_back(run.label);
    RunLogs logs(labels, compared ? "run" : "variant", compared ? "runs" : "variants");
    for (const std::string& log : setUpLogs) logs.addSetUp(log);
    if (!found) {
        logs.print(options.verbosity);
        printDiagnostic(error);
        return kTroubleStatus;
    }
    PageData data(options, variants, compared);
    std::vector<std::string> failures;
    Answer<ReportColumn> sideA;
    StoreWork<ReportColumn> work = [](FeatureConfigStore& store, const DeviceSettings&, ReportColumn* out) {
        evaluate(store, out);
    };
    runInOrder<ReportColumn>(runs, work, options.jobs, &logs,
                             [&](size_t i, Answer<ReportColumn>&& answer) {
        if (!answer.done) failures.push_back(runs[i].label + ": " + answer.error);
        size_t v = compared ? i / 2 : i;
        if (compared && i % 2 == 0) {
            sideA = std::move(answer);
        } else if (failures.empty()) {
            data.add(v, compared ? sideA.result : answer.result, compared ? &answer.result : nullptr);
        }
    });
    logs.print(options.verbosity);
    for (const std::string& failure : failures) printDiagnostic(failure);
    if (!failures.empty()) return kTroubleStatus;
    std::string page = reportPage(data.json());
    if (toStdout) {
        fwrite(page.data(), 1, page.size(), stdout);
    } else if (!writeOutputFile(*options.output, page, &error)) {
        printDiagnostic(error);
        return kTroubleStatus;
    }
    return 0;
}

}  // namespace

const Command kReportCommand = {
        "report", "",
        "every variant on one self-contained HTML page: the\n"
        "matrix, where each answer comes from, check's findings\n"
        "and, with the --to- options, the cells side B changes",
        0, 0, "report takes no argument", nullptr, runReport};

}  // namespace fenkconfig

// report: every variant of the tree on one self-contained page, with where each answer comes
// from, check's findings and, with the --to- options, the cells that side B answers
// otherwise. The page builds its cells in the browser from compact data: per feature, the
// distinct answers ("profiles") once, and per variant the index of its answer.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "commands/Command.h"
#include "commands/Contradictions.h"
#include "commands/Explanation.h"
#include "commands/FeatureNumbers.h"
#include "commands/OtherSide.h"
#include "commands/VariantRuns.h"
#include "device/DeviceRuns.h"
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

        template <typename Fields>
        bool fields(Fields& f) {
            return f(name) && f(value) && f(layer);
        }
    };
    std::vector<Attribute> attributes;

    template <typename Fields>
    bool fields(Fields& f) {
        return f(state) && f(layer) && f(attributes);
    }
};

// What one variant's store says: its layers' files and, by feature in strcmp order, what it
// says of each.
struct ReportColumn {
    std::string paths[3];      // each layer's device path, in kLayers order
    std::string treeFiles[3];  // the file in the tree or image that each came from
    std::vector<std::pair<std::string, ReportCell>> cells;
    Contradictions findings;

    template <typename Fields>
    bool fields(Fields& f) {
        return f(paths) && f(treeFiles) && f(cells) && f(findings);
    }

    // The parent merges sides by name, so names must come strictly in strcmp order.
    bool valid() const {
        for (size_t i = 0; i < cells.size(); ++i) {
            const ReportCell& cell = cells[i].second;
            if (cell.state < ReportCell::kNotHeld || cell.state > ReportCell::kSupported || !isLayer(cell.layer) ||
                (i > 0 && !(cells[i - 1].first < cells[i].first))) {
                return false;
            }
            for (const ReportCell::Attribute& a : cell.attributes) {
                if (!isLayer(a.layer)) return false;
            }
        }
        return true;
    }

private:
    static bool isLayer(int layer) { return layer >= kNoLayer && layer < 3; }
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
        column->cells.emplace_back(feature, cellOf(explainOne(store, feature)));
    }
    column->findings.found = findContradictions(store);
}

// Returns true when a caller gets the same answers from both cells: support and the values of
// the attributes that a layer gives.
bool sameAnswers(const ReportCell& a, const ReportCell& b) {
    if (a.state != b.state) return false;
    auto given = [](const ReportCell::Attribute& attribute) { return attribute.layer != kNoLayer; };
    auto inA = a.attributes.begin(), inB = b.attributes.begin();
    while (true) {
        inA = std::find_if(inA, a.attributes.end(), given);
        inB = std::find_if(inB, b.attributes.end(), given);
        if (inA == a.attributes.end() || inB == b.attributes.end()) {
            return inA == a.attributes.end() && inB == b.attributes.end();
        }
        if (inA->name != inB->name || inA->value != inB->value) return false;
        ++inA;
        ++inB;
    }
}

Json sideJson(const std::optional<std::string>& root, const std::vector<std::string>& images,
              const std::vector<std::string>& propFiles, const std::vector<std::string>& props) {
    Json out = {{"images", images}, {"propFiles", propFiles}, {"props", props}};
    if (root && !root->empty()) out["root"] = *root;
    return out;
}

// The page's data, taken one variant at a time, so that a build's columns are never held all
// at once: per feature each distinct answer once and per variant the number of its own. Strings
// that repeat (values, paths, attribute names) are kept once.
class PageData {
public:
    PageData(const Options& options, const std::vector<Variant>& variants, bool compared)
        : mOptions(options), mVariants(variants), mCompared(compared) {}

    // Adds variant v's column, and side B's when compared; side B's findings are not shown.
    void add(size_t v, const ReportColumn& a, const ReportColumn* b) {
        static const ReportCell kNotHeld;
        static const std::vector<std::pair<std::string, ReportCell>> kNone;
        Column columns[2] = {Column(a), Column(b != nullptr ? *b : a)};
        // Each feature of either side once, in strcmp order as each side sends them, with its
        // cell on each; one absent is not held.
        const auto& inB = b != nullptr ? b->cells : kNone;
        auto i = a.cells.begin();
        auto j = inB.begin();
        while (i != a.cells.end() || j != inB.end()) {
            bool fromA = i != a.cells.end() && (j == inB.end() || i->first <= j->first);
            bool fromB = j != inB.end() && (i == a.cells.end() || j->first <= i->first);
            Row& row = mRows[rowOf(fromA ? i->first : j->first)];
            const ReportCell& cell = fromA ? i->second : kNotHeld;
            row.a[v] = profile(&row, &columns[0], cell);
            if (b != nullptr) {
                const ReportCell& other = fromB ? j->second : kNotHeld;
                row.b[v] = profile(&row, &columns[1], other);
                if (!sameAnswers(cell, other)) row.differ.push_back(v);
            }
            if (fromA) ++i;
            if (fromB) ++j;
        }
        mFindings.add(v, a.findings.found);
    }

    // Writes the data, as it is made: a build's profiles and cells would not fit in memory
    // as one JSON value.
    void write(JsonWriter& out) {
        out.beginObject();
        writeRun(out);
        std::vector<uint32_t> order = mFeatures.inNameOrder();
        giveNotHeld(order);
        out.key("attributes");
        out.value(mAttributes);
        std::vector<int> rowIndex = writeFeatures(out, order);
        writeFindings(out, rowIndex);
        out.key("strings");
        out.value(mStrings);
        out.end();
    }

private:
    // Writes what was run: the tool, each side's device, the layers and the variants.
    void writeRun(JsonWriter& out) const {
        out.key("tool");
        out.value(std::string("fenkconfig ") + kToolVersion);
        out.key("build");
        out.value(sideJson(mOptions.root, mOptions.images, mOptions.propFiles, mOptions.props));
        out.key("sideB");
        out.value(mCompared ? sideJson(mOptions.to.root, mOptions.to.images, mOptions.to.propFiles, mOptions.to.props)
                            : Json(nullptr));
        out.key("layers");
        out.beginArray();
        for (const NamedLayer& layer : kLayers) out.value(layer.name);
        out.end();
        out.key("dimensions");
        out.beginArray();
        // Every variant has the same properties, in the same order.
        if (!mVariants.empty()) {
            for (const auto& property : mVariants.front().properties) out.value(property.first);
        }
        out.end();
        out.key("variants");
        out.beginArray();
        for (const Variant& variant : mVariants) {
            out.beginArray();
            for (const auto& property : variant.properties) out.value(property.second);
            out.end();
        }
        out.end();
    }

    // A variant whose store holds the feature on neither side has the not-held answer.
    void giveNotHeld(const std::vector<uint32_t>& order) {
        for (uint32_t number : order) {
            Row& row = mRows[number];
            int notHeld = -1;
            for (std::vector<int>* ids : {&row.a, &row.b}) {
                for (int& id : *ids) {
                    if (id >= 0) continue;
                    if (notHeld < 0) {
                        Column none{ReportColumn()};
                        notHeld = profile(&row, &none, ReportCell());
                    }
                    id = notHeld;
                }
            }
        }
    }

    // Writes each feature's row in order; returns each feature's row index by its number.
    std::vector<int> writeFeatures(JsonWriter& out, const std::vector<uint32_t>& order) const {
        out.key("features");
        out.beginArray();
        std::vector<int> rowIndex(mFeatures.size());
        for (size_t i = 0; i < order.size(); ++i) {
            const Row& row = mRows[order[i]];
            rowIndex[order[i]] = static_cast<int>(i);
            out.beginObject();
            out.key("name");
            out.value(mFeatures.name(order[i]));
            out.key("a");
            writeNumbers(out, row.a);
            if (mCompared) {
                out.key("b");
                writeNumbers(out, row.b);
                out.key("differ");
                writeNumbers(out, row.differ);
            }
            out.key("profiles");
            out.beginArray();
            for (const Profile& p : row.profiles) {
                out.beginArray();
                for (int field : {p.state, p.layer, p.path, p.file}) out.value(field);
                out.beginArray();
                for (const auto& attribute : p.attributes) out.value(Json::array({attribute[0], attribute[1], attribute[2]}));
                out.end();
                out.end();
            }
            out.end();
            out.end();
        }
        out.end();
        return rowIndex;
    }

    // By cause, as check gives them: its row, its text, the lines that gave it, the variants it
    // was found in, where that is and whether that needs the variants listed.
    void writeFindings(JsonWriter& out, const std::vector<int>& rowIndex) const {
        out.key("findings");
        out.beginArray();
        FoundInVariants foundIn(mVariants);
        for (const FindingGroup& group : mFindings.groups()) {
            const Contradiction& c = group.finding;
            int64_t number = mFeatures.find(c.feature);
            Json places = Json::array();
            for (const FindingPlace& place : group.places) places.push_back(placeText(place));
            FoundIn found = foundIn(group.variants);
            out.value(Json::array({number >= 0 ? rowIndex[static_cast<size_t>(number)] : -1, c.text,
                                   std::move(places), group.variants, found.text, found.listed}));
        }
        out.end();
    }

    // A column and the numbers of its paths and files, each taken as it is first needed.
    struct Column {
        explicit Column(const ReportColumn& column) : column(column) {}
        const ReportColumn& column;
        int path[3] = {-2, -2, -2};  // -2 until taken
        int file[3] = {-2, -2, -2};
    };
    struct Profile {
        int state, layer, path, file;
        std::vector<std::array<int, 3>> attributes;  // name, value, layer
    };
    struct Row {
        std::vector<int> a, b;  // per variant, the index of its profile; -1 until known
        std::vector<size_t> differ;
        std::unordered_map<std::string, int> ids;  // profile key, index
        std::vector<Profile> profiles;
    };

    static void writeNumbers(JsonWriter& out, const std::vector<int>& numbers) {
        out.beginArray();
        for (int n : numbers) out.raw(std::to_string(n));
        out.end();
    }
    static void writeNumbers(JsonWriter& out, const std::vector<size_t>& numbers) {
        out.beginArray();
        for (size_t n : numbers) out.raw(std::to_string(n));
        out.end();
    }

    // Returns the number of feature's row, making the row when new.
    uint32_t rowOf(const std::string& feature) {
        uint32_t number = mFeatures.number(feature);
        if (number == mRows.size()) {
            Row& row = mRows.emplace_back();
            row.a.assign(mVariants.size(), -1);
            if (mCompared) row.b.assign(mVariants.size(), -1);
        }
        return number;
    }

    // Returns the number of s among the kept strings, keeping it when new.
    int text(const std::string& s) {
        auto known = mStringIds.find(s);
        if (known != mStringIds.end()) return known->second;
        int number = static_cast<int>(mStrings.size());
        mStringIds.emplace(s, number);
        mStrings.push_back(s);
        return number;
    }

    // Returns text(name) for an attribute's name, which is listed among the attributes once.
    int attributeName(const std::string& name) {
        int number = text(name);
        if (static_cast<size_t>(number) >= mIsAttribute.size()) mIsAttribute.resize(static_cast<size_t>(number) + 1);
        if (!mIsAttribute[static_cast<size_t>(number)]) {
            mAttributes.insert(name);
            mIsAttribute[static_cast<size_t>(number)] = true;
        }
        return number;
    }

    // Returns the index of the cell's profile among the row's, adding it when new: its
    // state, deciding layer, that layer's path and file, and its attributes.
    int profile(Row* row, Column* column, const ReportCell& cell) {
        bool decided = cell.layer != kNoLayer;
        int path = -1, file = -1;
        if (decided) {
            int& knownPath = column->path[cell.layer];
            if (knownPath == -2) knownPath = text(column->column.paths[cell.layer]);
            int& knownFile = column->file[cell.layer];
            if (knownFile == -2) knownFile = text(column->column.treeFiles[cell.layer]);
            path = knownPath;
            file = knownFile;
        }
        // Every cell of a build comes here: its key is made in one buffer kept for the run, and
        // a profile is made only when new.
        mKey.clear();
        mAttributeNumbers.clear();
        auto add = [this](int field) { mKey.append(reinterpret_cast<const char*>(&field), sizeof(field)); };
        for (int field : {cell.state, cell.layer, path, file}) add(field);
        for (const ReportCell::Attribute& a : cell.attributes) {
            int name = attributeName(a.name);
            mAttributeNumbers.push_back({name, text(a.value), a.layer});
            for (int field : mAttributeNumbers.back()) add(field);
        }
        auto known = row->ids.find(mKey);
        if (known != row->ids.end()) return known->second;
        int number = static_cast<int>(row->profiles.size());
        row->ids.emplace(mKey, number);
        row->profiles.push_back({cell.state, cell.layer, path, file, mAttributeNumbers});
        return number;
    }

    const Options& mOptions;
    const std::vector<Variant>& mVariants;
    bool mCompared;
    FeatureNumbers mFeatures;
    std::vector<Row> mRows;  // by feature number
    FindingGroups mFindings;
    std::set<std::string> mAttributes;
    std::vector<bool> mIsAttribute;  // by string number: listed in mAttributes
    std::string mKey;                // profile()'s, kept for its buffer
    std::vector<std::array<int, 3>> mAttributeNumbers;  // profile()'s too
    std::unordered_map<std::string, int> mStringIds;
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
    bool compared = givesSideB(options);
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
    auto page = [&data](std::FILE* out) {
        writeReportPage(out, [&data](JsonWriter& json) { data.write(json); });
    };
    if (toStdout) {
        page(stdout);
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

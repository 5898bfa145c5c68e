// matrix [-a ATTRIBUTE] [--csv | --json] [FEATURE...]: every variant of the tree, each
// loaded by the real store in a process of its own, side by side.

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "commands/VariantRuns.h"
#include "commands/Command.h"
#include "commands/Hints.h"
#include "output/Counts.h"
#include "output/Json.h"
#include "commands/Layers.h"
#include "output/Text.h"
#include "commands/FoldedName.h"
#include "output/Columns.h"
#include "device/Variants.h"
#include "output/Diagnostics.h"
#include "output/NearNames.h"

namespace fenkconfig {

namespace {

using android::FeatureConfigStore;

// What one variant's store answers for one feature. A feature that the variant's child did
// not report is held by none of its loaded layers.
struct Cell {
    bool held = false;
    bool supported = false;
    std::string decidedBy;   // when held
    bool given = false;      // -a: the store gives the attribute, not the caller's default
    std::string value;       // when given
    std::string from;        // when given
    std::vector<std::string> near;  // a FEATURE given that no loaded layer holds: the nearest held
};

void putNames(const std::vector<std::string>& names, ResultWriter* out) {
    out->putCount(names.size());
    for (const std::string& name : names) out->put(name);
}

bool getNames(ResultReader* in, std::vector<std::string>* names) {
    size_t count;
    if (!in->getCount(&count)) return false;
    for (size_t i = 0; i < count; ++i) {
        names->emplace_back();
        if (!in->get(&names->back())) return false;
    }
    return true;
}

// What one variant's store answers, by feature.
struct Cells {
    std::map<std::string, Cell> byFeature;
    bool attributeHeld = true;  // -a: a loaded layer gives some feature the attribute
    std::vector<std::string> nearAttributes;  // when not, the nearest attribute names held

    void encode(ResultWriter* out) const {
        out->putCount(byFeature.size());
        for (const auto& [feature, cell] : byFeature) {
            out->put(feature);
            out->put(cell.held);
            out->put(cell.supported);
            out->put(cell.decidedBy);
            out->put(cell.given);
            out->put(cell.value);
            out->put(cell.from);
            putNames(cell.near, out);
        }
        out->put(attributeHeld);
        putNames(nearAttributes, out);
    }

    bool decode(ResultReader* in) {
        size_t count;
        if (!in->getCount(&count)) return false;
        for (size_t i = 0; i < count; ++i) {
            std::string feature;
            Cell cell;
            if (!in->get(&feature) || !in->get(&cell.held) || !in->get(&cell.supported) ||
                !in->get(&cell.decidedBy) || !in->get(&cell.given) || !in->get(&cell.value) ||
                !in->get(&cell.from) || !getNames(in, &cell.near)) {
                return false;
            }
            byFeature[feature] = std::move(cell);
        }
        return in->get(&attributeHeld) && getNames(in, &nearAttributes);
    }
};

struct Column {
    Variant variant;
    std::map<std::string, Cell> cells;
    bool attributeHeld;
    std::vector<std::string> nearAttributes;
};

void addNew(const std::vector<std::string>& names, std::vector<std::string>* out) {
    for (const std::string& name : names) {
        if (std::find(out->begin(), out->end(), name) == out->end()) out->push_back(name);
    }
}

// A FEATURE or -a ATTRIBUTE that no variant holds is most likely mistyped.
void noteHeldNowhere(const Options& options, const std::vector<Column>& columns) {
    std::set<std::string> said;
    for (const std::string& name : options.args) {
        std::string feature = folded(name);
        std::vector<std::string> near;
        bool held = false;
        for (const Column& column : columns) {
            auto cell = column.cells.find(feature);
            if (cell == column.cells.end()) continue;
            held = held || cell->second.held;
            addNew(cell->second.near, &near);
        }
        if (held || !said.insert(feature).second) continue;
        printDiagnostic("no variant's loaded layers hold the feature '" + feature + "'" +
                        (near.empty() ? "" : "; nearest: " + namesList(near)));
    }
    if (!options.attribute) return;
    std::vector<std::string> near;
    for (const Column& column : columns) {
        if (column.attributeHeld) return;
        addNew(column.nearAttributes, &near);
    }
    printDiagnostic("no variant's loaded layers give a feature the attribute '" + folded(*options.attribute) +
                    "'" + (near.empty() ? "" : "; nearest: " + namesList(near)));
}

// The child's work: a cell for each feature, the FEATUREs given or every one that a loaded
// layer holds.
void evaluate(FeatureConfigStore& store, const Options& options, Cells* out) {
    if (options.attribute) out->attributeHeld = attributeHeld(store, *options.attribute, &out->nearAttributes);
    std::set<std::string> features;
    for (const std::string& name : options.args) features.insert(folded(name));
    if (features.empty()) {
        for (const std::string& name : featureNames(store)) features.insert(name);
    }
    for (const std::string& feature : features) {
        FeatureConfigStore::Decision decision = store.decideSupport(feature);
        Cell& cell = out->byFeature[feature];
        cell.held = decision.held;
        cell.supported = store.hasFenkFeature(feature);
        if (decision.held) cell.decidedBy = layerName(decision.layer);
        if (!decision.held && !options.args.empty()) cell.near = nearFeatures(store, feature);
        if (options.attribute) {
            FeatureConfigStore::Layer from;
            cell.given = store.decideAttribute(feature, *options.attribute, &from);
            if (cell.given) {
                cell.value = store.getFenkFeatureAttribute(feature, *options.attribute, "");
                cell.from = layerName(from);
            }
        }
    }
}

// Fills *columns with the variants whose child answered; returns false with *error when the
// variants cannot be found, and sets *failed when a child failed (which runOnVariants reports).
bool loadColumns(const Options& options, std::vector<Column>* columns, bool* failed,
                 std::string* error) {
    std::vector<VariantAnswer<Cells>> answers;
    StoreWork<Cells> work = [&options](FeatureConfigStore& store, const DeviceSettings&, Cells* out) {
        evaluate(store, options, out);
    };
    if (!runOnVariants<Cells>(options, false, work, &answers, error)) return false;
    for (VariantAnswer<Cells>& a : answers) {
        if (a.answer.done) {
            columns->push_back({std::move(a.variant), std::move(a.answer.result.byFeature),
                                a.answer.result.attributeHeld, std::move(a.answer.result.nearAttributes)});
        } else {
            *failed = true;
        }
    }
    return true;
}

std::set<std::string> rowNames(const std::vector<Column>& columns) {
    std::set<std::string> names;
    for (const Column& column : columns) {
        for (const auto& cell : column.cells) names.insert(cell.first);
    }
    return names;
}

const Cell& cellOf(const Column& column, const std::string& feature) {
    static const Cell kNotHeld;
    auto it = column.cells.find(feature);
    return it != column.cells.end() ? it->second : kNotHeld;
}

// Returns what the text matrix shows for one variant's answer: yes, no or - (held by none of
// its layers), or with -a the attribute's value or -.
std::string cellText(const Options& options, const Cell& cell) {
    if (options.attribute) return cell.given ? shown(cell.value) : "-";
    return !cell.held ? "-" : cell.supported ? "yes" : "no";
}

using Table = std::vector<std::vector<std::string>>;

// The variants numbered, one per line with its properties.
Table legend(const std::vector<Column>& columns) {
    Table rows = {{""}};
    for (const auto& property : columns.front().variant.properties) rows[0].push_back(escaped(property.first));
    for (size_t i = 0; i < columns.size(); ++i) {
        rows.push_back({std::to_string(i + 1)});
        for (const auto& property : columns[i].variant.properties) rows.back().push_back(shown(property.second));
    }
    return rows;
}

// A feature per line, a variant's number per column.
Table byFeature(const Options& options, const std::vector<Column>& columns,
                const std::set<std::string>& features) {
    Table rows = {{"feature"}};
    for (size_t i = 0; i < columns.size(); ++i) rows[0].push_back(std::to_string(i + 1));
    for (const std::string& feature : features) {
        rows.push_back({escaped(feature)});
        for (const Column& column : columns) rows.back().push_back(cellText(options, cellOf(column, feature)));
    }
    return rows;
}

// A variant per line with its properties, a feature per column.
Table byVariant(const Options& options, const std::vector<Column>& columns,
                const std::set<std::string>& features) {
    Table rows = {{}};
    for (const auto& property : columns.front().variant.properties) rows[0].push_back(escaped(property.first));
    for (const std::string& feature : features) rows[0].push_back(escaped(feature));
    for (const Column& column : columns) {
        rows.emplace_back();
        for (const auto& property : column.variant.properties) rows.back().push_back(shown(property.second));
        for (const std::string& feature : features) rows.back().push_back(cellText(options, cellOf(column, feature)));
    }
    return rows;
}

// Returns the terminal's width when stdout is one, else 0.
size_t terminalWidth() {
    struct winsize size;
    if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

// Features as lines and variants as columns, or the other way round when that is narrower, as
// it is once the variants outnumber what a line holds; a terminal too narrow even for that
// hears of --csv and --json.
void printText(const Options& options, const std::vector<Column>& columns) {
    std::set<std::string> features = rowNames(columns);
    if (features.empty()) {
        printColumns(legend(columns), "");
        printf("\nno feature in any loaded layer\n");
        return;
    }
    Table numbered = legend(columns);
    Table wide = byFeature(options, columns, features);
    Table tall = byVariant(options, columns, features);
    size_t width = std::max(columnsWidth(numbered), columnsWidth(wide));
    if (columnsWidth(tall) < width) {
        width = columnsWidth(tall);
        printColumns(tall, "");
    } else {
        printColumns(numbered, "");
        printf("\n");
        printColumns(wide, "");
    }
    size_t terminal = terminalWidth();
    if (terminal > 0 && width > terminal) {
        fflush(stdout);
        printDiagnostic("the matrix is " + countText(width) + " characters wide, the terminal " +
                        countText(terminal) + "; --csv or --json suit a script");
    }
}

// Returns field as RFC 4180 writes it: quoted, with quotes doubled, when it needs to be.
std::string csvField(const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string out = "\"";
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Cells keep the data exactly, for a program to read; on a terminal, which no program reads,
// their controls are escaped as the text forms' are.
void printCsvRow(const std::vector<std::string>& fields) {
    static const bool terminal = isatty(STDOUT_FILENO);
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        line += csvField(terminal ? escaped(fields[i]) : fields[i]);
    }
    line += "\r\n";
    fwrite(line.data(), 1, line.size(), stdout);
}

void printCsv(const Options& options, const std::vector<Column>& columns) {
    std::vector<std::string> header = {"feature"};
    for (const Column& column : columns) header.push_back(variantName(column.variant));
    printCsvRow(header);
    for (const std::string& feature : rowNames(columns)) {
        std::vector<std::string> row = {feature};
        for (const Column& column : columns) {
            const Cell& cell = cellOf(column, feature);
            if (options.attribute) {
                row.push_back(cell.given ? cell.value : "");
            } else {
                row.push_back(!cell.held ? "" : cell.supported ? "1" : "0");
            }
        }
        printCsvRow(row);
    }
}

void printJson(const Options& options, const std::vector<Column>& columns) {
    Json out = {{"attribute", options.attribute ? Json(*options.attribute) : Json(nullptr)},
                {"variants", Json::array()},
                {"features", Json::array()}};
    for (const Column& column : columns) {
        Json properties = Json::object();
        for (const auto& property : column.variant.properties) {
            properties[property.first] = property.second;
        }
        out["variants"].push_back({{"name", variantName(column.variant)}, {"properties", properties}});
    }
    for (const std::string& feature : rowNames(columns)) {
        Json cells = Json::array();
        for (const Column& column : columns) {
            const Cell& cell = cellOf(column, feature);
            if (options.attribute) {
                cells.push_back({{"value", cell.given ? Json(cell.value) : Json(nullptr)},
                                 {"from", cell.given ? Json(cell.from) : Json(nullptr)}});
            } else {
                cells.push_back({{"supported", cell.held ? Json(cell.supported) : Json(nullptr)},
                                 {"decidedBy", cell.held ? Json(cell.decidedBy) : Json(nullptr)}});
            }
        }
        out["features"].push_back({{"feature", feature}, {"cells", cells}});
    }
    printf("%s\n", jsonText(out).c_str());
}

int runMatrix(const Options& options) {
    std::vector<Column> columns;
    bool failed = false;
    std::string error;
    if (!loadColumns(options, &columns, &failed, &error)) {
        printDiagnostic(error);
        return kTroubleStatus;
    }
    noteHeldNowhere(options, columns);
    // The variants that answered still show, without those that did not.
    if (columns.empty()) {
        return kTroubleStatus;
    } else if (options.csv) {
        printCsv(options, columns);
    } else if (options.json) {
        printJson(options, columns);
    } else {
        printText(options, columns);
    }
    return failed ? kTroubleStatus : 0;
}

}  // namespace

const Command kMatrixCommand = {
        "matrix", "[FEATURE...]",
        "every variant of the tree side by side: the support,\n"
        "or with -a the value of an attribute",
        0, kAnyCount, nullptr, nullptr, runMatrix};

}  // namespace fenkconfig

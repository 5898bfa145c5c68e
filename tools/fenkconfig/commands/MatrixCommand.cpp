// matrix [-a ATTRIBUTE] [--csv | --json] [FEATURE...]: every variant of the tree, each
// loaded by the real store in a process of its own, side by side.

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "commands/VariantRuns.h"
#include "commands/Command.h"
#include "commands/FeatureNumbers.h"
#include "commands/Hints.h"
#include "output/Counts.h"
#include "output/Csv.h"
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

// What one variant's store answers for one feature, in one byte: held by a loaded layer,
// supported, and which layer decides it; with -a, whether the store gives the attribute rather
// than the caller's default, and from which layer. A feature that the variant's child did not
// report is held by none of its loaded layers: the byte 0.
constexpr uint8_t kHeld = 1;
constexpr uint8_t kSupported = 2;
constexpr uint8_t kGiven = 4;
constexpr int kDecidedShift = 3;  // two bits: the position of the layer in kLayers
constexpr int kFromShift = 5;
constexpr uint8_t kAllFlags = 0x7f;

size_t decidedBy(uint8_t cell) { return (cell >> kDecidedShift) & 3; }
size_t givenFrom(uint8_t cell) { return (cell >> kFromShift) & 3; }

// One feature as the child sends it.
struct SentCell {
    std::string feature;
    uint8_t cell = 0;
    std::string value;              // when given
    std::vector<std::string> near;  // a FEATURE given that no loaded layer holds: the nearest held

    template <typename Fields>
    bool fields(Fields& f) {
        return f(feature) && f(cell) && f(value) && f(near);
    }
};

// What one variant's store answers, by feature in strcmp order.
struct Cells {
    std::vector<SentCell> byFeature;
    bool attributeHeld = true;  // -a: a loaded layer gives some feature the attribute
    std::vector<std::string> nearAttributes;  // when not, the nearest attribute names held

    template <typename Fields>
    bool fields(Fields& f) {
        return f(byFeature) && f(attributeHeld) && f(nearAttributes);
    }

    bool valid() const {
        return std::all_of(byFeature.begin(), byFeature.end(), [](const SentCell& sent) {
            return sent.cell <= kAllFlags && decidedBy(sent.cell) <= 2 && givenFrom(sent.cell) <= 2;
        });
    }
};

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
        SentCell sent;
        sent.feature = feature;
        if (decision.held) sent.cell = kHeld | static_cast<uint8_t>(layerIndex(decision.layer) << kDecidedShift);
        if (store.hasFenkFeature(feature)) sent.cell |= kSupported;
        if (!decision.held && !options.args.empty()) sent.near = nearFeatures(store, feature);
        if (options.attribute) {
            FeatureConfigStore::Layer from;
            if (store.decideAttribute(feature, *options.attribute, &from)) {
                sent.cell |= kGiven | static_cast<uint8_t>(layerIndex(from) << kFromShift);
                sent.value = store.getFenkFeatureAttribute(feature, *options.attribute, "");
            }
        }
        out->byFeature.push_back(std::move(sent));
    }
}

void addNew(const std::vector<std::string>& names, std::vector<std::string>* out) {
    for (const std::string& name : names) {
        if (std::find(out->begin(), out->end(), name) == out->end()) out->push_back(name);
    }
}

// Texts that many cells share, each kept once and numbered from 1; 0 is no text.
class TextNumbers {
public:
    uint32_t number(const std::string& text) {
        auto [at, added] = mNumbers.try_emplace(text, static_cast<uint32_t>(mTexts.size() + 1));
        if (added) mTexts.push_back(&at->first);
        return at->second;
    }
    const std::string& text(uint32_t number) const { return *mTexts[number - 1]; }
    size_t size() const { return mTexts.size(); }

private:
    std::unordered_map<std::string, uint32_t> mNumbers;
    std::vector<const std::string*> mTexts;
};

// Every variant that answered, and its cells by feature number: a byte each and, with -a, the
// number of the value given.
class Matrix {
public:
    explicit Matrix(const Options& options) : mOptions(options) {
        for (const std::string& name : options.args) {
            std::string feature = folded(name);
            if (mAsked.count(feature) == 0) mAskedOrder.push_back(feature);
            mAsked[feature];
        }
    }

    // Adds the variant's column.
    void add(Variant&& variant, const Cells& answer) {
        mVariants.push_back(std::move(variant));
        std::vector<uint8_t>& cells = mCells.emplace_back();
        std::vector<uint32_t>* values = mOptions.attribute ? &mValues.emplace_back() : nullptr;
        for (const SentCell& sent : answer.byFeature) {
            uint32_t feature = mFeatures.number(sent.feature);
            if (feature >= cells.size()) cells.resize(mFeatures.size(), 0);
            cells[feature] = sent.cell;
            if (values != nullptr && (sent.cell & kGiven)) {
                if (feature >= values->size()) values->resize(mFeatures.size(), 0);
                (*values)[feature] = mTexts.number(sent.value);
            }
            auto asked = mAsked.find(sent.feature);
            if (asked != mAsked.end()) {
                asked->second.held = asked->second.held || (sent.cell & kHeld);
                addNew(sent.near, &asked->second.near);
            }
        }
        if (!mAttributeHeld) {
            mAttributeHeld = answer.attributeHeld;
            addNew(answer.nearAttributes, &mNearAttributes);
        }
    }

    // A FEATURE or -a ATTRIBUTE that no variant holds is most likely mistyped.
    void noteHeldNowhere() const {
        for (const std::string& feature : mAskedOrder) {
            const Asked& asked = mAsked.at(feature);
            if (asked.held) continue;
            printDiagnostic("no variant's loaded layers hold the feature '" + feature + "'" +
                            (asked.near.empty() ? "" : "; nearest: " + namesList(asked.near)));
        }
        if (!mOptions.attribute || mAttributeHeld) return;
        printDiagnostic("no variant's loaded layers give a feature the attribute '" +
                        folded(*mOptions.attribute) + "'" +
                        (mNearAttributes.empty() ? "" : "; nearest: " + namesList(mNearAttributes)));
    }

    size_t columns() const { return mVariants.size(); }
    const Variant& variant(size_t column) const { return mVariants[column]; }
    const FeatureNumbers& features() const { return mFeatures; }
    // Returns column's cell of the feature numbered feature.
    uint8_t cell(size_t column, uint32_t feature) const {
        const std::vector<uint8_t>& cells = mCells[column];
        return feature < cells.size() ? cells[feature] : 0;
    }
    // Returns the number of the value that column's cell of feature gives, with -a.
    uint32_t value(size_t column, uint32_t feature) const {
        const std::vector<uint32_t>& values = mValues[column];
        return feature < values.size() ? values[feature] : 0;
    }
    const TextNumbers& values() const { return mTexts; }

private:
    struct Asked {
        bool held = false;
        std::vector<std::string> near;
    };

    const Options& mOptions;
    std::vector<Variant> mVariants;
    FeatureNumbers mFeatures;
    std::vector<std::vector<uint8_t>> mCells;
    std::vector<std::vector<uint32_t>> mValues;  // with -a
    TextNumbers mTexts;
    std::map<std::string, Asked> mAsked;  // the FEATUREs given, folded
    std::vector<std::string> mAskedOrder;
    bool mAttributeHeld = false;  // by some variant
    std::vector<std::string> mNearAttributes;
};

// Fills *matrix with the variants whose child answered; returns false with *error when the
// variants cannot be found, and sets *failed when a child failed (which runOnVariants reports).
bool loadMatrix(const Options& options, Matrix* matrix, bool* failed, std::string* error) {
    StoreWork<Cells> work = [&options](FeatureConfigStore& store, const DeviceSettings&, Cells* out) {
        evaluate(store, options, out);
    };
    return runOnVariants<Cells>(
            options, false, work,
            [&](VariantAnswer<Cells>&& a) {
                if (a.answer.done) {
                    matrix->add(std::move(a.variant), a.answer.result);
                } else {
                    *failed = true;
                }
            },
            error);
}

// What the text matrix shows, each text kept once: yes, no or - (held by none of its layers),
// or with -a the attribute's value or -.
class CellTexts {
public:
    CellTexts(const Options& options, const Matrix& matrix) : mAttribute(options.attribute.has_value()) {
        for (uint32_t v = 1; v <= matrix.values().size(); ++v) mShownValues.push_back(shown(matrix.values().text(v)));
    }
    std::string_view operator()(const Matrix& matrix, size_t column, uint32_t feature) const {
        uint8_t cell = matrix.cell(column, feature);
        if (mAttribute) return cell & kGiven ? std::string_view(mShownValues[matrix.value(column, feature) - 1]) : "-";
        return !(cell & kHeld) ? "-" : cell & kSupported ? "yes" : "no";
    }

private:
    bool mAttribute;
    std::vector<std::string> mShownValues;
};

// The parts of the text tables made once: the variants' numbers and shown properties, the
// escaped features in strcmp order.
struct TextParts {
    TextParts(const Options& options, const Matrix& matrix) : cellText(options, matrix) {
        for (const auto& property : matrix.variant(0).properties) propertyNames.push_back(escaped(property.first));
        for (size_t i = 0; i < matrix.columns(); ++i) {
            numbers.push_back(std::to_string(i + 1));
            std::vector<std::string>& values = propertyValues.emplace_back();
            for (const auto& property : matrix.variant(i).properties) values.push_back(shown(property.second));
        }
        features = matrix.features().inNameOrder();
        for (uint32_t feature : features) featureNames.push_back(escaped(matrix.features().name(feature)));
    }

    CellTexts cellText;
    std::vector<std::string> propertyNames;
    std::vector<std::string> numbers;
    std::vector<std::vector<std::string>> propertyValues;
    std::vector<uint32_t> features;  // in strcmp order of their names
    std::vector<std::string> featureNames;
};

// The variants numbered, one per line with its properties.
RowSource legend(const Matrix& matrix, const TextParts& parts) {
    return {matrix.columns() + 1, [&](size_t row, std::vector<std::string_view>* cells) {
                cells->clear();
                if (row == 0) {
                    cells->push_back("");
                    cells->insert(cells->end(), parts.propertyNames.begin(), parts.propertyNames.end());
                    return;
                }
                cells->push_back(parts.numbers[row - 1]);
                const std::vector<std::string>& values = parts.propertyValues[row - 1];
                cells->insert(cells->end(), values.begin(), values.end());
            }};
}

// A feature per line, a variant's number per column.
RowSource byFeature(const Matrix& matrix, const TextParts& parts) {
    return {parts.features.size() + 1, [&](size_t row, std::vector<std::string_view>* cells) {
                cells->clear();
                if (row == 0) {
                    cells->push_back("feature");
                    cells->insert(cells->end(), parts.numbers.begin(), parts.numbers.end());
                    return;
                }
                cells->push_back(parts.featureNames[row - 1]);
                uint32_t feature = parts.features[row - 1];
                for (size_t column = 0; column < matrix.columns(); ++column) {
                    cells->push_back(parts.cellText(matrix, column, feature));
                }
            }};
}

// A variant per line with its properties, a feature per column.
RowSource byVariant(const Matrix& matrix, const TextParts& parts) {
    return {matrix.columns() + 1, [&](size_t row, std::vector<std::string_view>* cells) {
                cells->clear();
                if (row == 0) {
                    cells->insert(cells->end(), parts.propertyNames.begin(), parts.propertyNames.end());
                    cells->insert(cells->end(), parts.featureNames.begin(), parts.featureNames.end());
                    return;
                }
                const std::vector<std::string>& values = parts.propertyValues[row - 1];
                cells->insert(cells->end(), values.begin(), values.end());
                for (uint32_t feature : parts.features) cells->push_back(parts.cellText(matrix, row - 1, feature));
            }};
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
void printText(const Options& options, const Matrix& matrix) {
    TextParts parts(options, matrix);
    RowSource numbered = legend(matrix, parts);
    std::vector<size_t> numberedWidths = columnWidths(numbered);
    if (parts.features.empty()) {
        printColumns(numbered, numberedWidths, "");
        printf("\nno feature in any loaded layer\n");
        return;
    }
    RowSource wide = byFeature(matrix, parts);
    RowSource tall = byVariant(matrix, parts);
    std::vector<size_t> wideWidths = columnWidths(wide);
    std::vector<size_t> tallWidths = columnWidths(tall);
    size_t width = std::max(columnsWidth(numbered, numberedWidths), columnsWidth(wide, wideWidths));
    size_t tallWidth = columnsWidth(tall, tallWidths);
    if (tallWidth < width) {
        width = tallWidth;
        printColumns(tall, tallWidths, "");
    } else {
        printColumns(numbered, numberedWidths, "");
        printf("\n");
        printColumns(wide, wideWidths, "");
    }
    size_t terminal = terminalWidth();
    if (terminal > 0 && width > terminal) {
        fflush(stdout);
        printDiagnostic("the matrix is " + countText(width) + " characters wide, the terminal " +
                        countText(terminal) + "; --csv or --json suit a script");
    }
}

void printCsv(const Options& options, const Matrix& matrix) {
    std::vector<std::string> header = {"feature"};
    for (size_t column = 0; column < matrix.columns(); ++column) header.push_back(variantName(matrix.variant(column)));
    printCsvRow(header);
    for (uint32_t feature : matrix.features().inNameOrder()) {
        std::vector<std::string> row = {matrix.features().name(feature)};
        for (size_t column = 0; column < matrix.columns(); ++column) {
            uint8_t cell = matrix.cell(column, feature);
            if (options.attribute) {
                row.push_back(cell & kGiven ? matrix.values().text(matrix.value(column, feature)) : "");
            } else {
                row.push_back(!(cell & kHeld) ? "" : cell & kSupported ? "1" : "0");
            }
        }
        printCsvRow(row);
    }
}

// Written as it is made: a build's features times its variants would not fit in memory as one
// JSON value.
void printJson(const Options& options, const Matrix& matrix) {
    JsonWriter out(stdout, JsonWriter::Form::kIndented);
    out.beginObject();
    out.key("attribute");
    out.value(options.attribute ? Json(*options.attribute) : Json(nullptr));
    out.key("variants");
    out.beginArray();
    for (size_t column = 0; column < matrix.columns(); ++column) {
        Json properties = Json::object();
        for (const auto& property : matrix.variant(column).properties) properties[property.first] = property.second;
        out.value({{"name", variantName(matrix.variant(column))}, {"properties", properties}});
    }
    out.end();
    out.key("features");
    out.beginArray();
    // Cells repeat: each kind of cell, and each value, is made into text once.
    std::unordered_map<uint64_t, std::string> cellTexts;
    for (uint32_t feature : matrix.features().inNameOrder()) {
        out.beginObject();
        out.key("feature");
        out.value(matrix.features().name(feature));
        out.key("cells");
        out.beginArray();
        for (size_t column = 0; column < matrix.columns(); ++column) {
            uint8_t cell = matrix.cell(column, feature);
            uint32_t value = options.attribute && (cell & kGiven) ? matrix.value(column, feature) : 0;
            uint64_t kind = options.attribute ? (uint64_t{value} << 8 | (cell & (kGiven | 3 << kFromShift)))
                                              : cell & (kHeld | kSupported | 3 << kDecidedShift);
            auto text = cellTexts.find(kind);
            if (text == cellTexts.end()) {
                Json made;
                if (options.attribute) {
                    bool given = cell & kGiven;
                    made = {{"value", given ? Json(matrix.values().text(value)) : Json(nullptr)},
                            {"from", given ? Json(kLayers[givenFrom(cell)].name) : Json(nullptr)}};
                } else {
                    bool held = cell & kHeld;
                    made = {{"supported", held ? Json(bool(cell & kSupported)) : Json(nullptr)},
                            {"decidedBy", held ? Json(kLayers[decidedBy(cell)].name) : Json(nullptr)}};
                }
                text = cellTexts.emplace(kind, out.text(made)).first;
            }
            out.raw(text->second);
        }
        out.end();
        out.end();
    }
    out.end();
    out.end();
    printf("\n");
}

int runMatrix(const Options& options) {
    Matrix matrix(options);
    bool failed = false;
    std::string error;
    if (!loadMatrix(options, &matrix, &failed, &error)) {
        printDiagnostic(error);
        return kTroubleStatus;
    }
    matrix.noteHeldNowhere();
    // The variants that answered still show, without those that did not.
    if (matrix.columns() == 0) {
        return kTroubleStatus;
    } else if (options.csv) {
        printCsv(options, matrix);
    } else if (options.json) {
        printJson(options, matrix);
    } else {
        printText(options, matrix);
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

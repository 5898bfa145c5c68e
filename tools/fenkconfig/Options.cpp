// getopt_long over the command line, with our own messages so that every usage
// error is one line that says what to do.

#include "Options.h"

#include <getopt.h>

#include <cstdlib>

namespace fenkconfig {

namespace {

enum LongOnly {
    kRoot = 256, kImage, kProps, kProp, kJson, kCsv, kToRoot, kToImage, kToProps, kToProp, kThis, kHelp,
    kVersion
};

const option kLongOptions[] = {
        {"root", required_argument, nullptr, kRoot},
        {"image", required_argument, nullptr, kImage},
        {"props", required_argument, nullptr, kProps},
        {"prop", required_argument, nullptr, kProp},
        {"json", no_argument, nullptr, kJson},
        {"csv", no_argument, nullptr, kCsv},
        {"to-root", required_argument, nullptr, kToRoot},
        {"to-image", required_argument, nullptr, kToImage},
        {"to-props", required_argument, nullptr, kToProps},
        {"to-prop", required_argument, nullptr, kToProp},
        {"this", no_argument, nullptr, kThis},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
};

const char* argumentName(int option) {
    switch (option) {
        case kRoot: return "--root needs a directory";
        case kImage: return "--image needs NAME=FILE";
        case kProps: return "--props needs a file";
        case kToRoot: return "--to-root needs a directory";
        case kToImage: return "--to-image needs NAME=FILE";
        case kToProps: return "--to-props needs a file";
        case kToProp: return "--to-prop needs NAME=VALUE";
        case 'a': return "-a needs an ATTRIBUTE";
        default: return "--prop needs NAME=VALUE";
    }
}

}  // namespace

const char* usageText() {
    return "Usage: fenkconfig [OPTION...] COMMAND [ARG...]\n"
           "Runs the feature configuration store on a device tree and shows what it loaded.\n"
           "\n"
           "Commands:\n"
           "  list                     the merged feature list, as getAllFenkFeature gives it\n"
           "  has FEATURE              true or false; exit status 1 when not supported\n"
           "  get FEATURE ATTRIBUTE [DEFAULT]\n"
           "                           the attribute's value, or DEFAULT (empty when not given)\n"
           "  explain [FEATURE...]     what each layer says of each feature, and the answer\n"
           "  features                 the name of every feature in a loaded layer, one per line\n"
           "  dump                     the three layers and the properties the load read\n"
           "  props                    every property the load wrote, in getprop form\n"
           "  matrix [FEATURE...]      every variant of the tree side by side: the support,\n"
           "                           or with -a the value of an attribute\n"
           "  diff                     the merged listing against side B's (--to- options);\n"
           "                           exit status 1 when they differ\n"
           "  check                    published ro.vendor. properties that the store\n"
           "                           contradicts, in every variant; exit status 1 if any\n"
           "  lint FILE...             checks configuration files; exit status 1 on an error\n"
           "\n"
           "Options:\n"
           "  --root DIR         the device tree (default $ANDROID_PRODUCT_OUT, else /, or an\n"
           "                     empty tree with --image)\n"
           "  --image NAME=FILE  a partition image (ext4 or EROFS, raw or sparse) at /NAME of\n"
           "                     the tree, over what --root has there; repeatable\n"
           "  --props FILE       properties in build.prop or getprop form, instead of the\n"
           "                     tree's build.prop files; repeatable\n"
           "  --prop NAME=VALUE  one property, applied after the files; repeatable\n"
           "  -v                 notes on the property files and the store's info log on\n"
           "                     stderr; -vv for debug lines too\n"
           "  --json             JSON output (explain, dump, props, matrix)\n"
           "  --csv              CSV output, RFC 4180 (matrix)\n"
           "  -a ATTRIBUTE       matrix: the attribute's value as the store gives it\n"
           "  --to-root DIR      diff: side B's device tree\n"
           "  --to-image NAME=FILE\n"
           "                     diff: side B's image of partition NAME, instead of side\n"
           "                     A's; repeatable\n"
           "  --to-props FILE    diff: side B's property files, instead of side A's --props\n"
           "                     (or the tree's); repeatable\n"
           "  --to-prop NAME=VALUE\n"
           "                     diff: one property of side B, applied after side A's\n"
           "                     --prop values; repeatable\n"
           "  --this             check: only the variant that the other options give\n"
           "  --help             this text\n"
           "  --version          the version\n"
           "\n"
           "Variants:\n"
           "  matrix and check load every variant of the tree: each combination of the\n"
           "  values of these properties, every other property as the options give it:\n"
           "    ro.boot.vendor.fenk.feature_sku  empty, and each SKU of a\n"
           "                                     /vendor/etc/fenk_config_SKU.ini\n"
           "    ro.boot.oem_name                 when ro.fenk.oem.all.in.one.support is\n"
           "                                     yes: each NAME of an\n"
           "                                     /oem/NAME/etc/fenk_config.ini, else the\n"
           "                                     name that the options give\n"
           "    ro.product.country.region        when ro.fenk.xgm.activate is true: empty,\n"
           "                                     and each REGION for which\n"
           "                                     ro.xgm.config.regiondir followed by\n"
           "                                     REGION/feature_config/fenk_config.ini\n"
           "                                     exists\n"
           "\n"
           "  A variant is named by its properties as NAME=VALUE joined by one space, and\n"
           "  variants come in strcmp order of their names. Each variant, and each side of\n"
           "  diff (side A as the options give it, side B with the --to- options over\n"
           "  them), is loaded by the real store in a process of its own, on properties of\n"
           "  its own.\n"
           "\n"
           "Output of matrix, diff and check:\n"
           "  matrix prints a legend that numbers the variants, then one row per feature in\n"
           "  strcmp order, one column per variant: yes, no, or - when no loaded layer\n"
           "  holds the feature; with -a the value (\"\" when empty), or - for the default.\n"
           "  With --csv the header is feature and then one column per variant, named as\n"
           "  above; cells are 1 (supported), 0 (held, not supported) or empty (no loaded\n"
           "  layer holds it); with -a the value, or empty for the default. Lines end in\n"
           "  CRLF. With --json: {\"attribute\": NAME or null, \"variants\": [{\"name\": NAME,\n"
           "  \"properties\": {PROPERTY: VALUE}}], \"features\": [{\"feature\": NAME,\n"
           "  \"cells\": [CELL]}]}, one CELL per variant in the order of \"variants\":\n"
           "  {\"supported\": true, false or null, \"decidedBy\": LAYER or null}, or with -a\n"
           "  {\"value\": VALUE or null, \"from\": LAYER or null}; null where no layer gives\n"
           "  it.\n"
           "\n"
           "  diff prints one line per difference of the two merged listings, in strcmp\n"
           "  order of the key: -KEY=VALUE for side A's entry, +KEY=VALUE for side B's,\n"
           "  the - line first; nothing else. A side whose base layer is not loaded lists\n"
           "  nothing. -v adds on stderr, for each key that differs, the layer that gave\n"
           "  each side's entry, or why the side has none.\n"
           "\n"
           "  check prints one line per ro.vendor. property that the load published and\n"
           "  that the store's answer for the same feature and attribute contradicts:\n"
           "    VARIANT: [PROPERTY]: [VALUE] published by LAYER; the store answers ANSWER\n"
           "  A higher layer that disables a zygote feature or changes one of its\n"
           "  attributes cannot change what a lower layer published: ro. properties are\n"
           "  write-once.\n"
           "\n"
           "Use -- before an argument that starts with '-'.\n"
           "\n"
           "Exit status:\n"
           "  0  ok; no difference (diff); no contradiction (check)\n"
           "  1  not supported (has), errors found (lint), a difference (diff),\n"
           "     a contradiction (check)\n"
           "  2  usage or input trouble: a bad command line, a file or tree that cannot be\n"
           "     read, or a store that could not be evaluated\n";
}

bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
    const char* productOut = getenv("ANDROID_PRODUCT_OUT");
    if (productOut != nullptr) options->root = productOut;

    opterr = 0;
    optind = 1;
    for (;;) {
        int c = getopt_long(argc, argv, ":va:", kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
            case kRoot:
                if (optarg[0] == '\0') {
                    *error = argumentName(kRoot);
                    return false;
                }
                options->root = optarg;
                break;
            case kImage: options->images.push_back(optarg); break;
            case kProps: options->propFiles.push_back(optarg); break;
            case kProp: options->props.push_back(optarg); break;
            case 'v': ++options->verbosity; break;
            case 'a': options->attribute = optarg; break;
            case kJson: options->json = true; break;
            case kCsv: options->csv = true; break;
            case kToRoot: options->to.root = optarg; break;
            case kToImage: options->to.images.push_back(optarg); break;
            case kToProps: options->to.propFiles.push_back(optarg); break;
            case kToProp: options->to.props.push_back(optarg); break;
            case kThis: options->thisVariant = true; break;
            case kHelp: options->help = true; break;
            case kVersion: options->version = true; break;
            case ':':
                *error = std::string(argumentName(optopt));
                return false;
            default:
                // For a long option getopt leaves optopt 0; the word it rejected is the last one read.
                *error = optopt != 0 ? std::string("unknown option '-") + static_cast<char>(optopt) + "'"
                                     : std::string("unknown option '") + argv[optind - 1] + "'";
                return false;
        }
    }
    if (optind < argc) options->command = argv[optind++];
    for (; optind < argc; ++optind) options->args.push_back(argv[optind]);
    return true;
}

unsigned givenCommandOptions(const Options& options) {
    unsigned given = 0;
    if (options.json) given |= kJsonOption;
    if (options.csv) given |= kCsvOption;
    if (options.attribute) given |= kAttributeOption;
    if (options.to.root || !options.to.images.empty() || !options.to.propFiles.empty() ||
        !options.to.props.empty()) {
        given |= kOtherSideOptions;
    }
    if (options.thisVariant) given |= kThisOption;
    return given;
}

}  // namespace fenkconfig

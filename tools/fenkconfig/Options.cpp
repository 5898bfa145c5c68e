// getopt_long over the command line, with our own messages so that every usage
// error is one line that says what to do.

#include "Options.h"

#include <getopt.h>

#include <cstdlib>

namespace fenkconfig {

namespace {

enum LongOnly { kRoot = 256, kProps, kProp, kJson, kHelp, kVersion };

const option kLongOptions[] = {
        {"root", required_argument, nullptr, kRoot},
        {"props", required_argument, nullptr, kProps},
        {"prop", required_argument, nullptr, kProp},
        {"json", no_argument, nullptr, kJson},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
};

const char* argumentName(int option) {
    switch (option) {
        case kRoot: return "--root needs a directory";
        case kProps: return "--props needs a file";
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
           "  lint FILE...             checks configuration files; exit status 1 on an error\n"
           "\n"
           "Options:\n"
           "  --root DIR         the device tree (default $ANDROID_PRODUCT_OUT, else /)\n"
           "  --props FILE       properties in build.prop or getprop form, instead of the\n"
           "                     tree's build.prop files; repeatable\n"
           "  --prop NAME=VALUE  one property, applied after the files; repeatable\n"
           "  -v                 notes on the property files and the store's info log on\n"
           "                     stderr; -vv for debug lines too\n"
           "  --json             JSON output (explain, dump, props)\n"
           "  --help             this text\n"
           "  --version          the version\n"
           "\n"
           "Use -- before an argument that starts with '-'.\n"
           "\n"
           "Exit status:\n"
           "  0  ok\n"
           "  1  not supported (has), or errors found (lint)\n"
           "  2  usage or input trouble\n";
}

bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
    const char* productOut = getenv("ANDROID_PRODUCT_OUT");
    options->root = productOut != nullptr && productOut[0] != '\0' ? productOut : "/";

    opterr = 0;
    optind = 1;
    for (;;) {
        int c = getopt_long(argc, argv, ":v", kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
            case kRoot: options->root = optarg; break;
            case kProps: options->propFiles.push_back(optarg); break;
            case kProp: options->props.push_back(optarg); break;
            case 'v': ++options->verbosity; break;
            case kJson: options->json = true; break;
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

unsigned givenCommandOptions(const Options& options) { return options.json ? unsigned{kJsonOption} : 0u; }

}  // namespace fenkconfig

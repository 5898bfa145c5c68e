// getopt_long over the command line, with our own messages so that every usage
// error is one line that says what to do.

#include "Options.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <android-base/parseint.h>

#include "OptionNames.h"
#include "device/ChildProcess.h"
#include "device/Device.h"
#include "output/NearNames.h"

namespace fenkconfig {

namespace {

// "-" is standard input, as for most tools that read files.
std::string propertyFile(const char* argument) {
    // Turning the dash into a path here lets the code that opens property files treat standard
    // input like any other file.
    return strcmp(argument, "-") == 0 ? "/dev/stdin" : argument;
}

// NAME=FILE, both given, or a package FILE that is there.
bool isImage(const char* argument) {
    // The first '=' splits the argument, so a package whose path contains one is taken as
    // NAME=FILE. Only the form without '=' is checked on disk; for NAME=FILE it is enough that
    // both sides are non-empty, so vendor= and =vendor.img are refused.
    const char* eq = strchr(argument, '=');
    if (eq == nullptr) return argument[0] != '\0' && access(argument, F_OK) == 0;
    return eq != argument && eq[1] != '\0';
}

// Comparing the whole string refuses ab and the empty argument, which a look at the first letter
// alone would not.
bool setSlot(const char* argument, Options* options) {
    if (strcmp(argument, "a") != 0 && strcmp(argument, "b") != 0) return false;
    options->slot = argument[0];
    return true;
}

// The value is stored even when it is refused; that does no harm because parseOptions stops at the
// first false.
bool setRoot(const char* argument, Options* options) {
    options->root = argument;
    return argument[0] != '\0';
}

// What -j takes, "a number from 1 to " and kMaxJobs, written when the tool is built.
struct JobsNeeded {
    // The 19 characters of the text, at most 10 digits of an int and the final NUL take 30 of the
    // 32 bytes. Longer wording needs a larger array. The bytes not written stay zero and end the
    // string.
    char text[32] = "a number from 1 to ";
    constexpr JobsNeeded() {
        char digits[12] = {};
        size_t count = 0;
        // Digits come out lowest first, so they are collected and then copied backwards: a maximum
        // of 64 gives '4', '6' and is written as 64.
        for (int n = kMaxJobs; n > 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
        size_t at = sizeof("a number from 1 to ") - 1;
        while (count > 0) text[at++] = digits[--count];
    }
};
// The option table keeps a pointer into this object, so it must live as long as the table does.
constexpr JobsNeeded kJobsNeeded;

bool setJobs(const char* argument, Options* options) {
    // ParseInt refuses trailing characters and numbers outside 1 to kMaxJobs, and leaves jobs as
    // it was when it fails.
    return android::base::ParseInt(argument, &options->jobs, 1, kMaxJobs);
}

// Adding an option is adding its entry here (and its field to Options).
const OptionSpec kOptionTable[] = {
        {0, longName(kRootFlag), "DIR", "a directory", nullptr,
         "the device tree (default $ANDROID_PRODUCT_OUT, else /, or an\n"
         "empty tree with --image)",
         setRoot},
        {0, longName(kImageFlag), "NAME=FILE", "NAME=FILE or a package FILE", nullptr,
         "a partition image (ext4 or EROFS, raw or sparse) at /NAME of\n"
         "the tree, over what --root has there; repeatable. A package\n"
         "(a super image, raw or sparse; a target-files zip; a zip of\n"
         "images) given alone as FILE puts each partition it holds at\n"
         "its place; NAME=FILE:PART takes one (vendor=super.img:vendor_b,\n"
         "vendor=target_files.zip:VENDOR, system=f.zip:IMAGES/system.img)",
         [](const char* a, Options* o) {
             o->images.push_back(a);
             return isImage(a);
         },
         true},
        {0, longName(kSlotFlag), "SLOT", "a or b", nullptr,
         "a or b: the slot whose partitions a package gives where it\n"
         "holds both (default a, said on stderr)",
         setSlot},
        {0, longName(kPropsFlag), "FILE", "a file", nullptr,
         "properties in build.prop or getprop form, instead of the\n"
         "tree's build.prop files; - for standard input; repeatable",
         [](const char* a, Options* o) {
             o->propFiles.push_back(propertyFile(a));
             return true;
         },
         true},
        {0, longName(kPropFlag), "NAME=VALUE", "NAME=VALUE", nullptr,
         "one property, applied after the files; repeatable",
         [](const char* a, Options* o) {
             // Any text is accepted at this point; propertyLines checks the NAME=VALUE form when
             // the device is set up.
             o->props.push_back(a);
             return true;
         },
         true},
        {'v', nullptr, nullptr, nullptr, nullptr,
         "notes on the property files and the store's info log on\n"
         "stderr; -vv for debug lines too",
         [](const char*, Options* o) {
             // Counted, not set, so -vv gives 2. That works because parseOptions lets options
             // without an argument repeat.
             ++o->verbosity;
             return true;
         }},
        {0, "json", nullptr, nullptr, "explain dump props matrix",
         "JSON output (explain, dump, props, matrix)",
         [](const char*, Options* o) {
             o->json = true;
             return true;
         }},
        {0, "csv", nullptr, nullptr, "matrix",
         "CSV output, RFC 4180 (matrix)",
         [](const char*, Options* o) {
             o->csv = true;
             return true;
         }},
        {0, "sarif", nullptr, nullptr, "lint check",
         "SARIF 2.1.0 output, for code-scanning services (lint,\n"
         "check)",
         [](const char*, Options* o) {
             o->sarif = true;
             return true;
         }},
        {'W', nullptr, "error", "'error', as in -Werror", "lint",
         "-Werror, as clang and Android lint take it: lint's\n"
         "warnings count as errors, for exit status 1",
         [](const char* a, Options* o) {
             // getopt reads -Werror as the option W with the attached argument error. Any other
             // word makes this return false, which ends the parse.
             o->warningsAreErrors = true;
             return strcmp(a, "error") == 0;
         }},
        {'a', nullptr, "ATTRIBUTE", "an ATTRIBUTE", "matrix",
         "matrix: the attribute's value as the store gives it",
         [](const char* a, Options* o) {
             o->attribute = a;
             return true;
         }},
        {0, longName(kToRootFlag), "DIR", "a directory", "diff report",
         "diff, report: side B's device tree",
         [](const char* a, Options* o) {
             o->to.root = a;
             return true;
         }},
        {0, longName(kToImageFlag), "NAME=FILE", "NAME=FILE or a package FILE", "diff report",
         "diff, report: side B's image of partition NAME, instead\n"
         "of side A's; repeatable",
         [](const char* a, Options* o) {
             // Side B's values go into options->to, apart from side A's, so the two sides can be
             // combined later.
             o->to.images.push_back(a);
             return isImage(a);
         },
         true},
        {0, longName(kToPropsFlag), "FILE", "a file", "diff report",
         "diff, report: side B's property files, instead of side\n"
         "A's --props (or the tree's); repeatable",
         [](const char* a, Options* o) {
             o->to.propFiles.push_back(propertyFile(a));
             return true;
         },
         true},
        {0, longName(kToPropFlag), "NAME=VALUE", "NAME=VALUE", "diff report",
         "diff, report: one property of side B, applied after side\n"
         "A's --prop values; repeatable",
         [](const char* a, Options* o) {
             o->to.props.push_back(a);
             return true;
         },
         true},
        {0, "this", nullptr, nullptr, "check",
         "check: only the variant that the other options give",
         [](const char*, Options* o) {
             o->thisVariant = true;
             return true;
         }},
        {'o', nullptr, "FILE", "a FILE", "report",
         "report: write the page to FILE; - for standard output,\n"
         "the default unless it is a terminal",
         [](const char* a, Options* o) {
             // The dash is stored as it is, unlike for property files, where propertyFile turns it
             // into a path.
             o->output = a;
             return a[0] != '\0';
         }},
        {'j', "jobs", "N", kJobsNeeded.text, "matrix check diff report",
         "matrix, check, diff, report: N variants or sides at once\n"
         "(default: one per CPU that the process may use)",
         setJobs},
        {'h', "help", nullptr, nullptr, nullptr,
         "this text",
         [](const char*, Options* o) {
             // Only a flag is set and parsing goes on, so an unknown option after --help is still
             // an error.
             o->help = true;
             return true;
         }},
        {0, "version", nullptr, nullptr, nullptr,
         "the version",
         [](const char*, Options* o) {
             o->version = true;
             return true;
         }},
};

// Takes the name without its dashes. Entries with only a short name have a null longName and must
// be skipped before strcmp. The result points into the table, so callers can compare entries by
// address.
const OptionSpec* byName(const char* longName) {
    for (const OptionSpec& option : kOptionTable) {
        if (option.longName != nullptr && strcmp(option.longName, longName) == 0) return &option;
    }
    return nullptr;
}

// getopt's value for a long-only option: its index in the table past every short name.
constexpr int kLongOnlyBase = 256;

// Short names are below 256, so the two ranges cannot meet. --root at index 0 becomes 256 and
// --image at index 1 becomes 257, while -j and --jobs both give 'j' and so lead to the same entry.
int getoptValue(size_t index) {
    const OptionSpec& option = kOptionTable[index];
    return option.shortName != 0 ? option.shortName : kLongOnlyBase + static_cast<int>(index);
}

// Returns the entry that getopt's value stands for, or nullptr.
const OptionSpec* byGetoptValue(int value) {
    // The '?' that getopt returns for an option it rejects matches no entry, so it ends in
    // nullptr.
    for (size_t i = 0; i < std::size(kOptionTable); ++i) {
        if (getoptValue(i) == value) return &kOptionTable[i];
    }
    return nullptr;
}

// getopt_long's short option string, ':' first so that a missing argument is told apart.
std::string shortOptions() {
    // A colon after a letter marks an option that takes an argument; the present table gives
    // ":vW:a:o:j:h".
    std::string text = ":";
    for (const OptionSpec& option : kOptionTable) {
        if (option.shortName == 0) continue;
        text += option.shortName;
        if (option.argument != nullptr) text += ':';
    }
    return text;
}

// The null third field makes getopt_long return the value itself instead of storing it through a
// pointer.
std::vector<option> longOptions() {
    std::vector<option> table;
    for (size_t i = 0; i < std::size(kOptionTable); ++i) {
        const OptionSpec& entry = kOptionTable[i];
        if (entry.longName == nullptr) continue;
        table.push_back({entry.longName, entry.argument != nullptr ? required_argument : no_argument,
                         nullptr, getoptValue(i)});
    }
    // getopt_long finds the end of the table by this all-zero entry; without it the search would
    // run past the vector.
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// An entry that takes an argument must have its needs text, since a null pointer cannot be
// appended to a string.
std::string needsMessage(const OptionSpec& option) {
    return optionFlag(option) + " needs " + option.needs;
}

// The column where --help's option descriptions start.
constexpr size_t kOptionHelpColumn = 21;

}  // namespace

// Each image and property is paired with the flag it came from, so that a later message can name
// the option as it was typed.
DeviceSettings deviceOf(const Options& options) {
    DeviceSettings device;
    device.root = options.root;
    for (const std::string& image : options.images) device.images.push_back({image, kImageFlag});
    device.propFiles = options.propFiles;
    for (const std::string& prop : options.props) device.props.push_back({prop, kPropFlag});
    device.verbosity = options.verbosity;
    return device;
}

std::string optionFlag(const OptionSpec& option) {
    return option.longName != nullptr ? std::string("--") + option.longName
                                      : std::string("-") + option.shortName;
}

// An entry without a command list fits every command. Otherwise the list is split at spaces and
// whole words are compared, so report matches "diff report" but rep does not. An empty command
// matches no list.
bool takesOption(const OptionSpec& option, const std::string& command) {
    if (option.commands == nullptr) return true;
    for (const char* word = option.commands; *word != '\0';) {
        size_t length = strcspn(word, " ");
        // The comparison covers all of command against just length characters of the list, as the
        // word is not NUL-terminated there.
        if (command.compare(0, std::string::npos, word, length) == 0) return true;
        word += length;
        word += strspn(word, " ");
    }
    return false;
}

std::string helpEntry(const std::string& name, const char* description, size_t column) {
    std::string text = "  " + name;
    // At least two spaces must separate name and description. With column 21, "  --image
    // NAME=FILE" has 19 characters and just fits, while "  --to-image NAME=FILE" has 22 and pushes
    // its description to the next line.
    if (text.size() + 2 <= column) {
        text.append(column - text.size(), ' ');
    } else {
        text += "\n" + std::string(column, ' ');
    }
    for (const char* c = description; *c != '\0'; ++c) {
        text += *c;
        // Each line break inside a description is followed by the indent, so table entries hold
        // plain line breaks and no padding of their own.
        if (*c == '\n') text.append(column, ' ');
    }
    return text + "\n";
}

std::string optionsHelp() {
    std::string text;
    for (const OptionSpec& option : kOptionTable) {
        std::string name = option.shortName != 0 && option.longName != nullptr
                                   ? std::string("-") + option.shortName + ", --" + option.longName
                                   : optionFlag(option);
        if (option.argument != nullptr) name += std::string(" ") + option.argument;
        std::string help = option.help;
        // The partition names are added when the help is built, so the list follows partitionNames
        // and need not be kept in the table.
        if (&option == byName(longName(kImageFlag))) {
            help += "\nNAME:";
            for (const std::string& partition : partitionNames()) help += " " + partition;
        }
        text += helpEntry(name, help.c_str(), kOptionHelpColumn);
    }
    return text;
}

// Works in three steps: the default root from the environment, the options one by one through
// their table entries, then the remaining words as command and arguments. On false, *options may
// already hold the values read before the error. Whether an option suits the command is not
// checked here, since the command is known only at the end.
bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
    const char* productOut = getenv("ANDROID_PRODUCT_OUT");
    // Set before the loop so that a --root on the command line replaces it.
    if (productOut != nullptr) options->root = productOut;

    static const std::string kShortOptions = shortOptions();
    static const std::vector<option> kLongOptions = longOptions();
    // Silences getopt's own messages, since the errors are worded here.
    opterr = 0;
    optind = 1;
    for (;;) {
        // getopt_long moves words that are not options to the end of argv, so options may also
        // follow the command, as in "explain --json nfc". It also prefers an exact name, so --prop
        // is not mistaken for a short form of --props.
        int c = getopt_long(argc, argv, kShortOptions.c_str(), kLongOptions.data(), nullptr);
        if (c == -1) break;
        // The leading colon in the short option string makes getopt return this for a missing
        // argument, with the option's table value in optopt.
        if (c == ':') {
            *error = needsMessage(*byGetoptValue(optopt));
            return false;
        }
        const OptionSpec* option = byGetoptValue(c);
        if (option == nullptr) {
            // For a long option getopt leaves optopt 0; the word it rejected is the last one read.
            if (optopt != 0) {
                *error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
                return false;
            }
            std::string word = argv[optind - 1];
            *error = "unknown option '" + word + "'";
            std::vector<std::string> flags;
            for (const OptionSpec& known : kOptionTable) {
                if (known.longName != nullptr) flags.push_back(optionFlag(known));
            }
            // Only the part before '=' is compared, so --rot=out is looked up as --rot; without
            // '=' the whole word is used.
            std::vector<std::string> near = nearestNames(word.substr(0, word.find('=')), flags, 1);
            if (!near.empty()) *error += "; nearest: " + near[0];
            return false;
        }
        // A second value would silently replace the first, so it is refused unless the entry is
        // repeatable. Entries are compared by address, so "-j 2 --jobs 3" counts as given twice
        // too.
        if (option->argument != nullptr && !option->repeatable &&
            std::find(options->given.begin(), options->given.end(), option) != options->given.end()) {
            *error = optionFlag(*option) + " given twice; give it once";
            return false;
        }
        // optarg is null for an option without an argument, so the apply function of such an entry
        // must return true; the message below needs both optarg and the needs text.
        if (!option->apply(optarg, options)) {
            *error = needsMessage(*option) + ", not '" + optarg + "'";
            // "--image vendor vendor.img": the file went into a word of its own.
            if (option == byName(longName(kImageFlag)) || option == byName(longName(kToImageFlag))) {
                // argv[optind] is the next word not yet read. The hint is given only if that word
                // names an existing file, and for the example above it suggests --image
                // vendor=vendor.img.
                if (strchr(optarg, '=') == nullptr && optind < argc && access(argv[optind], F_OK) == 0) {
                    *error += "; for that file write " + optionFlag(*option) + " " + optarg + "=" +
                              argv[optind];
                }
            }
            return false;
        }
        // Recorded only after apply succeeded, in command-line order and once per use.
        options->given.push_back(option);
    }
    // What is left is not an option: the first word is the command, the rest its arguments. With
    // no words left, command and args keep what they held before.
    if (optind < argc) options->command = argv[optind++];
    for (; optind < argc; ++optind) options->args.push_back(argv[optind]);
    return true;
}

}  // namespace fenkconfig

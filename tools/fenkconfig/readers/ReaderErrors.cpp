// The reader reports through a process-wide callback; it is ours only for the
// one load and goes back to the reader's default afterwards.

#include "readers/ReaderErrors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <android-base/strings.h>
#include <hostplatform/HostPlatform.h>

#include "output/Diagnostics.h"

namespace fenkconfig {

namespace {

using android::base::StartsWith;

// What the reader's messages start with.
constexpr char kReaderPrefix[] = "iniparser: ";

std::vector<std::string>* gMessages = nullptr;

std::string formatted(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    std::string message;
    if (n >= 0) {
        message.resize(static_cast<size_t>(n) + 1);
        vsnprintf(&message[0], message.size(), format, again);
        message.pop_back();
    }
    va_end(again);
    return message;
}

int collect(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = formatted(format, args);
    va_end(args);
    if (gMessages != nullptr) gMessages->push_back(message);
    return static_cast<int>(message.size());
}

// As the reader's own default prints, but with the file named as in the tree and each line
// escaped, since it quotes the file's lines.
int printWithTreeFile(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = android::host::withTreeFile(formatted(format, args));
    va_end(args);
    size_t begin = 0;
    while (begin < message.size()) {
        size_t end = message.find('\n', begin);
        if (end == std::string::npos) end = message.size();
        printStderrLine(message.substr(begin, end - begin));
        begin = end + 1;
    }
    return static_cast<int>(message.size());
}

// Turns "iniparser: <what> in PATH (LINE)..." into a finding; other messages keep their text.
ReaderError toError(const std::string& path, const std::string& message) {
    const std::string syntax = std::string(kReaderPrefix) + "syntax error in " + path + " (";
    const std::string tooLong = std::string(kReaderPrefix) + "input line too long in " + path + " (";
    if (StartsWith(message, syntax)) {
        int line = atoi(message.c_str() + syntax.size());
        size_t text = message.find("\n-> ");
        std::string rejected = text == std::string::npos ? "" : message.substr(text + 4);
        while (!rejected.empty() && rejected.back() == '\n') rejected.pop_back();
        return {line, "the reader rejects this line, so none of the file loads: " + rejected};
    }
    if (StartsWith(message, tooLong)) {
        return {atoi(message.c_str() + tooLong.size()),
                "line too long for the reader, so none of the file loads"};
    }
    std::string text = StartsWith(message, kReaderPrefix) ? message.substr(strlen(kReaderPrefix)) : message;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return {0, "the reader rejects the file: " + text};
}

}  // namespace

void printStoreReaderErrors() { iniparser_set_error_callback(printWithTreeFile); }

dictionary* loadWithErrors(const std::string& path, std::vector<ReaderError>* errors) {
    std::vector<std::string> messages;
    gMessages = &messages;
    iniparser_set_error_callback(collect);
    dictionary* dict = iniparser_load(path.c_str());
    iniparser_set_error_callback(nullptr);
    gMessages = nullptr;
    for (const std::string& message : messages) errors->push_back(toError(path, message));
    if (dict == nullptr && messages.empty()) errors->push_back({0, "the reader rejects the file"});
    return dict;
}

}  // namespace fenkconfig

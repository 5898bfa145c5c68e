// The reader reports through a process-wide callback; it is ours only for the
// one load and goes back to the reader's default afterwards.

#include "ReaderErrors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace fenkconfig {

namespace {

// Null except while loadWithErrors runs a load; collect then drops the text. The callback gets no
// context argument, so the destination has to be a global, which allows one load at a time.
std::vector<std::string>* gMessages = nullptr;

int collect(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring vsnprintf uses up args, so the second pass needs its own copy, taken before
    // that call.
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n >= 0 && gMessages != nullptr) {
        // The extra byte holds the terminating NUL that vsnprintf writes; pop_back then removes it
        // from the string.
        std::string message(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(&message[0], message.size(), format, again);
        message.pop_back();
        gMessages->push_back(std::move(message));
    }
    va_end(again);
    return n;
}

// Turns "iniparser: <what> in PATH (LINE)..." into a finding; other messages keep their text.
ReaderError toError(const std::string& path, const std::string& message) {
    // The prefix contains the path, so it matches only if path is the same text that was given to
    // iniparser_load.
    const std::string syntax = "iniparser: syntax error in " + path + " (";
    const std::string tooLong = "iniparser: input line too long in " + path + " (";
    if (message.compare(0, syntax.size(), syntax) == 0) {
        // atoi stops at the first non-digit: "(12):" gives 12. The rejected text starts 4
        // characters on, past the newline and "-> ".
        int line = atoi(message.c_str() + syntax.size());
        size_t text = message.find("\n-> ");
        std::string rejected = text == std::string::npos ? "" : message.substr(text + 4);
        while (!rejected.empty() && rejected.back() == '\n') rejected.pop_back();
        return {line, "the reader rejects this line, so none of the file loads: " + rejected};
    }
    if (message.compare(0, tooLong.size(), tooLong) == 0) {
        return {atoi(message.c_str() + tooLong.size()),
                "line too long for the reader, so none of the file loads"};
    }
    std::string text = message.compare(0, 11, "iniparser: ") == 0 ? message.substr(11) : message;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return {0, "the reader rejects the file: " + text};
}

}  // namespace

dictionary* loadWithErrors(const std::string& path, std::vector<ReaderError>* errors) {
    std::vector<std::string> messages;
    gMessages = &messages;
    iniparser_set_error_callback(collect);
    dictionary* dict = iniparser_load(path.c_str());
    iniparser_set_error_callback(nullptr);
    // messages is a local, so the pointer to it must not outlive this call.
    gMessages = nullptr;
    for (const std::string& message : messages) errors->push_back(toError(path, message));
    // A null result thus always comes with at least one error, even when the reader said nothing.
    if (dict == nullptr && messages.empty()) errors->push_back({0, "the reader rejects the file"});
    return dict;
}

}  // namespace fenkconfig

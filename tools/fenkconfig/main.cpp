// fenkconfig: runs the real feature configuration store on a device tree and
// shows what it loaded, what it answers and why.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "commands/Hints.h"
#include "commands/OtherSide.h"
#include "device/Device.h"
#include "device/Images.h"
#include "device/LiveChildren.h"
#include "device/PrivateFolder.h"
#include "Options.h"
#include "ToolVersion.h"
#include "output/Diagnostics.h"
#include "readers/PipesReadAhead.h"

namespace {

using fenkconfig::kTroubleStatus;

int usageError(const std::string& message) {
    fenkconfig::printDiagnostic(message + "; try 'fenkconfig --help'");
    return kTroubleStatus;
}

int run(int argc, char** argv) {
    fenkconfig::Options options;
    std::string error;
    if (!fenkconfig::parseOptions(argc, argv, &options, &error)) return usageError(error);
    if (options.help) {
        fputs(fenkconfig::usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        printf("fenkconfig %s\n", fenkconfig::kToolVersion);
        return 0;
    }
    if (!fenkconfig::checkCommand(options, &error)) return usageError(error);
    // Checked before anything is made in it, for every command alike.
    if (!fenkconfig::openTemporaryDirectory(&error)) {
        fenkconfig::printDiagnostic(error);
        return kTroubleStatus;
    }
    fenkconfig::noteRootWithoutPartitions(fenkconfig::deviceOf(options));
    // Side B's tree is side A's, noted already, unless it gives its own.
    if (options.to.root) fenkconfig::noteRootWithoutPartitions(fenkconfig::sideB(options));
    fenkconfig::noteWorkstationRoot(options);
    fenkconfig::noteUnreadProperties(options);
    // Before any child: each child reads the command line's files again, and a pipe only once.
    std::vector<std::string> propFiles = options.propFiles;
    propFiles.insert(propFiles.end(), options.to.propFiles.begin(), options.to.propFiles.end());
    fenkconfig::readPipesAhead(propFiles);
    // Images are opened here, once, so that every child of the command shares them.
    if (!fenkconfig::openRunImages(&options.images, &options.to.images, options.slot, &error) ||
        (fenkconfig::needsStore(options) && !fenkconfig::setUpDevice(fenkconfig::deviceOf(options), &error))) {
        fenkconfig::printDiagnostic(error);
        return kTroubleStatus;
    }
    int status = fenkconfig::runCommand(options);
    // The answer is printed, but an image that failed on the way may have left something out.
    return fenkconfig::imageReadFailed() ? kTroubleStatus : status;
}

}  // namespace

int main(int argc, char** argv) {
    fenkconfig::endRunOnSignals();
    try {
        int status = run(argc, argv);
        // A full disk or a closed pipe must not pass for a complete answer.
        if (fflush(stdout) != 0 || ferror(stdout)) {
            fenkconfig::printDiagnostic("cannot write the output");
            return kTroubleStatus;
        }
        return status;
    } catch (const std::exception& e) {
        // Only running out of memory gets here; say so instead of aborting.
        fenkconfig::printDiagnostic(e.what());
        return kTroubleStatus;
    }
}

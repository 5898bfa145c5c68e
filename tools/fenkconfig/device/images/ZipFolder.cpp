#include "device/images/ZipFolder.h"

#include <limits.h>

namespace fenkconfig {

namespace {

bool fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

}  // namespace

std::unique_ptr<ZipFolder> ZipFolder::open(std::shared_ptr<const ZipArchive> archive, const std::string& folder,
                                           std::string* error) {
    std::unique_ptr<ZipFolder> image(new ZipFolder(std::move(archive)));
    const ZipEntry* self = folder.empty() ? nullptr : image->mArchive->find(folder);
    if (self != nullptr && self->type != ImageEntry::Type::kDirectory) {
        *error = folder + " is not a folder";
        return nullptr;
    }
    image->mNodes.push_back({"", folder, ImageEntry::Type::kDirectory, self, {}});
    std::string prefix = folder.empty() ? folder : folder + "/";
    for (const ZipEntry& entry : image->mArchive->entries()) {
        if (entry.name.size() > prefix.size() && entry.name.compare(0, prefix.size(), prefix) == 0 &&
            !image->add(entry, entry.name.substr(prefix.size()), error)) {
            return nullptr;
        }
    }
    return image;
}

bool ZipFolder::add(const ZipEntry& entry, const std::string& path, std::string* error) {
    const std::string both = " is both a file and a folder";
    // The folder of path's start in the archive.
    const std::string above = entry.name.substr(0, entry.name.size() - path.size());
    uint32_t parent = 0;
    size_t begin = 0;
    for (size_t slash; (slash = path.find('/', begin)) != std::string::npos; begin = slash + 1) {
        auto [at, made] = mPaths.emplace(path.substr(0, slash), static_cast<uint32_t>(mNodes.size()));
        if (made) {
            mNodes.push_back({path.substr(begin, slash - begin),
                              above + path.substr(0, slash),
                              ImageEntry::Type::kDirectory,
                              nullptr,
                              {}});
            mNodes[parent].children.push_back(at->second);
        } else if (mNodes[at->second].type != ImageEntry::Type::kDirectory) {
            return fail(error, above + path.substr(0, slash) + both);
        }
        parent = at->second;
    }
    auto [at, made] = mPaths.emplace(path, static_cast<uint32_t>(mNodes.size()));
    if (!made) {
        // Named before as the folder of another entry: this is that folder's own entry.
        Node& node = mNodes[at->second];
        if (entry.type != ImageEntry::Type::kDirectory || node.entry != nullptr) return fail(error, entry.name + both);
        node.entry = &entry;
        return true;
    }
    mNodes.push_back({path.substr(begin), entry.name, entry.type, &entry, {}});
    mNodes[parent].children.push_back(at->second);
    return true;
}

bool ZipFolder::lookUp(const std::string& path, ImageEntry* entry, std::string*) {
    *entry = ImageEntry();
    uint32_t id = 0;
    if (!path.empty()) {
        auto found = mPaths.find(path);
        if (found == mPaths.end()) return true;
        id = found->second;
    }
    const Node& node = mNodes[id];
    entry->type = node.type;
    entry->id = id;
    bool hasBytes = node.type == ImageEntry::Type::kFile || node.type == ImageEntry::Type::kLink;
    entry->size = hasBytes ? node.entry->size : 0;
    return true;
}

bool ZipFolder::list(const ImageEntry& dir, size_t maxNames, std::vector<std::string>* names, std::string* error) {
    if (dir.id >= mNodes.size() || mNodes[dir.id].type != ImageEntry::Type::kDirectory) {
        return fail(error, "not a folder");
    }
    const Node& node = mNodes[dir.id];
    if (node.children.size() > maxNames) {
        return fail(error, node.path + " holds more than " + std::to_string(maxNames) + " names");
    }
    for (uint32_t child : node.children) names->push_back(mNodes[child].name);
    return true;
}

bool ZipFolder::read(const ImageEntry& entry, uint64_t offset, size_t count, void* out, std::string* error) {
    if (entry.id >= mNodes.size()) return fail(error, "not a file");
    const Node& node = mNodes[entry.id];
    if (node.type != ImageEntry::Type::kFile && node.type != ImageEntry::Type::kLink) {
        return fail(error, node.path + ": not a file");
    }
    const ZipEntry& zipEntry = *node.entry;
    if (node.type == ImageEntry::Type::kLink && zipEntry.size >= PATH_MAX) {
        return fail(error, zipEntry.name + ": a link target of " + std::to_string(zipEntry.size) + " bytes");
    }
    return mArchive->read(zipEntry, offset, out, count, error) || fail(error, zipEntry.name + ": " + *error);
}

}  // namespace fenkconfig

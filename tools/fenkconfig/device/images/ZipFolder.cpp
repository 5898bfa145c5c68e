/*
 * Builds a directory tree from the flat entry names of a zip archive and answers file system
 * queries from it. open() feeds each entry under the folder to add(), which makes the nodes;
 * lookUp(), list() and read() then only consult the finished tree. Nodes sit in one vector and
 * refer to each other by index, and that index is also the id that lookUp() hands out and list()
 * and read() take back. Nodes point at the archive's own entries, so the image shares ownership of
 * the archive.
 */
#include "device/images/ZipFolder.h"

#include <limits.h>

#include <algorithm>

#include "device/images/ReadError.h"

namespace fenkconfig {

namespace {

// Far more names than any package holds under one folder, each a few hundred bytes of the tree:
// crafted names deep in folders of their own would otherwise imply millions.
constexpr size_t kMaxNames = 1 << 20;

}  // namespace

std::unique_ptr<ZipFolder> ZipFolder::open(std::shared_ptr<const ZipArchive> archive, const std::string& folder,
                                           std::string* error) {
    std::unique_ptr<ZipFolder> image(new ZipFolder(std::move(archive), folder));
    // Null also when the folder has no entry of its own and is only implied by the names below it.
    const ZipEntry* self = folder.empty() ? nullptr : image->mArchive->find(folder);
    if (self != nullptr && self->type != ImageEntry::Type::kDirectory) {
        *error = folder + " is not a folder";
        return nullptr;
    }
    // The root must be node 0: add() and lookUp() start there and pathOf() stops there.
    image->mNodes.push_back({"", 0, ImageEntry::Type::kDirectory, self, {}, {}});
    // The slash keeps "VENDOR" from also matching "VENDOR2/a".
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
    // Name by name from the root, each directory made the first time a name implies it.
    uint32_t node = 0;
    for (size_t begin = 0; begin <= path.size();) {
        // Without another slash find() gives npos, which min() cuts to the path's end: "a/b"
        // yields "a", then "b" as the last name.
        size_t end = std::min(path.find('/', begin), path.size());
        bool last = end == path.size();
        std::string name = path.substr(begin, end - begin);
        // Offers the index that the next node would get; a name already there keeps its old index
        // and made is false.
        auto [at, made] = mNodes[node].byName.emplace(name, static_cast<uint32_t>(mNodes.size()));
        uint32_t child = at->second;
        if (made) {
            if (mNodes.size() >= kMaxNames) {
                return fail(error, "it holds more than " + std::to_string(kMaxNames) + " names under " +
                                           (mFolder.empty() ? "its root" : mFolder));
            }
            mNodes[node].children.push_back(child);
            mNodes.push_back({std::move(name), node, last ? entry.type : ImageEntry::Type::kDirectory,
                              last ? &entry : nullptr, {}, {}});
        } else if (mNodes[child].type != ImageEntry::Type::kDirectory ||
                   (last && (entry.type != ImageEntry::Type::kDirectory || mNodes[child].entry != nullptr))) {
            return fail(error, pathOf(child) + " is both a file and a folder");
        } else if (last) {
            // Named before as the folder of other entries: this is its own entry.
            mNodes[child].entry = &entry;
        }
        node = child;
        begin = end + 1;
    }
    return true;
}

std::string ZipFolder::pathOf(uint32_t node) const {
    std::string path;
    // Climbs to the root, putting each name in front of those below it.
    for (; node != 0; node = mNodes[node].parent) path = "/" + mNodes[node].name + path;
    // In a whole-archive image the leading slash goes; min() covers the root, whose path is empty
    // and would make substr(1) throw.
    return mFolder.empty() ? path.substr(std::min<size_t>(1, path.size())) : mFolder + path;
}

// A path that isn't there is no failure: the result is true with *entry left at its defaults.
// Files and links have no children here, so a path leading through one finds nothing, and links
// are not followed.
bool ZipFolder::lookUp(const std::string& path, ImageEntry* entry, std::string*) {
    *entry = ImageEntry();
    uint32_t id = 0;
    for (size_t begin = 0; begin < path.size();) {
        size_t end = std::min(path.find('/', begin), path.size());
        const Node& node = mNodes[id];
        auto found = node.byName.find(path.substr(begin, end - begin));
        if (found == node.byName.end()) return true;
        id = found->second;
        begin = end + 1;
    }
    const Node& node = mNodes[id];
    entry->type = node.type;
    entry->id = id;
    // Only these types may use node.entry unchecked, since add() leaves it null for nothing but
    // directories.
    bool hasBytes = node.type == ImageEntry::Type::kFile || node.type == ImageEntry::Type::kLink;
    entry->size = hasBytes ? node.entry->size : 0;
    return true;
}

bool ZipFolder::list(const ImageEntry& dir, size_t maxNames, std::vector<std::string>* names, std::string* error) {
    if (dir.id >= mNodes.size() || mNodes[dir.id].type != ImageEntry::Type::kDirectory) {
        return fail(error, "not a folder");
    }
    const Node& node = mNodes[dir.id];
    // Checked before the first name is appended, so a refusal leaves *names as it was.
    if (node.children.size() > maxNames) {
        return fail(error, pathOf(dir.id) + " holds more than " + std::to_string(maxNames) + " names");
    }
    for (uint32_t child : node.children) names->push_back(mNodes[child].name);
    return true;
}

bool ZipFolder::read(const ImageEntry& entry, uint64_t offset, size_t count, void* out, std::string* error) {
    if (entry.id >= mNodes.size()) return fail(error, "not a file");
    const Node& node = mNodes[entry.id];
    if (node.type != ImageEntry::Type::kFile && node.type != ImageEntry::Type::kLink) {
        return fail(error, pathOf(entry.id) + ": not a file");
    }
    const ZipEntry& zipEntry = *node.entry;
    // Refused before any byte is read; PATH_MAX counts the terminating null, so a target must be
    // shorter.
    if (node.type == ImageEntry::Type::kLink && zipEntry.size >= PATH_MAX) {
        return fail(error, zipEntry.name + ": a link target of " + std::to_string(zipEntry.size) + " bytes");
    }
    return mArchive->read(zipEntry, offset, out, count, error) || fail(error, zipEntry.name + ": " + *error);
}

}  // namespace fenkconfig

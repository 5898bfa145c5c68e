/*
 * Starts the process that parses an image, and does that process's work. startImageReader makes
 * two socket pairs, one for the door and one for the first connection, and runs serveImage in a
 * new process. That sends either Holdings or a Failure as its first frame, and with Holdings hands
 * the opened file systems to a Server. serve then polls the door and the connections in one loop:
 * each body it receives goes through Server::answer, and an empty answer closes the connection.
 * Clients are served in turn, so a client's wait includes the requests taken before its own.
 */
#include "device/ImageReader.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <android-base/cmsg.h>

#include "device/Confinement.h"
#include "device/Messages.h"
#include "device/images/ImageFile.h"

namespace fenkconfig {

namespace {

using android::base::unique_fd;

// Far more than the processes of a run: one per job, each lane's, this one's.
constexpr size_t kMaxConnections = 4096;

// Turns the body of one request into the body of one answer. It knows nothing of connections and
// keeps no record of who asked, so requests from different clients can be mixed in any order.
class Server {
public:
    explicit Server(std::vector<NamedFileSystem> fileSystems) : mFileSystems(std::move(fileSystems)) {}

    // Returns the answer to a request's body; "" for a body that is no request.
    std::string answer(const std::string& body) {
        // The sizes allocated below come from the image. Running out of memory for one entry
        // becomes a Failure for that request, and the reader goes on serving the others.
        try {
            LookUpRequest lookUp;
            if (decode(body, &lookUp)) return answerLookUp(lookUp);
            ListRequest list;
            if (decode(body, &list)) return answerList(list);
        } catch (const std::bad_alloc&) {
            return encode(Failure{"out of memory"});
        }
        // serve closes the connection on an empty answer, so a client that sends what is no
        // request loses its connection while the others keep theirs.
        return std::string();
    }

private:
    // Finds the entry at path in the file system fs. Returns nullptr with *error when there is
    // no such file system or the lookup fails.
    FileSystemImage* find(uint32_t fs, const std::string& path, ImageEntry* entry, std::string* error) {
        // fs comes from the client and is checked before it is used as an index: with two file
        // systems, 0 and 1 are good and 2 gives the error below. An entry without an image ends
        // the same way.
        FileSystemImage* image = fs < mFileSystems.size() ? mFileSystems[fs].image.get() : nullptr;
        if (image == nullptr) *error = "no such file system in the image";
        return image != nullptr && image->lookUp(path, entry, error) ? image : nullptr;
    }

    std::string answerLookUp(const LookUpRequest& request) {
        ImageEntry entry;
        std::string error;
        FileSystemImage* image = find(request.fileSystem, request.path, &entry, &error);
        if (image == nullptr) return encode(Failure{error});
        EntryAnswer answer;
        answer.type = entry.type;
        answer.size = entry.size;
        if (entry.type == ImageEntry::Type::kLink) {
            // Checked before the resize, so that a size read from the image cannot ask for a huge
            // buffer. The client refuses a target of PATH_MAX bytes or more as well.
            if (entry.size >= PATH_MAX) {
                return encode(Failure{"a link target of " + std::to_string(entry.size) + " bytes"});
            }
            answer.target.resize(entry.size);
            if (!image->read(entry, 0, answer.target.size(), answer.target.data(), &error)) {
                return encode(Failure{error});
            }
        } else if (entry.type == ImageEntry::Type::kFile && entry.size <= kMaxFileBytes) {
            // A larger file never gets here: its answer carries the size and no bytes, which is
            // what the client's faultOf expects of it.
            answer.bytes.resize(entry.size);
            if (!image->read(entry, 0, answer.bytes.size(), answer.bytes.data(), &error)) {
                return encode(Failure{error});
            }
        }
        return encode(answer);
    }

    std::string answerList(const ListRequest& request) {
        ImageEntry entry;
        std::string error;
        FileSystemImage* image = find(request.fileSystem, request.path, &entry, &error);
        if (image == nullptr) return encode(Failure{error});
        NamesAnswer answer;
        // Anything but a directory gives an empty list, not a Failure. The client's limit can only
        // lower the count: a request for 10 gets at most 10, one for more than kMaxNames gets at
        // most kMaxNames.
        if (entry.type == ImageEntry::Type::kDirectory &&
            !image->list(entry, std::min<size_t>(request.maxNames, kMaxNames), &answer.names, &error)) {
            return encode(Failure{error});
        }
        return encode(answer);
    }

    std::vector<NamedFileSystem> mFileSystems;
};

// Takes a connection passed through the door. Returns false once every client's end of the
// door has closed.
bool takeConnection(int door, std::vector<unique_fd>* connections) {
    char tag;
    std::vector<unique_fd> passed;
    ssize_t n = android::base::ReceiveFileDescriptorVector(door, &tag, sizeof(tag), 1, &passed);
    // An interrupted receive says nothing about the door, so it stays open and the next poll
    // reports it again.
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    // Past the limit the descriptor stays in passed and is closed on return, so that client finds
    // its connection ended instead of waiting for an answer.
    if (passed.size() == 1 && connections->size() < kMaxConnections) connections->push_back(std::move(passed[0]));
    return true;
}

// Runs until the door has closed and the last connection is gone, or until poll fails. A closed
// door alone does not end it, since clients that connected earlier may still ask.
void serve(Server* server, int door, unique_fd first) {
    std::vector<unique_fd> connections;
    connections.push_back(std::move(first));
    bool doorOpen = true;
    while (doorOpen || !connections.empty()) {
        // Built anew each round so that waits[i] belongs to connections[i], with the door last
        // while it is open.
        std::vector<pollfd> waits;
        for (const unique_fd& connection : connections) waits.push_back({connection.get(), POLLIN, 0});
        if (doorOpen) waits.push_back({door, POLLIN, 0});
        if (poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // One request from each connection that has one, then the connections passed since.
        for (size_t i = connections.size(); i-- > 0;) {
            // A hang-up or an error sets revents too. The receive then yields no frame, and the
            // connection is dropped below.
            if (waits[i].revents == 0) continue;
            std::string body;
            bool served = receiveFrame(connections[i].get(), kMaxRequestFrame, -1, &body) == Received::kFrame;
            std::string answer = served ? server->answer(body) : std::string();
            // The loop runs from the last index down because of this erase: removing 1 of 0, 1 and
            // 2 moves 2 into its place, and 2 has been served already.
            if (answer.empty() || !sendFrame(connections[i].get(), answer)) {
                connections.erase(connections.begin() + static_cast<long>(i));
            }
        }
        // waits has kept its length even if connections shrank, so its last element is still the
        // door's. A connection taken here is polled from the next round on.
        if (doorOpen && waits.back().revents != 0) doorOpen = takeConnection(door, &connections);
    }
}

}  // namespace

int serveImage(unique_fd image, int door, int first) {
    unique_fd connection(first);
    // Kept because the move below empties image, while confineReader still needs the number.
    int fd = image.get();
    std::string error;
    std::shared_ptr<const ImageBytes> bytes = fileBytes(std::move(image), &error);
    prepareImageReaders();
    // The reason goes out as the first frame, so that begin can report it rather than a bare end
    // of the connection.
    if (bytes == nullptr || !confineReader(fd, &error)) {
        sendFrame(connection.get(), encode(Failure{error}));
        return 1;
    }
    std::vector<NamedFileSystem> fileSystems;
    Holdings holdings;
    if (!openImageFile(std::move(bytes), 0, &fileSystems, &holdings.notes, &error)) {
        sendFrame(connection.get(), encode(Failure{error}));
        return 0;
    }
    // The order matters: a client names a file system by its position in this list, and Server
    // uses that number as an index into fileSystems. The names are copied before the move below.
    for (const NamedFileSystem& fs : fileSystems) holdings.fileSystems.push_back({fs.name, fs.label});
    if (!sendFrame(connection.get(), encode(holdings))) return 0;
    Server server(std::move(fileSystems));
    serve(&server, door, std::move(connection));
    return 0;
}

bool startImageReader(unique_fd image, StartedReader* out, std::string* error) {
    int doorEnds[2], firstEnds[2];
    // SOCK_SEQPACKET keeps messages apart, so when several processes pass a connection at once,
    // each receive on the door takes just one of them.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, doorEnds) != 0) {
        *error = std::string("cannot create a socket: ") + strerror(errno);
        return false;
    }
    unique_fd door(doorEnds[0]), readerDoor(doorEnds[1]);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, firstEnds) != 0) {
        *error = std::string("cannot create a socket: ") + strerror(errno);
        return false;
    }
    unique_fd first(firstEnds[0]), readerFirst(firstEnds[1]);
    // serveImage takes ownership of first, hence release, which keeps it from being closed twice.
    // The door is only lent to it, hence get.
    auto inChild = [&] { return serveImage(std::move(image), readerDoor.get(), readerFirst.release()); };
    StartError why;
    // Killed at once when the run ends: it holds nothing to clean up.
    if (!startProcess({image.get(), readerDoor.get(), readerFirst.get()}, inChild, ChildKind::kProgram, &out->process,
                      &why)) {
        *error = why.text;
        return false;
    }
    // Handed over only after a successful start; on the failures above, the ends made so far close
    // by themselves.
    out->door = std::move(door);
    out->first = std::move(first);
    return true;
}

}  // namespace fenkconfig

// The image reader's process: confined so that anything but its work kills it, answering
// every process of a run, ending alone when it dies or hangs; its clients refusing what a
// reader must not send; and the run's folder limit, shared by every process.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TestImage.h"
#include "device/Confinement.h"
#include "device/FolderEntries.h"
#include "device/ImageClient.h"
#include "device/ImageReader.h"
#include "device/LiveChildren.h"
#include "device/Messages.h"
#include "device/PrivateFolder.h"
#include "device/ProcessStart.h"

namespace fenkconfig {
namespace {

using android::base::unique_fd;

// Tests the image reader from the outside, as real processes ended by real signals. A child is
// started holding only chosen descriptors, either to try one thing under the confinement or to
// serve as a reader, and its wait status or the client's answer is what gets judged. Real readers
// run on images made at test time. fakeReader instead sends one prepared frame, so that the
// client's own checks meet answers no honest reader gives. The last test counts charges to the
// run's folder limit across a fork.
bool killedBy(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

// Returns how the process pid ended, leaving it to be reaped; -1 when it has not ended within a
// minute, far longer than a killed process takes.
int endOf(pid_t pid) {
    // 6000 ticks of 10 ms make the minute.
    for (int tick = 0; tick < 6000; ++tick) {
        siginfo_t info = {};
        // WNOWAIT leaves the child unreaped, so whoever owns it can still wait for it. With
        // WNOHANG the call also succeeds while the child runs, and then si_pid stays 0, which is
        // why info is zeroed on every tick.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0) return -1;
        // Rebuilds what waitpid would have given, so that the usual macros work on it: exit code 3
        // becomes 3 << 8 = 768, and death by SIGKILL stays 9.
        if (info.si_pid == pid) return info.si_code == CLD_EXITED ? info.si_status << 8 : info.si_status;
        usleep(10 * 1000);
    }
    // As a wait status -1 counts neither as exited nor as signalled, so killedBy is false for it.
    return -1;
}

// Runs inChild in a process of its own that holds only keep; returns its wait status.
int runApart(const std::vector<int>& keep, const std::function<int()>& inChild) {
    // The result of inChild comes back as the exit code in the status. A process that cannot be
    // started is reported as a test failure and gives -1, which passes neither an exit check nor
    // killedBy.
    StartedProcess process;
    StartError error;
    if (!startProcess(keep, inChild, ChildKind::kProgram, &process, &error)) {
        ADD_FAILURE() << error.text;
        return -1;
    }
    return waitForLiveChild(process.pid);
}

// Does nothing: it only has to differ from SIG_DFL, so that a handler carried into the child can
// be seen.
void onSignal(int) {}

// The process holds only what it is given, dies with this one, and starts from the signals'
// defaults, none blocked; a handler of this process would otherwise run in it.
TEST(ProcessStart, KeepsOnlyWhatItIsGiven) {
    int kept[2], dropped[2];
    ASSERT_EQ(0, pipe2(kept, O_CLOEXEC));
    // Unlike kept, these two are not marked close-on-exec, so the child is checked for descriptors
    // of both kinds.
    ASSERT_EQ(0, pipe2(dropped, 0));
    struct sigaction handler = {}, before;
    handler.sa_handler = onSignal;
    ASSERT_EQ(0, sigaction(SIGUSR1, &handler, &before));
    sigset_t blocked, mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    // Blocked before the start, so that a mask merely inherited would still hold SIGUSR2 in the
    // child. The old mask is saved to be put back below.
    ASSERT_EQ(0, sigprocmask(SIG_BLOCK, &blocked, &mask));
    // Each check has an exit code of its own, because the child has no standard output or error
    // left to report on. A descriptor that leaked in, for instance, shows as status 2 << 8 = 512.
    int status = runApart({kept[1]}, [&] {
        int deathSignal = 0;
        struct sigaction now;
        sigset_t held;
        // With a null set the call changes nothing and only reads the current mask.
        sigprocmask(SIG_BLOCK, nullptr, &held);
        if (fcntl(kept[1], F_GETFD) < 0) return 1;
        // The other end of the kept pipe must be gone too, and so must the standard streams: being
        // given one end of a pair does not bring the other along.
        for (int fd : {kept[0], dropped[0], dropped[1], 0, 1, 2}) {
            if (fcntl(fd, F_GETFD) >= 0) return 2;
        }
        if (prctl(PR_GET_PDEATHSIG, &deathSignal) != 0 || deathSignal != SIGKILL) return 3;
        if (sigaction(SIGUSR1, nullptr, &now) != 0 || now.sa_handler != SIG_DFL || sigismember(&held, SIGUSR2)) return 4;
        return 0;
    });
    // The mask and the handler belong to the whole test program, so they are put back before the
    // result is judged and later tests start from what they expect.
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGUSR1, &before, nullptr);
    for (int fd : {kept[0], kept[1], dropped[0], dropped[1]}) close(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(Confinement, AnythingButItsWorkKillsTheReader) {
    TestImage files;
    if (!files.make()) GTEST_SKIP() << "mke2fs cannot make an image here";
    // Two descriptors, so that the last case can use one the confinement was not told about.
    unique_fd image = files.open(), other = files.open();
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
            {"open a file", [] { open("/etc/passwd", O_RDONLY | O_CLOEXEC); }},
            {"exec a program", [] { execl("/bin/true", "true", nullptr); }},
            {"make a socket", [] { socket(AF_INET, SOCK_STREAM, 0); }},
            {"fork", [] { fork(); }},
            {"map memory executable", [] { mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); }},
            {"read another descriptor", [&] {
                 // The descriptor is open in the child, since runApart is told to keep it. What
                 // the call meets is thus the filter's check of which descriptor is read, not a
                 // closed file.
                 char byte;
                 pread(other.get(), &byte, 1, 0);
             }},
    };
    for (const auto& [what, act] : cases) {
        SCOPED_TRACE(what);
        // Code 3 means the confinement itself failed and 4 that the forbidden act was survived;
        // neither counts as a pass. act is copied by an init capture because a structured binding
        // cannot be captured plainly before C++20.
        int status = runApart({image.get(), other.get()}, [&, act = act] {
            std::string error;
            if (!confineReader(image.get(), &error)) return 3;
            act();
            return 4;
        });
        // SIGSYS is what a seccomp filter kills with, so a crash or any other signal does not pass
        // for a refusal.
        EXPECT_TRUE(killedBy(status, SIGSYS)) << "status " << status;
    }
}

TEST(Confinement, TheReaderStillReadsAllocatesAndAnswers) {
    TestImage files;
    if (!files.make()) GTEST_SKIP() << "mke2fs cannot make an image here";
    unique_fd image = files.open();
    int ends[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
    unique_fd mine(ends[0]), theirs(ends[1]);
    // runApart returns only once the child has ended, and nobody reads the socket until then. That
    // works because the answer is a few bytes and fits the socket's buffer; one too large for it
    // would leave both processes waiting.
    int status = runApart({image.get(), theirs.get()}, [&] {
        std::string error;
        if (!confineReader(image.get(), &error)) return 3;
        unsigned char magic[2];
        // 64 MiB, allocated after the confinement and filled with 'x', so the memory must really
        // be obtained and written while the filter is in force.
        std::vector<char> memory(64 << 20, 'x');
        // The superblock starts at byte 1024 and its magic lies 56 bytes in, so this reads bytes
        // 1080 and 1081. They are little-endian, 0x53 then 0xef, which gives "83 239".
        if (pread(image.get(), magic, sizeof(magic), 1024 + 56) != 2 || memory.back() != 'x') return 5;
        return sendFrame(theirs.get(), encode(Failure{std::to_string(magic[0]) + " " + std::to_string(magic[1])})) ? 0 : 6;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // This process's copy of the child's end must go first. While it is open the stream has no
    // end, and a child that sent nothing would leave the read below waiting.
    theirs.reset();
    std::string body;
    Failure said;
    ASSERT_EQ(Received::kFrame, receiveFrame(mine.get(), kMaxFrame, -1, &body));
    ASSERT_TRUE(decode(body, &said));
    EXPECT_EQ("83 239", said.text);  // ext4's magic, 0xef53
}

// A started reader and its client.
struct Started {
    // Kept beside the client so that a test can signal the reader and see how it ended. It is -1,
    // and client is null, when the start failed.
    pid_t pid = -1;
    std::unique_ptr<ImageClient> client;
};

// The door goes to the client, which keeps it for later connections, while the first connection
// goes to begin, which takes the reader's holdings from it. After a failed start client is null,
// so callers check it before anything else. A failed begin is reported but still returns the
// client.
Started startReader(const TestImage& files, long long limitMs = kReaderLimitMs) {
    Started out;
    StartedReader reader;
    std::string error;
    if (!startImageReader(files.open(), &reader, &error)) {
        ADD_FAILURE() << error;
        return out;
    }
    out.pid = reader.process.pid;
    out.client = std::make_unique<ImageClient>("image.ext4", out.pid, std::move(reader.door), limitMs);
    Holdings holdings;
    if (!out.client->begin(std::move(reader.first), &holdings, &error)) ADD_FAILURE() << error;
    EXPECT_EQ(1u, holdings.fileSystems.size());
    if (!holdings.fileSystems.empty()) {
        EXPECT_EQ("ext4", holdings.fileSystems[0].label);
    }
    return out;
}

// Returns the bytes of the file at path, or why there are none.
std::string fileAt(ImageClient& client, const std::string& path) {
    // Errors and contents share one string, so that a single comparison covers both and a mismatch
    // prints the reason.
    EntryAnswer entry;
    std::string error;
    if (!client.lookUp(0, path, &entry, &error)) return "error: " + error;
    return entry.bytes;
}

TEST(Reader, AnswersEveryProcessFromItsConfinement) {
    TestImage files;
    if (!files.make()) GTEST_SKIP() << "mke2fs cannot make an image here";
    Started reader = startReader(files);
    ASSERT_NE(nullptr, reader.client);
    ImageClient& client = *reader.client;
    EXPECT_EQ("[a]\n", fileAt(client, "etc/a.ini"));
    EntryAnswer entry;
    std::string error;
    // The link is reported and not followed: its target comes back as text, although it names a
    // path outside the image.
    ASSERT_TRUE(client.lookUp(0, "etc/link", &entry, &error)) << error;
    EXPECT_EQ(ImageEntry::Type::kLink, entry.type);
    EXPECT_EQ("/etc/passwd", entry.target);
    // A path that does not exist is an answer and no error: the call succeeds with type kNone.
    ASSERT_TRUE(client.lookUp(0, "etc/nosuch", &entry, &error)) << error;
    EXPECT_EQ(ImageEntry::Type::kNone, entry.type);
    // No link target reaches PATH_MAX bytes, the most the system takes.
    EXPECT_FALSE(client.lookUp(0, "etc/long", &entry, &error));
    EXPECT_EQ("a link target of 4096 bytes", error);
    EXPECT_FALSE(client.lookUp(1, "etc", &entry, &error));
    EXPECT_EQ("no such file system in the image", error);
    std::vector<std::string> names;
    ASSERT_TRUE(client.list(0, "etc", &names, &error)) << error;
    std::sort(names.begin(), names.end());
    // "long" is still listed, although looking it up was refused just before: listing a folder
    // does not depend on its entries' targets.
    EXPECT_EQ((std::vector<std::string>{"a.ini", "link", "long"}), names);
    // names still holds the three entries from above, so this also checks that a listing replaces
    // what the vector held.
    ASSERT_TRUE(client.list(0, "etc/a.ini", &names, &error)) << error;
    EXPECT_TRUE(names.empty());
    // Children at once, each over a connection of its own, each answered what it asked; and
    // this process after them.
    std::vector<pid_t> children;
    // Four children with 200 rounds of two requests each make 1600 requests, in processes that
    // share the client they were forked with.
    for (int child = 0; child < 4; ++child) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < 200; ++i) {
                EntryAnswer link;
                std::string why;
                // A file and a link are asked for in turn, so an answer read out of its order
                // would have bytes where a target is expected, or the reverse.
                if (fileAt(client, "etc/a.ini") != "[a]\n" || !client.lookUp(0, "etc/link", &link, &why) ||
                    link.target != "/etc/passwd") {
                    // _exit skips the destructors and exit handlers copied from the test program,
                    // so a child cannot clean up what its parent still uses.
                    _exit(1);
                }
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ("[a]\n", fileAt(client, "etc/a.ini"));
}

// Each kind of file system is parsed inside the confinement: every layout's reads (lz4 and
// lz4hc clusters among them) need nothing the filter refuses.
TEST(Reader, ReadsEveryKindInItsConfinement) {
    TestImage files;
    if (!files.make()) GTEST_SKIP() << "mke2fs cannot make an image here";
    std::string big;
    // Lines of about 16 bytes up to 300 KiB. The multiplication scatters the numbers (0, 7919,
    // 15838, and 2944 for i = 13), so the text compresses without collapsing into one repeated
    // run, and the file spans many blocks.
    for (int i = 0; big.size() < 300 * 1024; ++i) big += "[feature_" + std::to_string(i * 7919 % 100003) + "]\n";
    std::ofstream(files.work() + "/tree/etc/big.ini") << big;
    const struct {
        const char* form;
        const char* label;
        std::string make;  // from tree into image
    } cases[] = {
            {"ext4", "ext4", "truncate -s 2M image && mke2fs -q -F -t ext4 -b 1024 -O ^has_journal -d tree image"},
            {"EROFS", "EROFS", "mkfs.erofs --quiet image tree"},
            {"EROFS lz4", "EROFS", "mkfs.erofs --quiet -zlz4 image tree"},
            {"EROFS lz4hc, big clusters", "EROFS", "mkfs.erofs --quiet -zlz4hc -C65536 -Eztailpacking image tree"},
            {"sparse EROFS", "EROFS", "mkfs.erofs --quiet -zlz4hc raw tree && img2simg raw image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        // Both outputs of the round before are removed first. The commands are chained with &&, so
        // a step that fails stops the rest and fails the assertion below instead of leaving an old
        // image to be read.
        std::string made = "cd '" + files.work() + "' && rm -f image raw && " + c.make + " 2>/dev/null";
        ASSERT_EQ(0, system(made.c_str()));
        StartedReader started;
        std::string error;
        unique_fd image(open((files.work() + "/image").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(startImageReader(std::move(image), &started, &error)) << error;
        ImageClient client(c.form, started.process.pid, std::move(started.door));
        Holdings holdings;
        ASSERT_TRUE(client.begin(std::move(started.first), &holdings, &error)) << error;
        ASSERT_EQ(1u, holdings.fileSystems.size());
        EXPECT_EQ(c.label, holdings.fileSystems[0].label);
        EXPECT_EQ("[a]\n", fileAt(client, "etc/a.ini"));
        // The whole file is compared, so a cluster that is misplaced or badly unpacked anywhere in
        // it shows.
        EXPECT_EQ(big, fileAt(client, "etc/big.ini"));
        EntryAnswer entry;
        ASSERT_TRUE(client.lookUp(0, "etc/link", &entry, &error)) << error;
        EXPECT_EQ("/etc/passwd", entry.target);
        std::vector<std::string> names;
        ASSERT_TRUE(client.list(0, "etc", &names, &error)) << error;
        std::sort(names.begin(), names.end());
        EXPECT_EQ((std::vector<std::string>{"a.ini", "big.ini", "link", "long"}), names);
    }
}

TEST(Reader, OneThatDiesOrHangsFailsOnlyItsOwnImage) {
    TestImage files;
    if (!files.make()) GTEST_SKIP() << "mke2fs cannot make an image here";
    // Only the second reader gets a short limit, 1000 ms, so that the test need not wait for the
    // usual one.
    Started dies = startReader(files), hangs = startReader(files, 1000), stays = startReader(files);
    // Must come before the signals: a failed start leaves pid at -1, which kill takes to mean
    // every process it may signal.
    ASSERT_TRUE(dies.client && hangs.client && stays.client);
    kill(dies.pid, SIGKILL);
    EXPECT_EQ("error: its reader has ended", fileAt(*dies.client, "etc/a.ini"));
    // A reader that never answers is killed when its time is up.
    kill(hangs.pid, SIGSTOP);
    // A stopped process keeps its sockets open, so the client sees neither an answer nor an end of
    // stream, and only its time limit gets it out of the wait.
    EXPECT_EQ("error: its reader took more than 1 s and was stopped", fileAt(*hangs.client, "etc/a.ini"));
    EXPECT_TRUE(killedBy(endOf(hangs.pid), SIGKILL));
    // Every later request fails the same way; the other image still answers.
    EXPECT_EQ("error: its reader has ended", fileAt(*dies.client, "etc/a.ini"));
    EXPECT_EQ("error: its reader took more than 1 s and was stopped", fileAt(*hangs.client, "etc/a.ini"));
    EXPECT_EQ("[a]\n", fileAt(*stays.client, "etc/a.ini"));
}

// A reader that says it holds one file system, then answers the first request with the bytes
// of frame and waits to be ended.
Started fakeReader(const std::string& frame) {
    int door[2], first[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, door) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, first) != 0) {
        // A helper that returns a value cannot use ASSERT, and without its sockets there is
        // nothing to test.
        abort();
    }
    unique_fd clientDoor(door[0]), readerDoor(door[1]), clientFirst(first[0]), readerFirst(first[1]);
    StartedProcess process;
    StartError error;
    auto inChild = [&] {
        Holdings holdings;
        holdings.fileSystems.push_back({"", "ext4"});
        std::string request;
        // The request arrives on the same connection that carried the holdings. The frame goes out
        // with a plain send, because sendFrame would give it a correct length and some cases need
        // a wrong one.
        if (!sendFrame(readerFirst.get(), encode(holdings)) ||
            receiveFrame(readerFirst.get(), kMaxRequestFrame, -1, &request) != Received::kFrame ||
            send(readerFirst.get(), frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
            return 1;
        }
        // Stays alive after answering, so that if the process ends by SIGKILL it is the client
        // that ended it.
        pause();
        return 0;
    };
    Started out;
    // The child holds only the reader's ends. This process's copies of them close when the
    // function returns, so the two sides then see each other's end.
    if (!startProcess({readerDoor.get(), readerFirst.get()}, inChild, ChildKind::kProgram, &process, &error)) abort();
    out.pid = process.pid;
    out.client = std::make_unique<ImageClient>("fake.img", out.pid, std::move(clientDoor));
    Holdings holdings;
    std::string why;
    if (!out.client->begin(std::move(clientFirst), &holdings, &why)) ADD_FAILURE() << why;
    return out;
}

std::string framed(const std::string& body) {
    // The frame is the body's length in four bytes, in the machine's own byte order, and then the
    // body.
    uint32_t length = static_cast<uint32_t>(body.size());
    return std::string(reinterpret_cast<const char*>(&length), sizeof(length)) + body;
}

std::string entryFrame(ImageEntry::Type type, uint64_t size, const std::string& target, const std::string& bytes) {
    // The fields are taken as given, with no check that they agree, so a case can claim 10 bytes
    // and send 5.
    EntryAnswer entry;
    entry.type = type;
    entry.size = size;
    entry.target = target;
    entry.bytes = bytes;
    return framed(encode(entry));
}

std::string namesFrame(std::vector<std::string> names) {
    NamesAnswer answer;
    answer.names = std::move(names);
    return framed(encode(answer));
}

TEST(Reader, TheClientRefusesWhatAReaderMustNotSend) {
    using Type = ImageEntry::Type;
    // Written as CBOR directly, to give the type a number that entryFrame's typed parameter is not
    // meant to carry.
    std::vector<uint8_t> unknownType = nlohmann::json::to_cbor(
            {{"m", "entry"}, {"y", 99}, {"s", 0}, {"t", ""}, {"b", nlohmann::json::binary({})}});
    // Sent as a length with no body behind it: the client has to refuse on the length alone, not
    // wait for bytes that never come.
    uint32_t tooLarge = static_cast<uint32_t>(kMaxFrame + 1);
    struct Case {
        const char* what;
        // Picks the request, list or lookUp, independently of the frame, so that one kind of
        // answer can be sent to the other kind of question.
        bool listing;
        std::string frame;
        const char* error;
    };
    // Most cases break one rule and keep the others: the target of 4096 bytes matches its stated
    // size, so only its length is wrong. Strings holding a NUL are given their length, 3, since
    // they would otherwise end at it. The size 16777217 is one byte more than 16 MiB.
    const std::vector<Case> cases = {
            {"a name that climbs", true, namesFrame({"ok", "../x"}), "a name that is none: '../x'"},
            {"a name with a slash", true, namesFrame({"a/b"}), "a name that is none: 'a/b'"},
            {"a name that is the parent", true, namesFrame({".."}), "a name that is none: '..'"},
            {"a name with a NUL", true, namesFrame({std::string("a\0b", 3)}), "a name that is none"},
            {"an empty name", true, namesFrame({""}), "a name that is none: ''"},
            {"more names than asked for", true, namesFrame(std::vector<std::string>(kMaxNames + 1, "n")),
             "more names than asked for"},
            {"an entry for a listing", true, entryFrame(Type::kDirectory, 0, "", ""), "what is no answer"},
            {"a file shorter than its size", false, entryFrame(Type::kFile, 10, "", "12345"), "a file of 10 bytes with 5"},
            {"bytes of a file too large to send", false, entryFrame(Type::kFile, kMaxFileBytes + 1, "", "x"),
             "a file of 16777217 bytes with 1"},
            {"bytes for a directory", false, entryFrame(Type::kDirectory, 0, "", "x"), "bytes for what is no file"},
            {"a target for a file", false, entryFrame(Type::kFile, 0, "x", ""), "a link target for what is no link"},
            {"a link target with a NUL", false, entryFrame(Type::kLink, 3, std::string("a\0b", 3), ""),
             "a link target of 3 bytes"},
            {"a link target of PATH_MAX bytes", false, entryFrame(Type::kLink, PATH_MAX, std::string(PATH_MAX, 'x'), ""),
             "a link target of 4096 bytes"},
            {"a link target not its size", false, entryFrame(Type::kLink, 5, "abc", ""), "said to be 5"},
            {"an unknown type", false, framed(std::string(unknownType.begin(), unknownType.end())), "what is no answer"},
            {"names for a lookup", false, namesFrame({"a"}), "what is no answer"},
            {"a frame larger than any", false, std::string(reinterpret_cast<const char*>(&tooLarge), 4),
             "an answer of more than the most it may"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case needs a new reader, because a refused answer ends the one that gave it.
        Started reader = fakeReader(c.frame);
        ASSERT_NE(nullptr, reader.client);
        std::string error;
        EntryAnswer entry;
        std::vector<std::string> names;
        EXPECT_FALSE(c.listing ? reader.client->list(0, "etc", &names, &error)
                               : reader.client->lookUp(0, "etc/x", &entry, &error));
        EXPECT_NE(std::string::npos, error.find(c.error)) << error;
        // Holds for the first case too, where the good name "ok" comes before the bad one: a
        // refused listing hands out none of its names.
        EXPECT_TRUE(names.empty());
        bool stopped = error.find("and was stopped") != std::string::npos;
        EXPECT_TRUE(stopped) << error;
        // Without this guard a reader that was not stopped would keep endOf waiting its full
        // minute.
        if (stopped) {
            EXPECT_TRUE(killedBy(endOf(reader.pid), SIGKILL));
        }
        std::string again;
        EXPECT_FALSE(reader.client->lookUp(0, "etc/x", &entry, &again));
        // The refusal sticks: a later request gets the very same text, even a lookup after a
        // listing that failed.
        EXPECT_EQ(error, again);
    }
}

// Charges in two processes and a file put into the folder, in a process of its own (a fresh
// count). Returns how many checks failed.
int chargeAcrossProcesses() {
    int failed = 0;
    auto check = [&failed](bool ok, const char* what) {
        if (!ok) fprintf(stderr, "failed: %s\n", what), ++failed;
    };
    // The sums meet exactly at the limit. The child's half + 1 and a further half make the limit +
    // 1, which is refused; half - 1 instead makes the limit itself, which is accepted. That last
    // charge would fail if the refused one had been counted.
    const uint64_t half = kPrivateFolderLimit / 2;
    std::string error;
    pid_t pid = fork();
    if (pid == 0) _exit(chargePrivateFolder(half + 1, &error) ? 0 : 1);
    int status = 0;
    // Waiting here fixes the order: the child's charge is made, and its process gone, before this
    // one charges anything.
    check(waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child's charge");
    check(!chargePrivateFolder(half, &error), "a charge that passes the limit with the child's");
    check(error == "the run would write more than its limit of 2 GiB into its temporary folder", error.c_str());
    check(chargePrivateFolder(half - 1, &error), "a charge up to the limit");
    std::string folder = newPrivateFolder("test", &error);
    EntryAnswer entry;
    entry.type = ImageEntry::Type::kFile;
    entry.size = 1;
    entry.bytes = "x";
    // The limit is used up to the last byte by now, so a file of a single byte is already too
    // much.
    check(!putEntry(folder, "one", entry, &error), "a file put past the limit");
    check(!std::filesystem::exists(folder + "/one"), "nothing written past the limit");
    // Removed here because the caller leaves through _exit, which runs no cleanup.
    removePrivateFolder();
    return failed;
}

TEST(PrivateFolder, TheLimitIsTheRunsAcrossProcessesAndCharges) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process started anew: a count of its own
    EXPECT_EXIT(_exit(chargeAcrossProcesses()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace fenkconfig

// The property file reader, one rule per case: files written under a throw-away device
// root, /in.prop read as a device file, and the properties, notes or error compared.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <hostplatform/HostPlatform.h>
#include <hostplatform/PropertyFiles.h>


namespace {

using android::host::PropertyFiles;

// A temporary directory that serves as the device root for as long as the object lives. The
// destructor does not bring back a root that was set before, so two of these must not overlap.
class Root {
public:
    Root() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fenkprops.XXXXXX").string();
        // mkdtemp writes the unique name over the six X characters, so it needs the string's own
        // writable buffer. Without the directory no test here can run, hence the abort.
        if (mkdtemp(pattern.data()) == nullptr) abort();
        mPath = pattern;
        android::host::setDeviceRoot(mPath);
    }
    ~Root() {
        android::host::setDeviceRoot("");
        // The overload with an error code is used because an exception must not leave a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    std::string path(const std::string& device) const { return mPath + device; }
    void write(const std::string& device, const std::string& content) const {
        // An output stream creates the file but not its directories, so these come first. Binary
        // mode then keeps CR, NUL and the byte-order marks of the cases as they are given.
        std::filesystem::create_directories(std::filesystem::path(path(device)).parent_path());
        std::ofstream(path(device), std::ios::binary) << content;
    }

private:
    std::string mPath;
};

// "name=value|name=value" in the order of first assignment.
std::string listed(const PropertyFiles& files) {
    std::string out;
    for (const auto& property : files.properties()) {
        // The separator is added only once something has been written, so the text has no leading
        // '|'. An empty value shows as a bare "name=".
        out += (out.empty() ? "" : "|") + property.name + "=" + property.value;
    }
    return out;
}

// A row expects either a result or an error. When error is set, EachRule compares that text alone
// and looks at neither properties nor notes.
struct Case {
    const char* rule;
    std::map<std::string, std::string> files;  // device path: content; /in.prop is read
    std::string properties;                    // what is read, when reading succeeds
    std::vector<std::string> notes;
    std::string error;                         // empty when reading succeeds
};

// Rows whose content holds a NUL byte build the string with an explicit length, since a plain
// literal would end at the first NUL: "a=b\0c\n" counts 6. The build.prop row with a byte-order
// mark splits its literal before the 'a', which would otherwise be read as one more hexadecimal
// digit. In the row with the long line the quote is cut after 120 characters, "a b=" and 116 times
// 'x'.
const std::vector<Case>& cases() {
    // Built on the first call and kept, so the reference returned stays valid for the whole run.
    // The lambda is there because the last two rows are put together in loops.
    static const std::vector<Case> list = [] {
        // In the row that imports /x.prop three times, ro.b is 2 from the first import, 0 from
        // /in.prop, and 2 again from the last import, which takes everything. That makes two
        // notes. ro.c and ro.cc come a second time with the same value, which gives none. A
        // property keeps the place of its first assignment, so ro.b still leads the list.
        std::vector<Case> c = {
                {"build.prop: comments, blanks and lines without '=' are skipped; name and value trimmed",
                 {{"/in.prop", "\n# a comment = not a property\n  \t\n  nicklaus_retail\n"
                               " ro.a \t= one two \t\nempty=\nv=a=b\n"}},
                 "ro.a=one two|empty=|v=a=b",
                 {"/in.prop:4: no '=', skipped: '  nicklaus_retail'"},
                 ""},
                {"build.prop: a later value wins, ro. included, with a note naming both",
                 {{"/in.prop", "ro.x=1\ny=2\nro.x=3\ny=2\n"}},
                 "ro.x=3|y=2",
                 {"/in.prop:3: ro.x = '3' overrides '1' from /in.prop:1"},
                 ""},
                {"build.prop: an import with a name filter takes that name only",
                 {{"/in.prop", "import /vendor/x.prop ro.b\nro.a=1\n"},
                  {"/vendor/x.prop", "ro.b=2\nro.c=3\n"}},
                 "ro.b=2|ro.a=1", {}, ""},
                {"build.prop: an import with a prefix filter, and one without",
                 {{"/in.prop", "import\t/x.prop   ro.p.*\nimport /y.prop\n"},
                  {"/x.prop", "ro.p.a=1\nro.q=2\nro.p.b=3\n"},
                  {"/y.prop", "ro.q=4\n"}},
                 "ro.p.a=1|ro.p.b=3|ro.q=4", {}, ""},
                {"build.prop: an absent import is skipped with a note",
                 {{"/in.prop", "import /oem/oem.prop ro.product.name\na=1\n"}},
                 "a=1",
                 {"/in.prop:1: /oem/oem.prop is not in the tree; import skipped"},
                 ""},
                {"build.prop: an import of a file being read is skipped; '..' stays in the tree",
                 {{"/in.prop", "a=1\nimport /etc/../../in.prop\n"}},
                 "a=1",
                 {"/in.prop:2: /in.prop is already being read; import skipped"},
                 ""},
                {"build.prop: a relative import is taken from the root",
                 {{"/in.prop", "import etc/x.prop\n"}, {"/etc/x.prop", "a=1\n"}},
                 "a=1", {}, ""},
                {"build.prop: a filtered import follows no import of its own",
                 {{"/in.prop", "import /x.prop *\n"}, {"/x.prop", "import /y.prop\nb=2\n"}, {"/y.prop", "c=3\n"}},
                 "b=2",
                 {"/x.prop:1: import in a filtered import, not followed: 'import /y.prop'"},
                 ""},
                {"build.prop: a file imported again with other filters gives what each import takes",
                 {{"/in.prop", "import /x.prop ro.b\nro.b=0\nimport /x.prop ro.c*\nimport /x.prop\n"},
                  {"/x.prop", "ro.c=3\nro.b=2\nro.d=4\nro.cc=5\n"}},
                 "ro.b=2|ro.c=3|ro.cc=5|ro.d=4",
                 {"/in.prop:2: ro.b = '0' overrides '2' from /x.prop:2",
                  "/x.prop:2: ro.b = '2' overrides '0' from /in.prop:2"},
                 ""},
                {"build.prop: a name that begins with import is a property",
                 {{"/in.prop", "import.a=1\nimporter = 2\n"}}, "import.a=1|importer=2", {}, ""},
                {"build.prop: a filtered import checks only the names it takes",
                 {{"/in.prop", "import /x.prop ro.b*\n"},
                  {"/x.prop", "TARGET PRODUCT = x\nro.b=2\nro.bb=3\nro.a=1\n"}},
                 "ro.b=2|ro.bb=3", {}, ""},
                {"getprop: comments and blank lines before the first property",
                 {{"/in.prop", "# adb shell getprop\n\n  # [x]: [y]\n[a]: [1]\n"}}, "a=1", {}, ""},
                {"getprop: an import's filter applies to getprop's form too",
                 {{"/in.prop", "import /g.prop ro.b\n"}, {"/g.prop", "[ro.a]: [1]\n[ro.b]: [2]\n"}},
                 "ro.b=2", {}, ""},
                {"build.prop: a name the property service refuses",
                 {{"/in.prop", "a=1\nTARGET PRODUCT = x\n"}},
                 "", {}, "/in.prop:2: no legal property name: 'TARGET PRODUCT = x'"},
                {"build.prop: an empty name",
                 {{"/in.prop", "=x\n"}}, "", {}, "/in.prop:1: no legal property name: '=x'"},
                {"build.prop: a NUL byte in a value",
                 {{"/in.prop", std::string("a=b\0c\n", 6)}},
                 "", {}, "/in.prop:1: a property value cannot hold a NUL byte: 'a=b" + std::string(1, '\0') + "c'"},
                {"build.prop: a long line is quoted cut",
                 {{"/in.prop", "a b=" + std::string(200, 'x') + "\n"}},
                 "", {}, "/in.prop:1: no legal property name: 'a b=" + std::string(116, 'x') + "...'"},
                {"getprop: values kept as they are, empty ones too",
                 {{"/in.prop", "[a]: [1]\n[b]: []\n[c]: [ \"x\" = y ]\n"}},
                 "a=1|b=|c= \"x\" = y ", {}, ""},
                {"getprop: a value continues over lines until its ']'",
                 {{"/in.prop", "[h]: [reboot,1\nreboot,,2\n\nshutdown,3]\n[b]: [2]\n"}},
                 "h=reboot,1\nreboot,,2\n\nshutdown,3|b=2", {}, ""},
                {"getprop: a value with no closing ']' at the end",
                 {{"/in.prop", "[a]: [1]\n[b]: [2\nmore\n"}},
                 "", {}, "/in.prop:2: the value has no closing ']': '[b]: [2'"},
                {"getprop: a value with no closing ']' before the next property",
                 {{"/in.prop", "[a]: [1] \n[b]: [2]\n"}},
                 "", {}, "/in.prop:1: the value has no closing ']': '[a]: [1] '"},
                {"getprop: a line of another form",
                 {{"/in.prop", "[a]: [1]\nb=2\n"}},
                 "", {}, "/in.prop:2: expected '[name]: [value]': 'b=2'"},
                {"getprop: an INI section is no getprop line",
                 {{"/in.prop", "[camera]\nmax = 4\n"}},
                 "", {}, "/in.prop:1: expected '[name]: [value]': '[camera]'"},
                {"getprop: a name the property service refuses",
                 {{"/in.prop", "[a..b]: [1]\n"}},
                 "", {}, "/in.prop:1: no legal property name: '[a..b]: [1]'"},
                {"either form: a UTF-8 byte-order mark is skipped",
                 {{"/in.prop", "\xef\xbb\xbf[a]: [1]\n"}}, "a=1", {}, ""},
                {"either form: a UTF-8 byte-order mark is skipped (build.prop)",
                 {{"/in.prop", "\xef\xbb\xbf" "a=1\n"}}, "a=1", {}, ""},
                {"either form: CRLF line ends are read as LF",
                 {{"/in.prop", "[a]: [1]\r\n[m]: [x\r\ny]\r\n"}}, "a=1|m=x\ny", {}, ""},
                {"either form: CRLF and LF mixed (build.prop)",
                 {{"/in.prop", "a = 1\t\r\nb=2\nc=3\r\n"}}, "a=1|b=2|c=3", {}, ""},
                {"either form: UTF-16 with a byte-order mark",
                 {{"/in.prop", std::string("\xff\xfe[\0a\0]\0", 8)}},
                 "", {}, "/in.prop: UTF-16 text; property files are UTF-8 (iconv -f UTF-16 -t UTF-8)"},
                {"either form: UTF-16 without one",
                 {{"/in.prop", std::string("a\0=\0", 4)}},
                 "", {}, "/in.prop: UTF-16 text; property files are UTF-8 (iconv -f UTF-16 -t UTF-8)"},
        };
        // Each file imports the next one, one more than the readers follow.
        Case deep{"build.prop: imports nested too deep", {}, "", {},
                  "/d8.prop:1: imports nested more than 8 deep: 'import /d9.prop'"};
        deep.files["/in.prop"] = "import /d1.prop\n";
        // /d1.prop to /d8.prop are the eight levels allowed, and the import of /d9.prop is the
        // ninth. /d9.prop has to exist, because an absent file would only be skipped with a note
        // and could hide whether the limit works.
        for (int i = 1; i <= 9; ++i) {
            deep.files["/d" + std::to_string(i) + ".prop"] = "import /d" + std::to_string(i + 1) + ".prop\n";
        }
        c.push_back(deep);
        // Ten imports in each file over eight levels: about 10^8 imports, ended by the limit
        // on the files one run takes in, wherever the chain is by then.
        Case fanOut{"build.prop: a fan-out of imports", {}, "", {},
                    "/l6_2.prop:6: more than 256 property files in one run, imported through "
                    "/in.prop > /l1_0.prop > /l2_0.prop > /l3_0.prop > /l4_0.prop > /l5_2.prop > "
                    "/l6_2.prop > /l7_5.prop"};
        for (int level = 0; level < 8; ++level) {
            std::string imports;
            for (int i = 0; i < 10; ++i) imports += "import /l" + std::to_string(level + 1) + "_" + std::to_string(i) + ".prop\n";
            if (level == 0) fanOut.files["/in.prop"] = imports;
            for (int i = 0; i < 10; ++i) fanOut.files["/l" + std::to_string(level) + "_" + std::to_string(i) + ".prop"] = imports;
        }
        c.push_back(fanOut);
        return c;
    }();
    return list;
}

TEST(PropertyFiles, EachRule) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.rule);
        // A new tree for each case, so that no file of an earlier one is there to satisfy an
        // import.
        Root root;
        for (const auto& file : c.files) root.write(file.first, file.second);
        PropertyFiles files;
        std::string error;
        bool read = files.readDeviceFile("/in.prop", &error);
        if (!c.error.empty()) {
            EXPECT_FALSE(read);
            EXPECT_EQ(c.error, error);
            // After an error the table says nothing about what was read before it, so the rest is
            // not compared.
            continue;
        }
        EXPECT_TRUE(read) << error;
        EXPECT_EQ(c.properties, listed(files));
        EXPECT_EQ(c.notes, files.notes());
    }
}

// However often a file is imported, it is read from the tree once: a change after the first
// read is not seen, and it is listed once.
TEST(PropertyFiles, AFileIsReadOnce) {
    Root root;
    root.write("/in.prop", "import /x.prop\nimport /y.prop\nimport /x.prop\n");
    root.write("/x.prop", "a=1\n");
    root.write("/y.prop", "import /x.prop\n");
    PropertyFiles files;
    std::string error;
    ASSERT_TRUE(files.readDeviceFile("/in.prop", &error)) << error;
    // The same reader is asked again below, and must answer from the content it kept.
    root.write("/x.prop", "a=2\n");
    ASSERT_TRUE(files.readDeviceFile("/x.prop", &error)) << error;
    EXPECT_EQ("a=1", listed(files));
    // The order is that of the first reading. /x.prop is imported three times, once of these
    // through /y.prop, but stands once and before it.
    EXPECT_EQ((std::vector<std::string>{"/in.prop", "/x.prop", "/y.prop"}), files.files());
}

// Without a device tree an import has nowhere to be resolved: no host file is read for it.
TEST(PropertyFiles, WithoutATreeNoImportIsFollowed) {
    Root root;
    root.write("/in.prop", "import /proc/self/environ\nimport /etc/hostname ro.*\na=1\n");
    // The argument turns the device tree off for this reader. A device root is set all the same,
    // so it is the argument that decides.
    PropertyFiles files(false);
    std::string error;
    ASSERT_TRUE(files.readFile(root.path("/in.prop"), &error)) << error;
    EXPECT_EQ("a=1", listed(files));
    // readFile takes a host path and reports the file under that path, not under a device path.
    EXPECT_EQ((std::vector<std::string>{root.path("/in.prop")}), files.files());
    std::string in = root.path("/in.prop");
    // An import that is not followed is noted and is no error: reading goes on to a=1 on the third
    // line.
    EXPECT_EQ((std::vector<std::string>{
                      in + ":1: no device tree to import from (--root or --image); import not followed: "
                           "'import /proc/self/environ'",
                      in + ":2: no device tree to import from (--root or --image); import not followed: "
                           "'import /etc/hostname ro.*'"}),
              files.notes());
}

TEST(PropertyFiles, TreeFilesInInitOrderLaterOnesWin) {
    Root root;
    // Written in the reverse of the order in which the files are read, so the result cannot come
    // from the order of creation.
    root.write("/product/etc/build.prop", "ro.a=product\n");
    root.write("/vendor/build.prop", "ro.a=vendor\nro.b=vendor\n");
    root.write("/system/build.prop", "ro.a=system\nimport /system/extra.prop\n");
    root.write("/system/extra.prop", "ro.c=extra\n");
    PropertyFiles files;
    std::string error;
    ASSERT_TRUE(files.readTreeFiles(&error)) << error;
    // ro.a is given by system, then vendor, then product: it keeps the first place in the list and
    // takes the last value. ro.c stands before ro.b because an import is followed at its own line,
    // before the next file of the tree is read.
    EXPECT_EQ("ro.a=product|ro.c=extra|ro.b=vendor", listed(files));
    EXPECT_EQ((std::vector<std::string>{"/system/build.prop", "/system/extra.prop", "/vendor/build.prop",
                                        "/product/etc/build.prop"}),
              files.files());
}

TEST(PropertyFiles, AssignOverridesWhatFilesGave) {
    Root root;
    root.write("/in.prop", "ro.a=1\n");
    PropertyFiles files;
    std::string error;
    ASSERT_TRUE(files.readDeviceFile("/in.prop", &error));
    files.assign("ro.a", "2", "--prop");
    EXPECT_EQ("ro.a=2", listed(files));
    // The origin changes together with the value, so it names the last assignment and not the file
    // that gave the property first.
    EXPECT_EQ("--prop", files.properties()[0].origin);
}

// A FIFO in a tree would block its open until something writes to it; a device never ends.
TEST(PropertyFiles, NoFifoOrDeviceInTheTreeIsRead) {
    Root root;
    ASSERT_EQ(0, mkfifo(root.path("/fifo.prop").c_str(), 0600));
    root.write("/in.prop", "import /fifo.prop\n");
    std::string error;
    EXPECT_FALSE(PropertyFiles().readDeviceFile("/in.prop", &error));
    // Unlike an absent file, which is skipped with a note, an import of something that is not a
    // regular file ends the reading. The message names the importing line as well as the file.
    EXPECT_EQ("/in.prop:1: import /fifo.prop: not a regular file", error);
    EXPECT_FALSE(PropertyFiles().readDeviceFile("/fifo.prop", &error));
    EXPECT_EQ("/fifo.prop: not a regular file", error);
    // readFile is given a host path, so the refusal of devices is not limited to files of the
    // tree.
    EXPECT_FALSE(PropertyFiles().readFile("/dev/zero", &error));
    EXPECT_EQ("/dev/zero: not a regular file", error);
    // An empty device path gives the root itself, so this is the case of a directory. Only the
    // failure is checked, not its text.
    EXPECT_FALSE(PropertyFiles().readFile(root.path(""), &error));
}

TEST(PropertyFiles, AFifoGivenDirectlyIsRead) {
    Root root;
    std::string fifo = root.path("/getprop");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Opening a FIFO for writing blocks until another side opens it for reading, and the other way
    // round. The writer therefore needs a thread of its own, or the test would hang.
    std::thread writer([&] { std::ofstream(fifo) << "[a]: [1]\n"; });
    PropertyFiles files;
    std::string error;
    // An EXPECT and not an ASSERT: returning here would destroy the thread before it is joined,
    // which ends the whole process.
    EXPECT_TRUE(files.readFile(fifo, &error)) << error;
    writer.join();
    EXPECT_EQ("a=1", listed(files));
}

// One large file imported over and over ends at the bytes one run takes in, before the import
// that passes them, naming the chain. Its thousands of overrides keep no more notes than are
// shown, and none for a reader that shows none; each is counted.
TEST(PropertyFiles, ImportsEndAtTheBytesTakenInAndNotesAtWhatIsShown) {
    Root root;
    std::string big;
    // Each line has 5 + 1000 + 1 = 1006 bytes. The values alternate between x and y, so each line
    // overrides the one before it and is worth a note.
    for (int i = 0; big.size() < (12 << 20); ++i) big += "ro.a=" + std::string(1000, i % 2 ? 'y' : 'x') + "\n";
    // The loop ends at the first size of at least 12 MiB, 12582912 bytes, which takes 12508 lines.
    // The last index, 12507, is odd, so the file ends with a value of y.
    size_t lines = big.size() / 1006;
    root.write("/big.prop", big);
    root.write("/in.prop", "import /big.prop\nimport /big.prop\nimport /big.prop\nimport /big.prop\n");
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "notes kept" : "no note kept");
        PropertyFiles files;
        files.keepNotes(keep);
        std::string error;
        EXPECT_FALSE(files.readDeviceFile("/in.prop", &error));
        EXPECT_EQ("/in.prop:3: more than 32 MiB of property files in one run, imported through /in.prop > /big.prop",
                  error);
        // The limit on notes does not stop the reading; the notes beyond it are only counted.
        EXPECT_EQ(keep ? PropertyFiles::kMaxNotesKept : 0, files.notes().size());
        // Two passes make 2 * 12508 = 25016 assignments. All but the very first override a
        // different value, as the second pass starts with x after the y that ended the first. That
        // leaves 25015 notes, kept or counted.
        EXPECT_EQ(2 * lines - 1, files.notes().size() + files.notesLeftOut());
        // The values read before the limit was met stay in the reader, although the call returned
        // false.
        EXPECT_EQ("ro.a=" + std::string(1000, 'y'), listed(files));
    }
}

TEST(PropertyFiles, AnAbsentOrHugeFileIsAnError) {
    Root root;
    std::string error;
    EXPECT_FALSE(PropertyFiles().readFile(root.path("/nosuch"), &error));
    // An absent file is an error when it is asked for directly, and only an import may skip it.
    // The text after "cannot read" is the system's own for the failed open.
    EXPECT_EQ(root.path("/nosuch") + ": cannot read: No such file or directory", error);
    root.write("/huge.prop", "");
    // Extends the empty file to one byte over 16 MiB without writing any content, so the test
    // stays quick and checks the limit at its edge.
    ASSERT_EQ(0, truncate(root.path("/huge.prop").c_str(), (16 << 20) + 1));
    EXPECT_FALSE(PropertyFiles().readDeviceFile("/huge.prop", &error));
    // readDeviceFile names the file by its device path, whereas the readFile error above shows the
    // host path.
    EXPECT_EQ("/huge.prop: more than 16 MiB, so no property file", error);
}

}  // namespace

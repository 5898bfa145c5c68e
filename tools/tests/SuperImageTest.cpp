// Super images written at test time from the documented layout: two slots, raw and sparse,
// each partition read as the image it holds, and metadata that is damaged or does not add up.

#include <fcntl.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <android-base/file.h>
#include <android-base/unique_fd.h>

#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "SuperImageWriter.h"
#include "device/images/ImageBytes.h"
#include "device/images/SparseBytes.h"
#include "device/images/SuperImage.h"

namespace {

using fenkconfig::ImageBytes;
using fenkconfig::SuperImage;
using fenktest::bytesOf;
using fenktest::LpContent;
using fenktest::readAll;
using fenktest::SuperLayout;

// Builds super images in memory, opens them through SuperImage and compares partitions, notes and
// error texts with what the layout says. Most tests start from the two-slot layout of twoSlots.
// Those on bad tables change the layout before it is written, so its checksums match, while those
// on damage change or cut the finished bytes. The offsets used on finished images assume geometry
// copies at 4096 and 8192, then metadata copies of 65536 bytes from 12288 on. The fixture at the
// end puts real ext4 images into the partitions, raw and sparse.
std::unique_ptr<SuperImage> openSuper(const std::string& image, std::string* error, uint32_t slot = 0) {
    return SuperImage::open(bytesOf(image), slot, error);
}

std::string noise(size_t size, unsigned seed) {
    // The standard fixes what mt19937 yields for a seed, so every run gets the same bytes. Each
    // partition uses its own seed, and reading the wrong one cannot go unnoticed.
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

// system_a and vendor_a in main_a, vendor_b in main_b: sizes that are not whole sectors.
SuperLayout twoSlots() {
    // The number after each name is the index of its group. In sectors of 512 bytes the contents
    // take 10, 137 and 6.
    return fenktest::layOut({"main_a", "main_b"}, {{"system_a", 0, noise(5000, 1)},
                                                    {"vendor_a", 0, noise(70000, 2)},
                                                    {"vendor_b", 1, noise(3000, 3)}});
}

TEST(SuperImage, PartitionsOfBothSlotsAreReadInPlace) {
    SuperLayout layout = twoSlots();
    std::string error;
    auto super = openSuper(fenktest::superImageOf(layout), &error);
    ASSERT_NE(nullptr, super) << error;
    EXPECT_TRUE(super->notes().empty());
    EXPECT_EQ(2u, super->metadataSlots());
    ASSERT_EQ(3u, super->partitions().size());
    const SuperImage::Partition& vendorB = super->partitions()[2];
    EXPECT_EQ("vendor_b", vendorB.name);
    EXPECT_EQ("vendor", vendorB.base);
    EXPECT_EQ('b', vendorB.slot);
    EXPECT_EQ("main_b", vendorB.group);
    EXPECT_EQ(SuperImage::kReadOnly, vendorB.attributes);
    for (size_t i = 0; i < 3; ++i) {
        const SuperImage::Partition& partition = super->partitions()[i];
        SCOPED_TRACE(partition.name);
        // Rounds up to whole sectors: 5000 bytes give 5511 / 512 = 10 sectors, or 5120 bytes, of
        // which the last 120 are zeros.
        const std::string& content = layout.data[i].second;
        // A partition holds whole sectors: what lies after its content is the image's zeros.
        uint64_t sectors = (content.size() + 511) / 512;
        EXPECT_EQ(sectors * 512, partition.size);
        auto bytes = super->bytes(partition);
        EXPECT_EQ(content + std::string(sectors * 512 - content.size(), '\0'), readAll(*bytes));
        char past;
        // The bound is the partition's own end and not the image's: a read of one byte there is
        // refused, even where the image goes on.
        EXPECT_FALSE(bytes->read(partition.size, &past, 1));
    }
    // find takes the full name and returns the element of partitions() itself. The base name
    // "vendor" finds nothing, although two partitions share it.
    EXPECT_EQ(&super->partitions()[1], super->find("vendor_a"));
    EXPECT_EQ(nullptr, super->find("vendor"));
}

// An unsuffixed name has no slot; extents follow one another, zero ones read as zeros, and a
// read across them gives each one's bytes.
TEST(SuperImage, ExtentsJoinIntoOnePartition) {
    SuperLayout layout = fenktest::layOut({"default"}, {{"odm", 0, noise(1024, 4)}, {"oem", 0, noise(512, 5)}});
    // odm: its first sector, 3 sectors of zeros, then oem's sector; oem is left without extents.
    uint64_t odmAt = layout.extents[0].target;
    uint64_t oemAt = layout.extents[1].target;
    // Each extent is a length in sectors, a type (0 reads from the image, 1 gives zeros) and a
    // target.
    layout.extents = {{1, 0, odmAt}, {3, 1, 0}, {1, 0, oemAt}};
    layout.partitions[0].extentCount = 3;
    // oem now starts at extent 3, the end of the table, with a count of 0. An empty range there is
    // valid.
    layout.partitions[1] = {"oem", 0, 3, 0, 0};
    std::string error;
    auto super = openSuper(fenktest::superImageOf(layout), &error);
    ASSERT_NE(nullptr, super) << error;
    const SuperImage::Partition& odm = super->partitions()[0];
    EXPECT_EQ('\0', odm.slot);
    EXPECT_EQ("odm", odm.base);
    EXPECT_EQ(5u * 512, odm.size);
    // odm's second sector is left out: no extent names it any more, although its bytes are still
    // in the image.
    std::string expected = layout.data[0].second.substr(0, 512) + std::string(3 * 512, '\0') + layout.data[1].second;
    auto bytes = super->bytes(odm);
    EXPECT_EQ(expected, readAll(*bytes));
    // Bytes 300 to 1299 take 212 from the first extent and 788 from the zeros after it. The '?'
    // filling shows that zeros are really written and not just skipped.
    std::string across(1000, '?');
    ASSERT_TRUE(bytes->read(300, &across[0], across.size()));
    EXPECT_EQ(expected.substr(300, 1000), across);
    EXPECT_EQ(0u, super->partitions()[1].size);
    // A partition without extents opens and reads as empty; it is no error.
    EXPECT_EQ("", readAll(*super->bytes(super->partitions()[1])));
}

// Each slot reads its own metadata: here slot 1's holds one partition fewer.
TEST(SuperImage, EachSlotReadsItsOwnMetadata) {
    SuperLayout layout = twoSlots();
    std::string image = fenktest::superImageOf(layout);
    SuperLayout slotB = layout;
    // vendor_b's extent stays in the table with no partition naming it, which is accepted.
    slotB.partitions.pop_back();
    std::string metadata = fenktest::metadataOf(slotB);
    // The copies lie in the order slot 0, slot 1, then the backups of both, so slot 1's are at
    // 77824 and 208896. Each replace takes out as many bytes as it puts in, so nothing behind it
    // moves.
    image.replace(12288 + 65536, metadata.size(), metadata);
    image.replace(12288 + 3 * 65536, metadata.size(), metadata);
    std::string error;
    auto a = openSuper(image, &error, 0);
    ASSERT_NE(nullptr, a) << error;
    EXPECT_EQ(3u, a->partitions().size());
    auto b = openSuper(image, &error, 1);
    ASSERT_NE(nullptr, b) << error;
    EXPECT_EQ(2u, b->partitions().size());
    // Slots count from 0, so with two of them slot 2 is the first that does not exist.
    EXPECT_EQ(nullptr, openSuper(image, &error, 2));
    EXPECT_EQ("it keeps metadata for 2 slots, not for slot 2", error);
}

// Versions 10.0 to 10.2, each with the attributes and the header size it has.
TEST(SuperImage, VersionsAndTheirAttributes) {
    struct Case {
        uint16_t minor;
        uint32_t attributes;
        std::string error;  // "" when it opens
    };
    // kUpdated is refused for 10.0 and accepted for 10.1, so the version decides which attribute
    // bits are known. Bit 4 is refused for 10.1 as well, and a minor version of 3 is refused
    // whatever its attributes.
    const std::vector<Case> cases = {
            {0, SuperImage::kReadOnly | SuperImage::kSlotSuffixed, ""},
            {0, SuperImage::kUpdated, "partition system_a has attributes that version 10.0 does not have"},
            {1, SuperImage::kUpdated | SuperImage::kDisabled, ""},
            {1, 1u << 4, "partition system_a has attributes that version 10.1 does not have"},
            {2, SuperImage::kReadOnly, ""},
            {3, SuperImage::kReadOnly, "the metadata of slot 0 is version 10.3, not 10.0 to 10.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minor) + " " + std::to_string(c.attributes));
        SuperLayout layout = twoSlots();
        layout.minor = c.minor;
        layout.partitions[0].attributes = c.attributes;
        std::string error;
        auto super = openSuper(fenktest::superImageOf(layout), &error);
        if (c.error.empty()) {
            ASSERT_NE(nullptr, super) << error;
            EXPECT_EQ(c.attributes, super->partitions()[0].attributes);
            // Read through the tables, which lie behind the header, so a wrong header size would
            // show here. substr drops the 144 zeros that fill vendor_a's last sector.
            EXPECT_EQ(layout.data[1].second, readAll(*super->bytes(super->partitions()[1])).substr(0, 70000));
        } else {
            EXPECT_EQ(nullptr, super);
            EXPECT_EQ(c.error, error);
        }
    }
}

// A damaged primary copy gives way to its backup, said in a note; both damaged is an error.
TEST(SuperImage, ABackupStandsInForADamagedCopy) {
    struct Case {
        const char* what;
        std::vector<uint64_t> flipped;  // offsets of bytes turned over
        std::string note;
        std::string error;
    };
    const uint64_t slot0 = 12288;
    const uint64_t slot0Backup = 12288 + 2 * 65536;
    // Byte 8 of a geometry fails its checksum, while byte 0 spoils its magic and gives another
    // message. Byte 20 of a metadata copy lies in the header's checksum and byte 256 in the
    // tables. When both copies fail in the same way the reason is given once; when they differ,
    // both are named. Damage to slot 1 leaves slot 0 without even a note, as its copies are not
    // what is read.
    const std::vector<Case> cases = {
            {"geometry checksum", {4096 + 8}, "its geometry's checksum does not match; its backup is read", ""},
            {"both geometries", {4096 + 8, 8192 + 8}, "", "its geometry's checksum does not match"},
            {"geometry and magic", {4096 + 8, 8192}, "",
             "its geometry's checksum does not match; its backup: its geometry is not a super image's"},
            {"header", {slot0 + 20},
             "the metadata of slot 0 has a header checksum that does not match; its backup is read", ""},
            {"tables", {slot0 + 256},
             "the metadata of slot 0 has a tables checksum that does not match; its backup is read", ""},
            {"header and its backup", {slot0 + 20, slot0Backup + 20}, "",
             "the metadata of slot 0 has a header checksum that does not match"},
            {"tables and its backup", {slot0 + 256, slot0Backup + 256}, "",
             "the metadata of slot 0 has a tables checksum that does not match"},
            {"the other slot's copies", {slot0 + 65536 + 20, slot0Backup + 65536 + 20}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = fenktest::superImageOf(twoSlots());
        // Turning over all the bits changes the byte whatever its value was.
        for (uint64_t at : c.flipped) image[at] = static_cast<char>(~image[at]);
        std::string error;
        auto super = openSuper(image, &error);
        if (!c.error.empty()) {
            EXPECT_EQ(nullptr, super);
            EXPECT_EQ(c.error, error);
            continue;
        }
        ASSERT_NE(nullptr, super) << error;
        EXPECT_EQ(3u, super->partitions().size());
        // An empty note in the case means that there must be no notes at all, not one empty note.
        EXPECT_EQ(c.note.empty() ? std::vector<std::string>() : std::vector<std::string>{c.note}, super->notes());
    }
}

// Metadata whose checksums match but which does not add up.
TEST(SuperImage, MetadataThatDoesNotAddUpIsAnError) {
    struct Case {
        const char* what;
        // Applied before the image is written, so the checksums cover the changed tables and only
        // the check of their contents can object. Being a plain function pointer, it takes only
        // lambdas that capture nothing.
        void (*change)(SuperLayout*);
        std::string error;
    };
    // Some numbers behind the cases: target 24 is byte 12288, where slot 0's metadata starts.
    // Group main_a holds 5120 + 70144 = 75264 bytes, over its 70000. A vendor_b with two extents
    // brings the named ones to 1 + 1 + 2 = 4, while the table holds 3. An extent of 2^45 sectors
    // is 2^54 bytes, or 16 PiB; being zeros, it cannot fail on the image's end first. Tables of
    // 388 bytes behind a header of 128 need 516, more than 512.
    const std::vector<Case> cases = {
            {"an extent past the end", [](SuperLayout* l) { l->extents[2].sectors += l->size / 512; },
             "extent 2 of partition vendor_b lies outside the block device's partitions"},
            {"a device larger than the image",
             [](SuperLayout* l) {
                 // The device claims twice its size so that the extent passes the check against
                 // the device and fails on the image's real end. It starts at the image's last
                 // sector and is 6 sectors long.
                 l->devices[0].size *= 2;
                 l->extents[2].target = l->size / 512 - 1;
             },
             "extent 2 of partition vendor_b runs past the end of the image"},
            {"an extent inside the metadata", [](SuperLayout* l) { l->extents[0].target = 24; },
             "extent 0 of partition system_a lies outside the block device's partitions"},
            {"overlapping partitions", [](SuperLayout* l) { l->extents[1].target = l->extents[0].target + 1; },
             "partitions system_a and vendor_a overlap in the image"},
            {"one extent twice", [](SuperLayout* l) { l->partitions[2] = {"vendor_b", 1, 1, 1, 1}; },
             "partitions vendor_a and vendor_b overlap in the image"},
            {"more extents named than the table holds",
             [](SuperLayout* l) { l->partitions[2] = {"vendor_b", 1, 1, 2, 1}; },
             "its partitions name more extents than its table holds"},
            {"a partition over its own extent",
             [](SuperLayout* l) {
                 // The copy goes in at index 1, so the other partitions' first extents move up by
                 // one. Without that they would name the wrong extents, and the case would no
                 // longer be about system_a alone.
                 l->extents.insert(l->extents.begin() + 1, l->extents[0]);
                 l->partitions[0].extentCount = 2;
                 l->partitions[1].firstExtent = 2;
                 l->partitions[2].firstExtent = 3;
             },
             "partition system_a holds one stretch of the image twice"},
            {"extents past the table", [](SuperLayout* l) { l->partitions[2].extentCount = 2; },
             "partition vendor_b has extents past the end of the table"},
            {"a group not in the table", [](SuperLayout* l) { l->partitions[0].group = 2; },
             "partition system_a is in a group that is not in the table"},
            {"a group over its maximum", [](SuperLayout* l) { l->groups[0].maxSize = 70000; },
             "group main_a holds more than its maximum of 70000 bytes"},
            {"a name twice", [](SuperLayout* l) { l->partitions[2].name = "vendor_a"; },
             "two partitions are named vendor_a"},
            {"a name with a slash", [](SuperLayout* l) { l->partitions[1].name = "../vendor"; },
             "partition 1 is named '../vendor', not with letters, digits and '_'"},
            {"an empty name", [](SuperLayout* l) { l->partitions[1].name = ""; },
             "partition 1 is named '', not with letters, digits and '_'"},
            {"an unknown target type", [](SuperLayout* l) { l->extents[1].type = 2; },
             "extent 1 of partition vendor_a has target type 2, not linear or zero"},
            {"another block device",
             [](SuperLayout* l) {
                 l->devices.push_back({2048, 1 << 30, "super_vendor"});
                 // Index 1 is the device just added, so the error can name it. The next case uses
                 // the same index without adding a device, and gets the error for one that is not
                 // in the table.
                 l->extents[1].source = 1;
             },
             "extent 1 of partition vendor_a is on block device super_vendor, which is not this image"},
            {"a block device not in the table", [](SuperLayout* l) { l->extents[1].source = 1; },
             "extent 1 of partition vendor_a is on a block device that is not in the table"},
            {"no block device", [](SuperLayout* l) { l->devices.clear(); },
             "the metadata of slot 0 names no block device"},
            {"partitions inside the metadata", [](SuperLayout* l) { l->devices[0].firstSector = 8; },
             "its partitions would start inside its metadata"},
            {"a partition of more than 1 PiB", [](SuperLayout* l) { l->extents[2] = {1ull << 45, 1, 0}; },
             "partition vendor_b is larger than 1 PiB"},
            {"metadata that runs past the image", [](SuperLayout* l) { l->slots = 1000; },
             "its metadata runs past the end of the image"},
            {"a metadata size no slot has", [](SuperLayout* l) { l->metadataMaxSize = 1000; },
             "its geometry gives a metadata size of 1000 bytes"},
            {"no slot", [](SuperLayout* l) { l->slots = 0; }, "its geometry gives no metadata slot"},
            {"tables larger than a copy", [](SuperLayout* l) { l->metadataMaxSize = 512; },
             "the metadata of slot 0 has tables of 388 bytes, more than a copy holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case changes a fresh layout, so no change carries over into the next.
        SuperLayout layout = twoSlots();
        c.change(&layout);
        std::string error;
        EXPECT_EQ(nullptr, openSuper(fenktest::superImageOf(layout), &error));
        EXPECT_EQ(c.error, error);
    }
}

// Tables whose descriptors do not fit them: written by hand, with checksums that match.
TEST(SuperImage, TablesThatDoNotFitAreAnError) {
    // With field, this finds the four bytes to overwrite: a descriptor is three fields of four
    // bytes, and the first descriptor starts at byte 80 of the header. Descriptor 1, field 1 is
    // thus 80 + 12 + 4 = byte 96.
    struct Case {
        size_t descriptor;  // of the partition, extent, group, block device table
        size_t field;       // offset, count, entry size
        uint32_t value;
        std::string error;
    };
    // The offset 0xffffffff would wrap round to a small number if a length were added to it in 32
    // bits, and so seem to fit.
    const std::vector<Case> cases = {
            {0, 2, 60, "the partition table of slot 0 has entries of 60 bytes, not 52"},
            {1, 1, 1000, "the extent table of slot 0 runs past the tables"},
            {3, 0, 0xffffffff, "the block device table of slot 0 runs past the tables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        SuperLayout layout = twoSlots();
        std::string metadata = fenktest::metadataOf(layout);
        metadata.replace(80 + 12 * c.descriptor + 4 * c.field, 4, fenktest::le(c.value, 4));
        // The header's checksum covers the field it is stored in, taken as zeros, so bytes 12 to
        // 43 are cleared before the 128 bytes are hashed and the result is put in their place.
        metadata.replace(12, 32, std::string(32, '\0'));
        metadata.replace(12, 32, fenktest::sha256(metadata.substr(0, 128)));
        std::string image = fenktest::superImageOf(layout);
        // Both of slot 0's copies get the bad table. Were the backup left whole, it could stand in
        // for the primary and the image would open.
        image.replace(12288, metadata.size(), metadata);
        image.replace(12288 + 2 * 65536, metadata.size(), metadata);
        std::string error;
        EXPECT_EQ(nullptr, openSuper(image, &error));
        EXPECT_EQ(c.error, error);
    }
}

// An image cut short, at each of its parts.
TEST(SuperImage, AnImageCutShortIsAnError) {
    SuperLayout layout = twoSlots();
    std::string image = fenktest::superImageOf(layout);
    struct Case {
        size_t length;
        std::string error;
    };
    // 4100 leaves 4 bytes of the first geometry. The second length is one byte short of the end of
    // the last copy, slot 1's backup: all the copies must be there, even though slot 0 is opened.
    // The third keeps just one of vendor_b's 6 sectors.
    const std::vector<Case> cases = {
            {4100, "its geometry is cut short"},
            {12288 + 4 * 65536 - 1, "its metadata runs past the end of the image"},
            {layout.extents[2].target * 512 + 512, "extent 2 of partition vendor_b runs past the end of the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string error;
        EXPECT_EQ(nullptr, openSuper(image.substr(0, c.length), &error));
        EXPECT_EQ(c.error, error);
    }
    // The first 4096 bytes end just before the geometry, so there is nothing to recognise a super
    // image by.
    EXPECT_FALSE(SuperImage::isSuper(*bytesOf(image.substr(0, 4096))));
    EXPECT_TRUE(SuperImage::isSuper(*bytesOf(image)));
}

// Gives each test a layout with two ext4 images, one for each slot's group. They are made anew for
// every test; where they cannot be made, SetUp skips and the test body does not run.
class SuperOfImages : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"vendor_a", "vendor_b"}) {
            mImages.push_back(fenktest::ext4ImageOf(mWork.path(), name));
            if (mImages.back().empty()) GTEST_SKIP() << "mke2fs cannot make an image here";
        }
        // mImages follows the order of the names above, so index 0 is vendor_a's content in group
        // 0 and index 1 is vendor_b's in group 1.
        mLayout = fenktest::layOut({"main_a", "main_b"}, {{"vendor_a", 0, mImages[0]}, {"vendor_b", 1, mImages[1]}});
    }

    // Returns the names in etc/ of the ext4 image in the partition name.
    static std::vector<std::string> etcOf(const SuperImage& super, const std::string& name) {
        // The name must be one the super image holds, since the result of find is used without a
        // check for null.
        return fenktest::etcOf(super.bytes(*super.find(name)));
    }

    fenktest::WorkFolder mWork;
    std::vector<std::string> mImages;
    SuperLayout mLayout;
};

// Each slot's partition is the ext4 image it was made of, byte for byte, and reads as one.
TEST_F(SuperOfImages, APartitionIsTheImageItHolds) {
    std::string error;
    auto super = openSuper(fenktest::superImageOf(mLayout), &error);
    ASSERT_NE(nullptr, super) << error;
    // No zeros need adding to the expected bytes here: an ext4 image is made of whole blocks, and
    // so of whole sectors.
    EXPECT_EQ(mImages[0], readAll(*super->bytes(*super->find("vendor_a"))));
    EXPECT_EQ(mImages[1], readAll(*super->bytes(*super->find("vendor_b"))));
    // Goes one layer further than the bytes: the ext4 reader works on the partition's own view of
    // the image, with offsets that start at 0 there.
    EXPECT_EQ(std::vector<std::string>{"fenk_config.ini"}, etcOf(*super, "vendor_b"));
}

// A sparse super (img2simg) is read through its chunk map: the same partitions, the same bytes.
TEST_F(SuperOfImages, ASparseSuperReadsAsTheRawOne) {
    std::string raw = mWork.path() + "/super.img";
    std::string sparse = mWork.path() + "/super.simg";
    ASSERT_TRUE(android::base::WriteStringToFile(fenktest::superImageOf(mLayout), raw));
    // A missing img2simg skips the test, as it is a tool of the machine and not what is tested.
    if (system(("img2simg '" + raw + "' '" + sparse + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no img2simg";
    std::string error;
    auto file = fenkconfig::fileBytes(android::base::unique_fd(open(sparse.c_str(), O_RDONLY | O_CLOEXEC)), &error);
    ASSERT_NE(nullptr, file) << error;
    // Makes sure the tool's output really is sparse; otherwise the rest could pass without using
    // the chunk map.
    ASSERT_TRUE(fenkconfig::SparseBytes::isSparse(*file));
    std::shared_ptr<const ImageBytes> expanded = fenkconfig::SparseBytes::open(file, &error);
    ASSERT_NE(nullptr, expanded) << error;
    ASSERT_TRUE(SuperImage::isSuper(*expanded));
    // Opened for slot 1 this time. Both partitions are still found, as the metadata of either slot
    // lists them both.
    auto super = SuperImage::open(expanded, 1, &error);
    ASSERT_NE(nullptr, super) << error;
    EXPECT_EQ(mImages[0], readAll(*super->bytes(*super->find("vendor_a"))));
    EXPECT_EQ(mImages[1], readAll(*super->bytes(*super->find("vendor_b"))));
    EXPECT_EQ(std::vector<std::string>{"fenk_config.ini"}, etcOf(*super, "vendor_a"));
}

}  // namespace

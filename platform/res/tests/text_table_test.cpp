/*
 * Checks how texts are found by number in a resource container: single lookups, blocks of
 * consecutive numbers, copies into buffers of limited size, and the choice between languages. Each
 * case encodes its texts into buckets, builds a container as bytes and parses it back, so the
 * readers work on data that went through the encoder and the container format. The texts helper
 * does this for one language; the language case builds its two buckets by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/res/lres.h"
#include "platform/res/text_table.h"

namespace res = plat::res;

namespace {

// A container with the given texts (an empty text stands for a hole kept in the bucket).
res::Container texts(const std::map<uint32_t, std::string>& t, uint16_t lang = 0) {
    std::map<uint16_t, std::array<std::string, 16>> buckets;
    // Number 20 lands in bucket 20 / 16 + 1 = 2, slot 20 % 16 = 4. Slots that the map does not
    // name stay empty strings and so read as missing.
    for (const auto& [id, text] : t) buckets[res::text_bucket_name(id)][id % 16] = text;
    res::Builder b;
    for (const auto& [name, bucket] : buckets) b.add(res::ResType::String, name, lang, *res::encode_text_bucket(bucket));
    std::vector<uint8_t> bytes;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this helper
    // has to return a container.
    EXPECT_TRUE(b.build(&bytes));
    res::Container c;
    EXPECT_EQ(res::Container::from_bytes(bytes, &c), res::Status::Ok);
    return c;
}

}  // namespace

TEST(TextTable, BlocksEndAtTheFirstMissingOrEmptyText) {
    // 1..20 cross a bucket boundary at 16; 21 is missing; 1025..1027 then an empty 1028.
    std::map<uint32_t, std::string> t;
    for (uint32_t id = 1; id <= 20; ++id) t[id] = "common " + std::to_string(id);
    // 22 shares bucket 2 with 20 and 21, so the hole at 21 is an empty slot and not an absent
    // bucket.
    t[22] = "after the hole";
    t[1025] = "a";
    t[1026] = "b";
    t[1027] = "c";
    t[1028] = "";
    t[1029] = "after the empty text";
    res::Container c = texts(t);

    std::vector<std::string> common = res::read_text_block(c, 1);
    ASSERT_EQ(common.size(), 20u);
    EXPECT_EQ(common.front(), "common 1");
    EXPECT_EQ(common.back(), "common 20");
    EXPECT_EQ(res::read_text_block(c, 1025), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(res::read_text_block(c, 22), (std::vector<std::string>{"after the hole"}));
    EXPECT_TRUE(res::read_text_block(c, 21).empty());
    EXPECT_TRUE(res::read_text_block(c, 4097).empty()) << "a block without a bucket";
    EXPECT_EQ(res::find_text(c, 1029), "after the empty text") << "single texts stay reachable";
}

TEST(TextTable, LoadStringCopiesAndCutsAsTheClassicCallDid) {
    res::Container c = texts({{100, "Cancel"}, {101, ""}, {65535, "last"}});
    struct Case {
        uint32_t id;
        int capacity;
        int copied;
        std::string text;
    };
    const Case cases[] = {
        {100, 64, 6, "Cancel"},
        {100, 7, 6, "Cancel"},  // exactly room for the terminator
        {100, 6, 5, "Cance"},
        {100, 2, 1, "C"},
        {100, 1, 0, ""},
        {101, 64, 0, ""},       // empty
        {102, 64, 0, ""},       // missing in an existing bucket
        {5000, 64, 0, ""},      // missing bucket
        {65535, 64, 4, "last"}, // the highest number
        {65536, 64, 0, ""},     // beyond 16 bits
    };
    for (const Case& k : cases) {
        char buf[64];
        // The fill makes a missing terminator or a write past the capacity show up in the checks
        // below.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(res::load_string(c, k.id, buf, k.capacity), k.copied) << k.id << "/" << k.capacity;
        EXPECT_EQ(std::string(buf), k.text) << k.id << "/" << k.capacity;
        // At capacity 64 the index would lie outside buf.
        if (k.capacity < 64) {
            EXPECT_EQ(buf[k.capacity], 'x') << "nothing written past the capacity";
        }
    }
    char untouched = 'x';
    EXPECT_EQ(res::load_string(c, 100, &untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(res::load_string(c, 100, nullptr, 10), 0);
}

TEST(TextTable, BucketsFollowTheirLanguage) {
    res::Builder b;
    std::array<std::string, 16> de, en;
    de[1] = "Abbrechen";
    en[1] = "Cancel";
    // Both buckets have the name 1, so the language alone decides which one answers.
    b.add(res::ResType::String, 1, 0x0407, *res::encode_text_bucket(de));
    b.add(res::ResType::String, 1, 0x0409, *res::encode_text_bucket(en));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(b.build(&bytes));
    res::Container c;
    ASSERT_EQ(res::Container::from_bytes(bytes, &c), res::Status::Ok);
    EXPECT_EQ(res::find_text(c, 1, 0x0407), "Abbrechen");
    EXPECT_EQ(res::find_text(c, 1, 0x0409), "Cancel");
    EXPECT_EQ(res::find_text(c, 1), "Cancel") << "no language asked: en-US";
}

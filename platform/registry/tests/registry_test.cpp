/*
 * Checks the registry's rules on stores held in memory: names, values, enumeration, deletion,
 * handles and their rights, and the text form with its faults. The Registry tests each build their
 * own object, so no state passes between them, while the ProcessRegistry tests go through the
 * process-wide store and the environment. The helpers ahead of the tests turn the index-based
 * calls into lists, so an expected order can be compared in one line. Tests of the text form use
 * load_text and text() as a pair, and RegistryTree works on the nodes directly with no Registry
 * around them.
 */
#include "platform/registry/registry.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/registry/tree.h"

namespace {

using plat::Error;
using namespace plat::reg;

KeyRef create_key(Registry& r, KeyRef parent, std::string_view path, Access access = Access::ReadWrite) {
    KeyRef k;
    EXPECT_EQ(r.create(parent, path, access, &k), Error::Success) << path;
    return k;
}

// Asks for index 0, 1, 2 and so on until a call fails. NoMoreItems is the normal end, but a bad
// handle or a missing right ends the list the same way and gives an empty one.
std::vector<std::string> subkeys(Registry& r, KeyRef key) {
    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; r.enum_subkey(key, i, &name) == Error::Success; ++i) names.push_back(name);
    return names;
}

std::vector<std::string> value_names(Registry& r, KeyRef key) {
    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; r.enum_value(key, i, &name) == Error::Success; ++i) names.push_back(name);
    return names;
}

// Deletes a key and everything below it, the way a caller builds it from the leaf-only call.
Error delete_tree(Registry& r, KeyRef parent, const std::string& path) {
    // Works depth first. The loop keeps asking for index 0, because each deleted child moves the
    // next one there; counting upwards would skip children. Stopping at the first error matters
    // too, since a child that cannot be deleted would stay at index 0 and the loop would never
    // end.
    KeyRef k;
    if (Error e = r.open(parent, path, Access::Read, &k); e != Error::Success) return e;
    std::string child;
    Error e = Error::Success;
    while (e == Error::Success && r.enum_subkey(k, 0, &child) == Error::Success) e = delete_tree(r, k, child);
    r.close(k);
    return e == Error::Success ? r.delete_key(parent, path) : e;
}

}  // namespace

TEST(Registry, NamesMatchWithoutCaseAndKeepTheCaseFirstGiven) {
    Registry r;
    bool existed = true;
    KeyRef w;
    ASSERT_EQ(r.create(local_machine, "SOFTWARE\\DRAV\\Drav Multimedia", Access::ReadWrite, &w, &existed),
              Error::Success);
    EXPECT_FALSE(existed);
    uint32_t one = 1;
    ASSERT_EQ(r.set(w, "Sync Test", Type::Dword, &one, 4), Error::Success);
    ASSERT_EQ(r.set(w, "\xC9t\xE9", Type::Text, "x", 1), Error::Success);  // "Été" in CP1252

    KeyRef k;
    // a different case, stray backslashes, and CP1252 letters in the other case
    ASSERT_EQ(r.create(local_machine, "\\software\\\\drav\\DRAV MULTIMEDIA\\", Access::Read, &k, &existed),
              Error::Success);
    EXPECT_TRUE(existed);
    uint32_t got = 0, size = 4;
    Type type;
    EXPECT_EQ(r.query(k, "sync test", &type, &got, &size), Error::Success);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(type, Type::Dword);
    EXPECT_EQ(r.query(k, "\xE9T\xC9", nullptr, nullptr, nullptr), Error::Success);

    // "Software" was there before (it holds the classes root), so it keeps its case
    EXPECT_EQ(subkeys(r, local_machine), (std::vector<std::string>{"Software"}));
    KeyRef sw;
    ASSERT_EQ(r.open(local_machine, "Software", Access::Read, &sw), Error::Success);
    // DRAV keeps the spelling of the first create; the later drav opened the key and did not
    // rename it.
    EXPECT_EQ(subkeys(r, sw), (std::vector<std::string>{"Classes", "DRAV"}));
    EXPECT_EQ(value_names(r, k), (std::vector<std::string>{"Sync Test", "\xC9t\xE9"}));
    EXPECT_EQ(r.open(local_machine, "Software\\DRAV\\Drav Multimedia\\Missing", Access::Read, &k),
              Error::FileNotFound);
    // k held an open key before the failed call, so open clears the handle when it fails.
    EXPECT_FALSE(k);
}

TEST(Registry, ClassesRootIsTheLocalMachinesSoftwareClasses) {
    Registry r;
    KeyRef server = create_key(r, classes_root, "CLSID\\{1234}\\InprocServer32");
    ASSERT_EQ(r.set(server, "", Type::Text, "dravmme.dll", 12), Error::Success);
    KeyRef k;
    ASSERT_EQ(r.open(local_machine, "software\\classes\\clsid\\{1234}\\InprocServer32", Access::Read, &k),
              Error::Success);
    char path[32] = {};
    uint32_t size = sizeof path;
    EXPECT_EQ(r.query(k, "", nullptr, path, &size), Error::Success);
    EXPECT_STREQ(path, "dravmme.dll");
    // Deleted from the leaf upwards, since a key with subkeys is refused, and through both names
    // by turns, as they reach the same keys.
    EXPECT_EQ(r.delete_key(local_machine, "Software\\Classes\\CLSID\\{1234}\\InprocServer32"), Error::Success);
    EXPECT_EQ(r.delete_key(classes_root, "CLSID\\{1234}"), Error::Success);
    EXPECT_EQ(r.delete_key(classes_root, "CLSID"), Error::Success);
    // the alias's key itself stays
    EXPECT_EQ(r.delete_key(local_machine, "Software\\Classes"), Error::AccessDenied);
    EXPECT_EQ(r.info(classes_root, nullptr), Error::InvalidParameter);
}

TEST(Registry, QueryAnswersTypeSizeAndExactBytes) {
    Registry r;
    KeyRef k = create_key(r, current_user, "Software\\Korvanell\\Lumora ORB\\Directories");
    ASSERT_EQ(r.set(k, "mid", Type::Text, "C:\\Songs", 8), Error::Success);  // no terminator
    ASSERT_EQ(r.set(k, "all", Type::Text, "C:\\A", 5), Error::Success);      // with terminator
    const uint8_t config[6] = {0, 1, 0xFF, 0, 0x80, 7};
    ASSERT_EQ(r.set(k, "Config", Type::Binary, config, sizeof config), Error::Success);
    ASSERT_EQ(r.set(k, "Multi", static_cast<Type>(7), "a\0b\0\0", 5), Error::Success);
    // A null pointer is accepted with length 0; with a length above 0 it is refused, as the rights
    // test below shows.
    ASSERT_EQ(r.set(k, "Empty", Type::Binary, nullptr, 0), Error::Success);

    struct Case {
        const char* name;
        uint32_t room;      // bytes offered; kNoBuffer asks for the size only
        Error result;
        Type type;
        std::string bytes;  // the value's bytes
    };
    // A marker for the table alone; the loop turns it into a null buffer and size 0 and never
    // passes the number on.
    constexpr uint32_t kNoBuffer = ~0u;
    // Sizes sit on both sides of the limit: "C:\Songs" has 8 bytes, so room 8 succeeds and room 7
    // gives MoreData. An empty value fits into room 0, while the six-byte one does not.
    const Case cases[] = {
        {"MID", 8, Error::Success, Type::Text, "C:\\Songs"},
        {"mid", 64, Error::Success, Type::Text, "C:\\Songs"},
        {"mid", 7, Error::MoreData, Type::Text, "C:\\Songs"},
        {"mid", kNoBuffer, Error::Success, Type::Text, "C:\\Songs"},
        {"all", 5, Error::Success, Type::Text, std::string("C:\\A\0", 5)},
        {"all", 4, Error::MoreData, Type::Text, std::string("C:\\A\0", 5)},
        {"config", 6, Error::Success, Type::Binary, std::string(reinterpret_cast<const char*>(config), 6)},
        {"config", 0, Error::MoreData, Type::Binary, std::string(reinterpret_cast<const char*>(config), 6)},
        {"multi", 5, Error::Success, static_cast<Type>(7), std::string("a\0b\0\0", 5)},
        {"empty", 0, Error::Success, Type::Binary, ""},
        {"missing", 64, Error::FileNotFound, Type::None, ""},
        {"", 64, Error::FileNotFound, Type::None, ""},  // the default value is not set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " room " + std::to_string(c.room));
        char buf[64];
        std::memset(buf, 0xAA, sizeof buf);
        uint32_t size = c.room == kNoBuffer ? 0 : c.room;
        Type type = Type::None;
        EXPECT_EQ(r.query(k, c.name, &type, c.room == kNoBuffer ? nullptr : buf, &size), c.result);
        if (c.result == Error::FileNotFound) continue;
        EXPECT_EQ(type, c.type);
        // The size is the value's own length, not the bytes copied: with room 7 it comes back as
        // 8, so a caller can offer a larger buffer and ask again.
        EXPECT_EQ(size, c.bytes.size());
        if (c.result == Error::Success && c.room != kNoBuffer) {
            EXPECT_EQ(std::string(buf, size), c.bytes);
            EXPECT_EQ(static_cast<uint8_t>(buf[size]), 0xAA) << "wrote past the value";
        } else {
            // MoreData copies nothing at all, not even the part that would fit.
            EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '\xAA')) << "buffer changed";
        }
    }
    // The table's last row is the unset default value, so its FileNotFound is the latest error.
    EXPECT_EQ(plat::last_error(), Error::FileNotFound);
}

TEST(Registry, SubkeysSortWithoutCaseValuesKeepInsertionOrder) {
    Registry r;
    KeyRef k = create_key(r, local_machine, "Software\\ORB\\ORBPlugins");
    for (const char* name : {"b", "_x", "C", "a2", "A", "\xE9"})  // é sorts as É (0xC9)
        create_key(r, k, name);
    // Names are compared in upper case. That puts "_x" (0x5F) after "C" (0x43); compared in lower
    // case it would come before "a" (0x61).
    EXPECT_EQ(subkeys(r, k), (std::vector<std::string>{"A", "a2", "b", "C", "_x", "\xE9"}));
    std::string name;
    EXPECT_EQ(r.enum_subkey(k, 6, &name), Error::NoMoreItems);
    EXPECT_EQ(r.enum_subkey(k, 1000, &name), Error::NoMoreItems);

    // The list goes from z, a, M to a, M after the deletion and to a, M, Z after the last set;
    // setting "A" changes the data of "a" without moving it.
    for (const char* v : {"z", "a", "M"}) ASSERT_EQ(r.set(k, v, Type::Text, v, 1), Error::Success);
    ASSERT_EQ(r.set(k, "A", Type::Dword, "\1\0\0\0", 4), Error::Success);  // replaced in place, name kept
    ASSERT_EQ(r.delete_value(k, "Z"), Error::Success);
    ASSERT_EQ(r.set(k, "Z", Type::Text, "z", 1), Error::Success);           // back at the end
    EXPECT_EQ(value_names(r, k), (std::vector<std::string>{"a", "M", "Z"}));
    Type type;
    uint32_t size = 0;
    ASSERT_EQ(r.enum_value(k, 0, &name, &type, &size), Error::Success);
    EXPECT_EQ(type, Type::Dword);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(r.enum_value(k, 3, &name), Error::NoMoreItems);
    EXPECT_EQ(r.delete_value(k, "z"), Error::Success);
    EXPECT_EQ(r.delete_value(k, "z"), Error::FileNotFound);
}

TEST(Registry, DeleteKeyIsRefusedWithSubkeysAndCallersDeleteTrees) {
    Registry r;
    for (const char* p : {"Software\\DRAV\\Drv\\MME_0000\\In", "Software\\DRAV\\Drv\\MME_0000\\Out",
                          "Software\\DRAV\\Drv\\MME_0001", "Software\\DRAV\\Other"})
        r.close(create_key(r, local_machine, p));
    EXPECT_EQ(r.delete_key(local_machine, "Software\\DRAV\\Drv"), Error::AccessDenied);
    EXPECT_EQ(r.delete_key(local_machine, "Software\\DRAV\\Missing"), Error::FileNotFound);
    EXPECT_EQ(r.delete_key(local_machine, "Software\\Gone\\Missing"), Error::FileNotFound);
    // A path of nothing but backslashes names no key below the parent, and the parent itself is
    // not deleted this way.
    EXPECT_EQ(r.delete_key(local_machine, "\\"), Error::InvalidParameter);
    // Deletes In, Out, MME_0000, MME_0001 and then Drv, in that order.
    EXPECT_EQ(delete_tree(r, local_machine, "software\\drav\\drv"), Error::Success);
    KeyRef k;
    EXPECT_EQ(r.open(local_machine, "Software\\DRAV\\Drv", Access::Read, &k), Error::FileNotFound);
    ASSERT_EQ(r.open(local_machine, "Software\\DRAV", Access::Read, &k), Error::Success);
    EXPECT_EQ(subkeys(r, k), (std::vector<std::string>{"Other"}));
}

TEST(Registry, KeyInformationGivesCountsAndLongestFigures) {
    Registry r;
    KeyRef k = create_key(r, current_user, "Groups");
    create_key(r, k, "ab");
    create_key(r, k, "Longest Name");
    std::vector<uint8_t> big(300, 1);
    ASSERT_EQ(r.set(k, "ten", Type::Binary, big.data(), 10), Error::Success);
    ASSERT_EQ(r.set(k, "three hundred", Type::Binary, big.data(), 300), Error::Success);
    ASSERT_EQ(r.set(k, "", Type::Text, "d", 2), Error::Success);
    KeyInfo info;
    ASSERT_EQ(r.info(k, &info), Error::Success);
    // Direct subkeys and the unnamed value count. The figures come from different items: "Longest
    // Name" has 12 characters, "three hundred" has 13, and the longest data is 300 bytes.
    EXPECT_EQ(info.subkeys, 2u);
    EXPECT_EQ(info.values, 3u);
    EXPECT_EQ(info.longest_subkey_name, 12u);
    EXPECT_EQ(info.longest_value_name, 13u);
    EXPECT_EQ(info.longest_value_data, 300u);
}

TEST(Registry, HandlesGoStaleOnCloseAndReportDeletedKeys) {
    Registry r;
    KeyRef a = create_key(r, local_machine, "Software\\A");
    ASSERT_EQ(r.close(a), Error::Success);
    EXPECT_EQ(r.close(a), Error::InvalidHandle);
    KeyRef b = create_key(r, local_machine, "Software\\A");  // may reuse the slot, never the id
    EXPECT_NE(a, b);
    std::string name;
    EXPECT_EQ(r.enum_subkey(a, 0, &name), Error::InvalidHandle);
    EXPECT_EQ(r.set(a, "v", Type::Text, "x", 1), Error::InvalidHandle);
    // An empty handle and two numbers that this registry never gave out.
    for (KeyRef bogus : {KeyRef{}, KeyRef{0x80000003u}, KeyRef{0x7F00FFFFu}})
        EXPECT_EQ(r.query(bogus, "v", nullptr, nullptr, nullptr), Error::InvalidHandle);
    EXPECT_EQ(plat::last_error(), Error::InvalidHandle);

    ASSERT_EQ(r.set(b, "v", Type::Text, "x", 1), Error::Success);
    ASSERT_EQ(r.delete_key(local_machine, "Software\\a"), Error::Success);
    KeyRef k;
    // The handle b is still open, so the answer is KeyDeleted and not InvalidHandle; the key may
    // be deleted while it is held.
    EXPECT_EQ(r.query(b, "v", nullptr, nullptr, nullptr), Error::KeyDeleted);
    EXPECT_EQ(r.set(b, "v", Type::Text, "x", 1), Error::KeyDeleted);
    EXPECT_EQ(r.create(b, "Sub", Access::ReadWrite, &k), Error::KeyDeleted);
    create_key(r, local_machine, "Software\\A");  // a new key of the same name does not revive it
    EXPECT_EQ(r.enum_value(b, 0, &name), Error::KeyDeleted);
    EXPECT_EQ(r.close(b), Error::Success);
    EXPECT_EQ(r.close(local_machine), Error::Success);
    EXPECT_EQ(r.info(local_machine, nullptr), Error::InvalidParameter);
}

TEST(Registry, APathOpenedAgainNamesTheKeyThatIsThereNow) {
    Registry r;
    KeyRef soft = create_key(r, local_machine, "Software");
    r.close(create_key(r, local_machine, "Software\\A"));
    // Opens the path anew on each call, so it shows what the path names at that moment. "error"
    // means that the key did not open, "none" that it opened but its value v could not be read.
    auto value_of = [&](KeyRef parent, std::string_view path) {
        KeyRef k;
        if (Error e = r.open(parent, path, Access::Read, &k); e != Error::Success) return std::string("error");
        char buf[8] = {};
        uint32_t size = sizeof buf;
        const Error e = r.query(k, "v", nullptr, buf, &size);
        r.close(k);
        return e == Error::Success ? std::string(buf, size) : std::string("none");
    };
    EXPECT_EQ(value_of(local_machine, "Software\\A"), "none");
    KeyRef a = create_key(r, local_machine, "Software\\A");
    ASSERT_EQ(r.set(a, "v", Type::Text, "old", 3), Error::Success);
    EXPECT_EQ(value_of(local_machine, "Software\\A"), "old");
    r.close(a);
    ASSERT_EQ(r.delete_key(local_machine, "software\\a"), Error::Success);
    EXPECT_EQ(value_of(local_machine, "Software\\A"), "error");
    // The key is made again under the same path in another case. A lookup that kept the former key
    // would give "old" or "error" here.
    a = create_key(r, local_machine, "SOFTWARE\\A");
    ASSERT_EQ(r.set(a, "v", Type::Text, "new", 3), Error::Success);
    EXPECT_EQ(value_of(local_machine, "Software\\A"), "new");
    // The same path from another key names another key; from a closed handle, none.
    r.close(create_key(r, soft, "Software\\A"));
    // From soft the path means LocalMachine\Software\Software\A, which has no value.
    EXPECT_EQ(value_of(soft, "Software\\A"), "none");
    EXPECT_EQ(value_of(local_machine, "Software\\A"), "new");
    r.close(soft);
    KeyRef k;
    EXPECT_EQ(r.open(soft, "Software\\A", Access::Read, &k), Error::InvalidHandle);
    EXPECT_EQ(r.open(local_machine, std::string(256, 'x'), Access::Read, &k), Error::InvalidParameter);
}

TEST(Registry, RightsOfAHandleAreEnforced) {
    Registry r;
    // ro and wo are two handles to one key; the rights belong to the handle, so what one refuses
    // the other may do.
    KeyRef ro, wo, made;
    create_key(r, local_machine, "Software\\R");
    ASSERT_EQ(r.open(local_machine, "Software\\R", Access::Read, &ro), Error::Success);
    ASSERT_EQ(r.open(local_machine, "Software\\R", Access::Write, &wo), Error::Success);
    EXPECT_EQ(r.set(ro, "v", Type::Text, "x", 1), Error::AccessDenied);
    EXPECT_EQ(r.create(ro, "New", Access::ReadWrite, &made), Error::AccessDenied);
    EXPECT_EQ(r.set(wo, "v", Type::Text, "x", 1), Error::Success);
    EXPECT_EQ(r.query(wo, "v", nullptr, nullptr, nullptr), Error::AccessDenied);
    EXPECT_EQ(r.delete_value(ro, "v"), Error::AccessDenied);
    EXPECT_EQ(r.query(ro, "v", nullptr, nullptr, nullptr), Error::Success);
    EXPECT_EQ(r.set(wo, std::string(16384, 'n'), Type::Text, "x", 1), Error::InvalidParameter);
    EXPECT_EQ(r.create(wo, std::string(256, 'k'), Access::ReadWrite, &made), Error::InvalidParameter);
    EXPECT_EQ(r.set(wo, "v", Type::Binary, nullptr, 3), Error::InvalidParameter);
}

TEST(Registry, TextFormRoundTripsEveryByteAndNamesItsFaults) {
    // Written just as text() writes it, with parents before children, sorted subkeys, lower-case
    // hex digits and each key on its own line, because it is compared byte for byte. It takes in
    // the special cases: the largest dword, 4294967295; a type 4 value of 2 bytes, which cannot be
    // a dword line; and values without data.
    const std::string fixture =
        "lumisel-registry 1\n"
        "[LocalMachine\\Software]\n"
        "[LocalMachine\\Software\\Classes]\n"
        "[LocalMachine\\Software\\Korvanell]\n"
        "[LocalMachine\\Software\\Korvanell\\Lumora ORB]\n"
        "[LocalMachine\\Software\\Korvanell\\Lumora ORB\\Settings]\n"
        "\"AudioOn\" binary 01\n"
        "\"FxLog\" text \"KD-4.dll \\\"x\\\" \\\\ \\t\\xe9\\0\"\n"
        "\"Count\" dword 4294967295\n"
        "\"Short\" type 4 0102\n"
        "\"List\" type 7 61006200\n"
        "\"Empty\" binary\n"
        "\"\" text \"\"\n"
        "[LocalMachine\\Software\\Odd%25%5d%0aName]\n"
        "[CurrentUser\\Groups]\n"
        "end\n";
    Registry r;
    std::string problem;
    ASSERT_EQ(r.load_text(fixture, &problem), Error::Success) << problem;
    EXPECT_EQ(r.text(), fixture);
    KeyRef k;
    ASSERT_EQ(r.open(local_machine, "Software\\Korvanell\\Lumora ORB\\Settings", Access::Read, &k), Error::Success);
    char buf[32];
    uint32_t size = sizeof buf;
    ASSERT_EQ(r.query(k, "FxLog", nullptr, buf, &size), Error::Success);
    // 18 bytes: 8 for KD-4.dll, 1 space, 3 for the quoted x, 1 space, the backslash, 1 space, the
    // tab, 0xE9 and the terminator.
    EXPECT_EQ(std::string(buf, size), std::string("KD-4.dll \"x\" \\ \t\xE9\0", 18));
    ASSERT_EQ(r.open(local_machine, "Software\\Odd%]\nName", Access::Read, &k), Error::Success);

    struct Fault {
        const char* text;
        int line;
        const char* what;
    };
    const Fault faults[] = {
        {"", 1, "empty"},
        {"lumisel-registry 2\nend\n", 1, "version 2"},
        {"settings\nend\n", 1, "first line"},
        {"lumisel-registry 1\n[LocalMachine\\A]\n", 3, "cut short"},
        {"lumisel-registry 1\n[LocalMachine\\A]\n\"v\" text \"abc", 3, "closing quote"},
        {"lumisel-registry 1\n[LocalMachine\\A]\n\"v\" binary 0g\nend\n", 3, "bad hex"},
        {"lumisel-registry 1\n[LocalMachine\\A]\n\"v\" binary 012\nend\n", 3, "odd number"},
        {"lumisel-registry 1\n[LocalMachine\\A]\n\"v\" dword 4294967296\nend\n", 3, "bad number"},
        {"lumisel-registry 1\n[LocalMachine\\A]\n\"v\" text \"\\q\"\nend\n", 3, "unknown escape"},
        {"lumisel-registry 1\n[LocalMachine\\A]\n\"v\" real 1\nend\n", 3, "unknown value kind"},
        {"lumisel-registry 1\n[LocalMachine\\A]\n\"v\" text \"a\" x\nend\n", 3, "after the value"},
        {"lumisel-registry 1\n[LocalMachine\\A]\n\"v\" text \"a\"\n\"V\" text \"b\"\nend\n", 4, "listed twice"},
        {"lumisel-registry 1\n[LocalMachine\\A]\n[localmachine\\B]\nend\n", 3, "unknown root"},
        {"lumisel-registry 1\n[LocalMachine\\A]\n[LocalMachine\\a]\nend\n", 3, "listed twice"},
        {"lumisel-registry 1\n[LocalMachine\\A\\\\B]\nend\n", 2, "empty key name"},
        {"lumisel-registry 1\n[LocalMachine\\A%2]\nend\n", 2, "%-escape"},
        {"lumisel-registry 1\n[LocalMachine\\A\nend\n", 2, "closing ']'"},
        {"lumisel-registry 1\n\"v\" text \"a\"\nend\n", 2, "before any key"},
        {"lumisel-registry 1\nend\n[LocalMachine\\A]\n", 3, "after the end line"},
        {"lumisel-registry 1\r\n[LocalMachine\\A]\r\nend\r\n", 1, "CR LF"},
        {"lumisel-registry 1\n[LocalMachine\\A]\r\nend\n", 2, "CR LF"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.text);
        std::string what;
        EXPECT_EQ(r.load_text(f.text, &what), Error::RegistryCorrupt);
        EXPECT_EQ(what.rfind("line " + std::to_string(f.line) + ": ", 0), 0u) << what;
        EXPECT_NE(what.find(f.what), std::string::npos) << what;
    }
    EXPECT_EQ(r.text(), fixture) << "a faulty text changed the contents";
}

TEST(Registry, EveryByteOfAKeyNameSurvivesALaterWrite) {
    // one key per byte, each below a parent of its own, since names differing in case clash
    std::string fixture = "lumisel-registry 1\n";
    char hex[4];
    // Byte 0 is left out. For b = 0x41 the line is [CurrentUser\k41\a%41b], so the key is aAb. An
    // escape is thus used even where a plain character would do, and the parser takes it.
    for (int b = 1; b < 256; ++b) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        fixture += "[CurrentUser\\k" + std::string(hex) + "\\a%" + hex + "b]\n";
    }
    fixture += "end\n";
    Registry r;
    std::string problem;
    ASSERT_EQ(r.load_text(fixture, &problem), Error::Success) << problem;
    KeyRef other = create_key(r, current_user, "Other");
    // Changes the registry after loading, so text() has to write out names that came in from a
    // text as well as one made by a call.
    ASSERT_EQ(r.set(other, "v", Type::Dword, "\1\0\0\0", 4), Error::Success);

    Registry again;
    ASSERT_EQ(again.load_text(r.text(), &problem), Error::Success) << problem;
    EXPECT_EQ(again.text(), r.text());
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        std::snprintf(hex, sizeof hex, "%02x", b);
        KeyRef k;
        ASSERT_EQ(again.open(current_user, "k" + std::string(hex), Access::Read, &k), Error::Success);
        // Looked up by listing the parent: 0x5c puts a backslash inside the name, and a path would
        // split it there.
        EXPECT_EQ(subkeys(again, k), std::vector<std::string>{std::string("a") + char(b) + "b"});
        again.close(k);
    }
}

TEST(Registry, SubkeysListedOutOfOrderLoadSortedAndTwinsAnywhereAreFound) {
    // a first appears as the parent of a\z and gets its own line later as A. That is no
    // repetition, and the key takes the spelling of its own line, so the list below has "A".
    const std::string text =
        "lumisel-registry 1\n[CurrentUser\\c]\n[CurrentUser\\B]\n[CurrentUser\\a\\z]\n[CurrentUser\\a\\y]\n"
        "[CurrentUser\\A]\n\"v\" dword 1\n\"w\" dword 2\nend\n";
    Registry r;
    std::string problem;
    ASSERT_EQ(r.load_text(text, &problem), Error::Success) << problem;
    EXPECT_EQ(subkeys(r, current_user), (std::vector<std::string>{"A", "B", "c"}));
    KeyRef a = create_key(r, current_user, "a");
    EXPECT_EQ(subkeys(r, a), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(value_names(r, a), (std::vector<std::string>{"v", "w"}));

    // b and B are the same name with another key between them, so comparing neighbours alone would
    // miss the pair. The values x and X further down are set up the same way.
    EXPECT_EQ(r.load_text("lumisel-registry 1\n[CurrentUser\\b]\n[CurrentUser\\a]\n[CurrentUser\\B]\nend\n",
                          &problem),
              Error::RegistryCorrupt);
    EXPECT_EQ(problem, "line 4: the key is listed twice");
    EXPECT_EQ(r.load_text("lumisel-registry 1\n[CurrentUser\\a]\n\"x\" dword 1\n\"y\" dword 1\n\"X\" dword 1\nend\n",
                          &problem),
              Error::RegistryCorrupt);
    EXPECT_EQ(problem, "line 5: the value is listed twice in its key");
}

TEST(Registry, KeysDeeperThan512LevelsAreRefused) {
    // The root does not count as a level: deep(2) gives [CurrentUser\k\k], two levels.
    auto deep = [](int levels) {
        std::string text = "lumisel-registry 1\n[CurrentUser";
        for (int i = 0; i < levels; ++i) text += "\\k";
        return text + "]\nend\n";
    };
    Registry r;
    std::string problem;
    ASSERT_EQ(r.load_text(deep(512), &problem), Error::Success) << problem;
    EXPECT_EQ(r.load_text(deep(513), &problem), Error::RegistryCorrupt);
    EXPECT_EQ(problem, "line 2: a key more than 512 levels deep");

    std::string path;
    // 511 levels of k; with x added the path has 512 and is allowed, with x\y it has 513.
    for (int i = 0; i < 511; ++i) path += "k\\";
    KeyRef k;
    EXPECT_EQ(r.create(current_user, path + "x", Access::ReadWrite, &k), Error::Success);
    EXPECT_EQ(r.create(current_user, path + "x\\y", Access::ReadWrite, &k), Error::InvalidParameter);
    KeyRef mid = create_key(r, current_user, "k\\k");
    // substr(4) drops k\k\, the two levels that mid already stands for: 2 + 509 + 1 = 512. The
    // next line adds one more and is refused, so the limit counts from the root, not from the
    // handle.
    EXPECT_EQ(r.create(mid, path.substr(4) + "x", Access::ReadWrite, &k), Error::Success);
    EXPECT_EQ(r.create(mid, path.substr(4) + "k\\x", Access::ReadWrite, &k), Error::InvalidParameter);
}

TEST(RegistryTree, AVeryDeepTreeIsMarkedAndFreedWithoutRecursion) {
    auto root = std::make_shared<Node>();
    Node* n = root.get();
    // A chain of 200000 nodes: a function that called itself once per level could run out of
    // stack, both when marking and when freeing.
    for (int i = 0; i < 200000; ++i) n = &n->child("k");
    std::shared_ptr<Node> held = n->shared_from_this();
    mark_deleted(*root);
    EXPECT_TRUE(held->deleted);
    root.reset();
    // The parent's reference is gone, so held is the last owner of the deepest node.
    EXPECT_EQ(held.use_count(), 1) << "a held key outlives its tree";
}

TEST(Registry, ManyThreadsShareOneRegistry) {
    Registry r;
    // Each thread has a key of its own but all share r. A lost change would leave fewer than 200
    // values in some key at the end.
    constexpr int kThreads = 4, kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&r, t] {
            for (int i = 0; i < kRounds; ++i) {
                KeyRef k;
                if (r.create(local_machine, "Software\\T" + std::to_string(t), Access::ReadWrite, &k) !=
                    Error::Success)
                    return;
                r.set(k, "v" + std::to_string(i), Type::Dword, &i, 4);
                r.close(k);
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        KeyRef k;
        ASSERT_EQ(r.open(local_machine, "Software\\T" + std::to_string(t), Access::Read, &k), Error::Success);
        KeyInfo info;
        ASSERT_EQ(r.info(k, &info), Error::Success);
        EXPECT_EQ(info.values, uint32_t(kRounds));
    }
}

TEST(ProcessRegistry, CallsGoToTheStoreChosenAtStartUp) {
    std::string problem;
    EXPECT_FALSE(use_memory_store("lumisel-registry 1\n", &problem));
    EXPECT_NE(problem.find("cut short"), std::string::npos);
    ASSERT_TRUE(use_memory_store("lumisel-registry 1\n[CurrentUser\\Groups]\n\"Width\" dword 640\nend\n"));
    EXPECT_EQ(process_registry()->file_path(), "");
    KeyRef k;
    // The free functions take no Registry; they work on the store chosen above.
    ASSERT_EQ(open(current_user, "groups", Access::Read, &k), Error::Success);
    uint32_t width = 0, size = 4;
    EXPECT_EQ(query(k, "width", nullptr, &width, &size), Error::Success);
    EXPECT_EQ(width, 640u);
    EXPECT_TRUE(take_store_messages().empty());
    EXPECT_EQ(close(k), Error::Success);
}

TEST(ProcessRegistry, DefaultStorePathFollowsTheEnvironment) {
    // The optional keeps an unset variable apart from an empty one, and the value is copied, since
    // setenv and unsetenv may invalidate what getenv returned.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* n : {"LUMISEL_HOME", "XDG_CONFIG_HOME", "HOME"}) {
        const char* v = getenv(n);
        saved.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
    }
    struct Case {
        const char* home;
        const char* xdg;
        const char* user_home;
        const char* path;
    };
    // LUMISEL_HOME wins and gets no subfolder; when empty it counts as unset. A relative
    // XDG_CONFIG_HOME is passed over, and the last resort is .config under HOME.
    const Case cases[] = {
        {"/t/lh", "/t/xdg", "/t/u", "/t/lh/registry.txt"},
        {"", "/t/xdg", "/t/u", "/t/xdg/lumisel/registry.txt"},
        {nullptr, "relative", "/t/u", "/t/u/.config/lumisel/registry.txt"},
        {nullptr, nullptr, "/t/u", "/t/u/.config/lumisel/registry.txt"},
    };
    for (const Case& c : cases) {
        // A null entry removes the variable; leaving it alone would let the previous row's value
        // through.
        for (auto [name, value] : {std::pair{"LUMISEL_HOME", c.home}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.user_home}})
            value ? setenv(name, value, 1) : unsetenv(name);
        // EXPECT and not ASSERT, so that a failure does not skip the line that restores the
        // environment.
        EXPECT_EQ(default_store_path(), c.path);
    }
    for (const Saved& s : saved) s.value ? setenv(s.name, s.value->c_str(), 1) : unsetenv(s.name);
}

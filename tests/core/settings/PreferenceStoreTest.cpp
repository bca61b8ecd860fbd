// SPDX-License-Identifier: GPL-3.0-or-later
// The contract every PreferenceStore keeps, checked against both implementations.
#include "settings/PreferenceStore.h"

#include "settings/InMemoryPreferenceStore.h"
#include "settings/UserDefaultsPreferenceStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace lentara;

namespace {

// Runs the same expectations against the in-memory store and the file store, so that code using a
// PreferenceStore can swap one for the other. PreferenceStoreContract covers storing, removing and
// fallbacks, with one fresh store per test made by an Implementation entry. TypedReaders covers
// how one stored value looks through the five typed readers, looping over the implementations
// inside each row. The last tests fix what PreferenceValue itself means by kind and equality, on
// which the other comparisons depend.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The ends at which reals too large for an integer must stop; see the saturating rows of
// TypedReaders.
constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();
constexpr qint64 kInt64Min = std::numeric_limits<qint64>::min();

// One key is enough for most tests, because each works on a store of its own.
const QString kKey = QStringLiteral("someKey");

struct Implementation {
    const char* name;
    // Builds an empty store. The folder must outlive the result, since a file-based store keeps
    // its file there; the in-memory one ignores it.
    std::function<std::unique_ptr<PreferenceStore>(const QTemporaryDir&)> make;
};

// Adding an entry here puts a further implementation through both the contract tests and the typed
// readers.
const std::vector<Implementation> kImplementations{
    {"InMemory", [](const QTemporaryDir&) { return std::make_unique<InMemoryPreferenceStore>(); }},
    {"UserDefaults",
     [](const QTemporaryDir& dir) {
         return std::make_unique<UserDefaultsPreferenceStore>(dir.filePath("settings.sqlite"));
     }},
};

// Gives readable test names such as "InMemory" in place of an index.
std::string implementationName(const testing::TestParamInfo<Implementation>& info) {
    return info.param.name;
}

class PreferenceStoreContract : public testing::TestWithParam<Implementation> {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so the tests may use m_store
    // without checking it.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_store = GetParam().make(m_dir);
    }

    // Declared before m_store because members are destroyed in reverse order: the store closes its
    // file first, then the folder is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<PreferenceStore> m_store;
};

// A reader has no way to report failure, so absence shows as 0, false or an empty optional.
// storedValue is the one to ask when a real 0 has to be told from a missing key.
TEST_P(PreferenceStoreContract, UnknownKeyReadsAsNeutralValues) {
    EXPECT_EQ(m_store->doubleValue(kKey), 0.0);
    EXPECT_EQ(m_store->integerValue(kKey), 0);
    EXPECT_FALSE(m_store->boolValue(kKey));
    EXPECT_EQ(m_store->stringValue(kKey), std::nullopt);
    EXPECT_EQ(m_store->dataValue(kKey), std::nullopt);
    EXPECT_EQ(m_store->storedValue(kKey), std::nullopt);
}

// Reads 15.0 from the fallback, 7.0 once stored, and 15.0 again after removal. Storing must
// therefore not overwrite the fallback.
TEST_P(PreferenceStoreContract, StoredValueShadowsFallbackUntilRemoved) {
    m_store->registerFallbacks({{kKey, PreferenceValue(15.0)}});
    EXPECT_EQ(m_store->doubleValue(kKey), 15.0);
    m_store->store(PreferenceValue(7.0), kKey);
    EXPECT_EQ(m_store->doubleValue(kKey), 7.0);
    // An empty optional removes the key; it does not store an empty value.
    m_store->store(std::nullopt, kKey);
    EXPECT_EQ(m_store->doubleValue(kKey), 15.0);
}

// Registrations are merged key by key: the second call changes 1 to 2 and does not clear the
// table.
TEST_P(PreferenceStoreContract, LaterFallbackRegistrationWins) {
    m_store->registerFallbacks({{kKey, PreferenceValue(1)}, {"other", PreferenceValue(true)}});
    m_store->registerFallbacks({{kKey, PreferenceValue(2)}});
    EXPECT_EQ(m_store->integerValue(kKey), 2);
    // Registering one key leaves the others' fallbacks in place.
    EXPECT_TRUE(m_store->boolValue("other"));
}

TEST_P(PreferenceStoreContract, RemovingAKeyWithoutFallbackMakesItAbsent) {
    m_store->store(PreferenceValue("x"), kKey);
    m_store->store(std::nullopt, kKey);
    EXPECT_EQ(m_store->storedValue(kKey), std::nullopt);
}

// A key has exactly one value of one kind. After the blob is replaced by 3, no trace of the blob
// may be left for dataValue to find.
TEST_P(PreferenceStoreContract, StoreReplacesValueOfAnotherKind) {
    m_store->store(PreferenceValue(QByteArray("blob")), kKey);
    m_store->store(PreferenceValue(qint64{3}), kKey);
    EXPECT_EQ(m_store->storedValue(kKey), PreferenceValue(qint64{3}));
    EXPECT_EQ(m_store->dataValue(kKey), std::nullopt);
}

// Every kind, including the awkward payloads of each, reads back exactly as written.
const std::vector<PreferenceValue> kExactValues{
    PreferenceValue(0.1),
    PreferenceValue(-0.0),
    PreferenceValue(kNaN),
    PreferenceValue(kInf),
    PreferenceValue(-kInf),
    PreferenceValue(std::numeric_limits<double>::max()),
    PreferenceValue(std::numeric_limits<double>::denorm_min()),
    PreferenceValue(qint64{0}),
    PreferenceValue(kInt64Max),
    PreferenceValue(kInt64Min),
    PreferenceValue(true),
    PreferenceValue(false),
    PreferenceValue(QString()),
    PreferenceValue(QStringLiteral("15")),
    PreferenceValue(QString::fromUtf8("Café “quoted” — 🎵 ×")),
    PreferenceValue(QString(QChar(0)) + QStringLiteral("after a NUL")),
    PreferenceValue(QByteArray()),
    PreferenceValue(QByteArray("\0\1\2\xff", 4)),
    PreferenceValue(QByteArray(1 << 20, '\x5a')),
};

// Writes the values one after another under the same key, so each step also replaces a value,
// often of another kind.
TEST_P(PreferenceStoreContract, EveryKindReadsBackExactly) {
    for (const PreferenceValue& value : kExactValues) {
        m_store->store(value, kKey);
        const auto read = m_store->storedValue(kKey);
        ASSERT_TRUE(read.has_value());
        // Checked separately from equality so that a failure shows whether the kind or the payload
        // was lost.
        EXPECT_EQ(read->kind(), value.kind());
        EXPECT_TRUE(*read == value) << "kind " << static_cast<int>(value.kind());
    }
}

// Creates each contract test once per implementation, with the implementation's name at the end.
INSTANTIATE_TEST_SUITE_P(Implementations, PreferenceStoreContract,
                         testing::ValuesIn(kImplementations), implementationName);

// What the five typed readers make of one stored value.
struct ReaderCase {
    const char* name;
    PreferenceValue stored;
    // May be NaN, which the test has to compare in its own way.
    double asDouble;
    qint64 asInteger;
    bool asBool;
    // Empty for anything but text: a stored number is not turned into its digits.
    std::optional<QString> asString;
    std::optional<QByteArray> asData;
};

std::string readerCaseName(const testing::TestParamInfo<ReaderCase>& info) {
    return info.param.name;
}

// Needs no set-up, since the test makes a folder and a store for each implementation itself.
class TypedReaders : public testing::TestWithParam<ReaderCase> {};

// Numbers and booleans convert into one another, while text and blobs are handed out just by their
// own reader and count as 0 and false elsewhere.
TEST_P(TypedReaders, ConvertNumbersOnly) {
    const ReaderCase& c = GetParam();
    for (const Implementation& implementation : kImplementations) {
        // Created inside the loop, so each implementation starts empty, and before the store, so
        // the store is gone when the folder is removed.
        QTemporaryDir dir;
        auto store = implementation.make(dir);
        store->store(c.stored, kKey);
        const double asDouble = store->doubleValue(kKey);
        // NaN is unequal to itself, so EXPECT_EQ would fail even on the right answer.
        if (std::isnan(c.asDouble)) {
            EXPECT_TRUE(std::isnan(asDouble)) << implementation.name;
        } else {
            EXPECT_EQ(asDouble, c.asDouble) << implementation.name;
        }
        // The implementation's name is added to the message because the test name only tells the
        // row.
        EXPECT_EQ(store->integerValue(kKey), c.asInteger) << implementation.name;
        EXPECT_EQ(store->boolValue(kKey), c.asBool) << implementation.name;
        EXPECT_EQ(store->stringValue(kKey), c.asString) << implementation.name;
        EXPECT_EQ(store->dataValue(kKey), c.asData) << implementation.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    PreferenceStore, TypedReaders,
    testing::ValuesIn(std::vector<ReaderCase>{
        {"TextOfDigits", PreferenceValue("15"), 0, 0, false, QStringLiteral("15"), std::nullopt},
        {"TextTrue", PreferenceValue("true"), 0, 0, false, QStringLiteral("true"), std::nullopt},
        {"BlobOfDigits", PreferenceValue(QByteArray("15")), 0, 0, false, std::nullopt,
         QByteArray("15")},
        {"Integer", PreferenceValue(qint64{100}), 100.0, 100, true, std::nullopt, std::nullopt},
        {"IntegerZero", PreferenceValue(qint64{0}), 0.0, 0, false, std::nullopt, std::nullopt},
        {"RealTruncatesTowardZero", PreferenceValue(100.7), 100.7, 100, true, std::nullopt,
         std::nullopt},
        {"NegativeRealTruncatesTowardZero", PreferenceValue(-2.9), -2.9, -2, true, std::nullopt,
         std::nullopt},
        {"RealBelowOne", PreferenceValue(0.4), 0.4, 0, true, std::nullopt, std::nullopt},
        {"HugeRealSaturates", PreferenceValue(1e300), 1e300, kInt64Max, true, std::nullopt,
         std::nullopt},
        {"NegativeInfinitySaturates", PreferenceValue(-kInf), -kInf, kInt64Min, true, std::nullopt,
         std::nullopt},
        {"NotANumber", PreferenceValue(kNaN), kNaN, 0, false, std::nullopt, std::nullopt},
        {"True", PreferenceValue(true), 1.0, 1, true, std::nullopt, std::nullopt},
        {"False", PreferenceValue(false), 0.0, 0, false, std::nullopt, std::nullopt},
        {"LargestInteger", PreferenceValue(kInt64Max), 9223372036854775807.0, kInt64Max, true,
         std::nullopt, std::nullopt},
    }),
    readerCaseName);

// C++ prefers the built-in conversion from a pointer to bool over a conversion to QString, so a
// string literal could silently become true without a constructor that catches it.
TEST(PreferenceValue, CStringIsTextNotBoolean) {
    EXPECT_EQ(PreferenceValue("voice").kind(), PreferenceValue::Kind::text);
    EXPECT_EQ(PreferenceValue(1).kind(), PreferenceValue::Kind::integer);
}

// Equality is about what is stored, not about numeric value: 1.0 and integer 1 differ, and so do
// 0.0 and -0.0, while NaN equals NaN. The read-back tests need this to notice a lost sign or a
// changed kind.
TEST(PreferenceValue, EqualityNeedsSameKindAndPayload) {
    EXPECT_FALSE(PreferenceValue(1.0) == PreferenceValue(qint64{1}));
    EXPECT_FALSE(PreferenceValue(true) == PreferenceValue(qint64{1}));
    EXPECT_FALSE(PreferenceValue(0.0) == PreferenceValue(-0.0));
    EXPECT_TRUE(PreferenceValue(kNaN) == PreferenceValue(kNaN));
    EXPECT_FALSE(PreferenceValue(QString("a")) == PreferenceValue(QByteArray("a")));
}

} // namespace

/*
 * Pins JsonWriter's exact output for strings, doubles, 64-bit integers and date-times, then checks
 * how ObjectNode and PropertiesNode assemble those pieces into objects. initTestCase must run
 * first. It fixes the time zone that the date-time rows depend on. It also installs a global
 * locale with comma decimals and dot grouping, which every number row would expose if the writer
 * followed it. cleanupTestCase restores the earlier locale. Each data function feeds its rows to
 * the test of the same name through QFETCH.
 */
#include "jsonwriter.h"
#include "objectnode.h"
#include "propertiesnode.h"

#include <QtTest>

#include <cmath>
#include <ctime>
#include <limits>
#include <locale>

using telemetry_analytics::PropertiesNode;
using telemetry_analytics::utils::JsonWriter;
using telemetry_analytics::utils::ObjectNode;

namespace {

// A locale that would write 1234567.5 as "1.234.567,5" if the writer used it.
struct GermanStyleNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // "\3" groups digits in threes, so grouping would show up in any number with four or more
    // integer digits.
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

// The SDK's own JSON writer, byte for byte.
class TestJsonWriter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void strings_data();
    void strings();
    void numbers_data();
    void numbers();
    void integers_data();
    void integers();
    void dateTimes_data();
    void dateTimes();
    void objectKeyOrderAndNesting();
    void propertiesIgnoreNestedObjects();
    void settingAKeyAgainReplacesIt();

private:
    // Holds the locale that was global before initTestCase, so cleanupTestCase can put it back for
    // the rest of the process.
    std::locale m_previousLocale;
};

void TestJsonWriter::initTestCase()
{
    // Date-times are written in local time; pin the zone so rows are fixed.
    qputenv("TZ", "UTC");
    // tzset makes the C library reread TZ, so the change reaches the local-time conversions that
    // follow.
    tzset();
    // A global locale with other separators must not leak into the output.
    m_previousLocale = std::locale::global(std::locale(std::locale::classic(), new GermanStyleNumbers));
}

void TestJsonWriter::cleanupTestCase()
{
    std::locale::global(m_previousLocale);
}

void TestJsonWriter::strings_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("plain") << QByteArray("abc") << QByteArray("\"abc\"");
    // A null QByteArray converts to an empty std::string and is written as just two quotes.
    QTest::newRow("empty") << QByteArray() << QByteArray("\"\"");
    QTest::newRow("quote") << QByteArray("a\"b") << QByteArray("\"a\\\"b\"");
    QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("\"a\\\\b\"");
    QTest::newRow("backspace") << QByteArray("\b") << QByteArray("\"\\b\"");
    QTest::newRow("tab") << QByteArray("\t") << QByteArray("\"\\t\"");
    QTest::newRow("line feed") << QByteArray("\n") << QByteArray("\"\\n\"");
    QTest::newRow("form feed") << QByteArray("\f") << QByteArray("\"\\f\"");
    QTest::newRow("carriage return") << QByteArray("\r") << QByteArray("\"\\r\"");
    QTest::newRow("slash unchanged") << QByteArray("a/b") << QByteArray("\"a/b\"");
    QTest::newRow("utf-8 unchanged") << QByteArray("\xe4\xbd\xa0\xf0\x9f\x98\x80") << QByteArray("\"\xe4\xbd\xa0\xf0\x9f\x98\x80\"");
    QTest::newRow("DEL unchanged") << QByteArray("\x7f") << QByteArray("\"\x7f\"");
    QTest::newRow("other control escaped") << QByteArray("\x01\x1f") << QByteArray("\"\\u0001\\u001f\"");
}

void TestJsonWriter::strings()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, json);
    QCOMPARE(QByteArray::fromStdString(JsonWriter::String(value.toStdString())), json);
}

void TestJsonWriter::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("json");
    // The rows match six significant digits, with exponent form for large or small magnitudes.
    // 12345.5 has six digits and stays as it is, 1234567.5 rounds to 1.23457e+06, and 100.0 loses
    // its fraction.
    QTest::newRow("0.1") << 0.1 << QByteArray("0.1");
    QTest::newRow("1e21") << 1e21 << QByteArray("1e+21");
    QTest::newRow("-0.0") << -0.0 << QByteArray("-0");
    QTest::newRow("123456789.0") << 123456789.0 << QByteArray("1.23457e+08");
    QTest::newRow("1234567.5 (no grouping, point)") << 1234567.5 << QByteArray("1.23457e+06");
    QTest::newRow("12345.5") << 12345.5 << QByteArray("12345.5");
    QTest::newRow("100.0") << 100.0 << QByteArray("100");
    QTest::newRow("2.5") << 2.5 << QByteArray("2.5");
    QTest::newRow("1e-7") << 1e-7 << QByteArray("1e-07");
    // JSON has no NaN or infinity tokens, so both are written as null.
    QTest::newRow("NaN is not JSON") << std::nan("") << QByteArray("null");
    QTest::newRow("infinity is not JSON") << std::numeric_limits<double>::infinity() << QByteArray("null");
}

void TestJsonWriter::numbers()
{
    QFETCH(double, value);
    QFETCH(QByteArray, json);
    QCOMPARE(QByteArray::fromStdString(JsonWriter::Number(value)), json);
}

void TestJsonWriter::integers_data()
{
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("zero") << 0LL << QByteArray("0");
    QTest::newRow("negative") << -42LL << QByteArray("-42");
    QTest::newRow("no grouping") << 1234567LL << QByteArray("1234567");
    // Both int64 extremes come out exactly, which a detour through double could not give for
    // 9223372036854775807.
    QTest::newRow("int64 max") << std::numeric_limits<qlonglong>::max() << QByteArray("9223372036854775807");
    QTest::newRow("int64 min") << std::numeric_limits<qlonglong>::min() << QByteArray("-9223372036854775808");
}

void TestJsonWriter::integers()
{
    QFETCH(qlonglong, value);
    QFETCH(QByteArray, json);
    QCOMPARE(QByteArray::fromStdString(JsonWriter::Integer(value)), json);
}

void TestJsonWriter::dateTimes_data()
{
    QTest::addColumn<qlonglong>("seconds");
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<QByteArray>("json");
    // Milliseconds are zero-padded to three digits, so 5 becomes .005. The TZ=UTC setting from
    // initTestCase keeps 1700000000 at 22:13:20.
    QTest::newRow("epoch") << 0LL << 5 << QByteArray("\"1970-01-01 00:00:00.005\"");
    QTest::newRow("2023") << 1700000000LL << 123 << QByteArray("\"2023-11-14 22:13:20.123\"");
    QTest::newRow("leap day") << 951782400LL << 999 << QByteArray("\"2000-02-29 00:00:00.999\"");
}

void TestJsonWriter::dateTimes()
{
    QFETCH(qlonglong, seconds);
    QFETCH(int, milliseconds);
    QFETCH(QByteArray, json);
    QCOMPARE(QByteArray::fromStdString(JsonWriter::DateTime(seconds, milliseconds)), json);
}

void TestJsonWriter::objectKeyOrderAndNesting()
{
    ObjectNode inner;
    inner.SetBool("yes", true);
    inner.SetBool("no", false);

    ObjectNode object;
    object.SetNumber("b", 1);
    object.SetNumber("a", 2.5);
    object.SetString("_x", "s");
    object.SetList("$y", {"p", "q\"r"});
    object.SetList("empty", {});
    object.SetNumber("B", 7LL);
    object.SetDateTime("when", 0, 0);
    object.SetObject("nested", inner);
    // Keys come out sorted by byte value, not in insertion order: '$' (0x24) < 'B' (0x42) < '_'
    // (0x5F) < 'a' < 'b' < 'e' < 'n' < 'w'. The integer 7LL and the double 1 both print without a
    // fraction, and list items are escaped like strings.
    QCOMPARE(QByteArray::fromStdString(object.ToJson()),
             QByteArray("{\"$y\":[\"p\",\"q\\\"r\"],\"B\":7,\"_x\":\"s\",\"a\":2.5,\"b\":1,"
                        "\"empty\":[],\"nested\":{\"no\":false,\"yes\":true},"
                        "\"when\":\"1970-01-01 00:00:00.000\"}"));
    // A node with no keys still writes both braces.
    QCOMPARE(QByteArray::fromStdString(ObjectNode().ToJson()), QByteArray("{}"));
}

void TestJsonWriter::propertiesIgnoreNestedObjects()
{
    ObjectNode inner;
    inner.SetNumber("x", 1);
    PropertiesNode properties;
    properties.SetObject("nested", inner);
    // Setting an object through an ObjectNode reference is dropped as well, so the rule holds for
    // callers that only see the base type.
    ObjectNode &asBase = properties;
    asBase.SetObject("viaBase", inner);
    QVERIFY(properties.Empty());
    QCOMPARE(QByteArray::fromStdString(properties.ToJson()), QByteArray("{}"));
}

void TestJsonWriter::settingAKeyAgainReplacesIt()
{
    PropertiesNode properties;
    properties.SetNumber("k", 1);
    properties.SetString("k", "now a string");
    // The second setter replaces the first entry even though the value type changes, leaving a
    // single key.
    QCOMPARE(QByteArray::fromStdString(properties.ToJson()), QByteArray("{\"k\":\"now a string\"}"));
}

QTEST_GUILESS_MAIN(TestJsonWriter)
#include "tst_jsonwriter.moc"

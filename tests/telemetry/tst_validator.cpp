/*
 * Checks Validator's rules both directly and through PropertiesNode's checked setters, comparing
 * the verdict and the exact text captured by StreamCapture. Identifiers take 1 to 100 bytes
 * starting with a letter, underscore or dollar. Ids take 1 to 255 bytes of any kind. $time and
 * $project require fixed value types. String values must be valid UTF-8 without most control bytes
 * and at most 8192 bytes long. The rejection rows also show that a refused setter leaves the node
 * as it was.
 */
#include "propertiesnode.h"
#include "stderrcapture.h"
#include "validator.h"

#include <QtTest>

using telemetry_analytics::PropertiesNode;
using telemetry_analytics::Validator;

// The naming, id, property and string-value rules with their exact messages.
class TestValidator : public QObject {
    Q_OBJECT

private slots:
    void identifier_data();
    void identifier();
    void id_data();
    void id();
    void propertyTypes_data();
    void propertyTypes();
    void utf8_data();
    void utf8();
    void stringLength_data();
    void stringLength();
    void rejectedStringIsAbsent();
};

void TestValidator::identifier_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("message");

    // The label passed to CheckIdentifier appears in both messages, here as "Event Name".
    const QByteArray tooLong = "The Event Name is empty or too long, max length is 100";
    const QByteArray badName = "The Event Name need to be a valid variable name.";
    QTest::newRow("one letter") << QByteArray("a") << true << QByteArray();
    // Exactly 100 bytes passes and 101 fails.
    QTest::newRow("100 bytes") << QByteArray(100, 'x') << true << QByteArray();
    QTest::newRow("101 bytes") << QByteArray(101, 'x') << false << tooLong;
    QTest::newRow("empty") << QByteArray() << false << tooLong;
    // Later characters may be letters, digits, underscores or dollars, as this name and
    // "a0123456789" show.
    QTest::newRow("installer event") << QByteArray("kavro_desktop$click$download_installer") << true
                                     << QByteArray();
    QTest::newRow("starts with underscore") << QByteArray("_a1") << true << QByteArray();
    QTest::newRow("starts with dollar") << QByteArray("$SignUp") << true << QByteArray();
    QTest::newRow("digit later") << QByteArray("a0123456789") << true << QByteArray();
    QTest::newRow("starts with digit") << QByteArray("1abc") << false << badName;
    QTest::newRow("hyphen") << QByteArray("a-b") << false << badName;
    QTest::newRow("blank") << QByteArray("a b") << false << badName;
    // Letters are ASCII only, so the two bytes of é fail the name rule.
    QTest::newRow("non-ascii") << QByteArray("caf\xc3\xa9") << false << badName;
    // Length is checked before the name rules, so a name that is too long and starts with a digit
    // reports only the length message.
    QTest::newRow("101 bytes starting with digit") << QByteArray("1" + QByteArray(100, 'x')) << false
                                                   << tooLong;
}

void TestValidator::identifier()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, valid);
    QFETCH(QByteArray, message);
    StreamCapture capture;
    // The capture is compared whole, so a rejected identifier prints exactly one message and an
    // accepted one prints nothing.
    QCOMPARE(Validator::CheckIdentifier(value.toStdString(), "Event Name"), valid);
    // No newline follows these messages.
    QCOMPARE(QByteArray::fromStdString(capture.text()), message);
}

void TestValidator::id_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("one byte") << QByteArray("1") << true << QByteArray();
    QTest::newRow("255 bytes") << QByteArray(255, 'i') << true << QByteArray();
    QTest::newRow("256 bytes") << QByteArray(256, 'i') << false
                               << QByteArray("The Distinct ID is too long, max length is 255.\n");
    QTest::newRow("empty") << QByteArray() << false << QByteArray("The Distinct ID is empty.\n");
    // Ids have no character rules, so braces, blanks and hyphens pass.
    QTest::newRow("any bytes") << QByteArray("{a b-c}") << true << QByteArray();
}

void TestValidator::id()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, valid);
    QFETCH(QByteArray, message);
    StreamCapture capture;
    QCOMPARE(Validator::CheckId(value.toStdString(), "Distinct ID"), valid);
    QCOMPARE(QByteArray::fromStdString(capture.text()), message);
}

void TestValidator::propertyTypes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("message");

    // $time accepts only a value set with SetDateTime; a string that looks like a date is still
    // refused.
    QTest::newRow("$time as date-time") << "time-datetime" << true << QByteArray();
    QTest::newRow("$time as string") << "time-string" << false
                                     << QByteArray("The property '$time' should be DateTime type.\n");
    QTest::newRow("$time as integer") << "time-int" << false
                                      << QByteArray("The property '$time' should be DateTime type.\n");
    QTest::newRow("$project as string") << "project-string" << true << QByteArray();
    QTest::newRow("$project as integer") << "project-int" << false
                                         << QByteArray("The property '$project' should be String type.\n");
    // Ordinary keys follow the identifier rules under the label "Property Key", and those messages
    // carry no newline.
    QTest::newRow("hyphenated key") << "hyphen" << false
                                    << QByteArray("The Property Key need to be a valid variable name.");
    QTest::newRow("101-byte key") << "long-key" << false
                                  << QByteArray("The Property Key is empty or too long, max length is 100");
}

void TestValidator::propertyTypes()
{
    QFETCH(QString, kind);
    QFETCH(bool, valid);
    QFETCH(QByteArray, message);
    PropertiesNode properties;
    // This valid entry is present in every row, so the verdict turns only on the entry set below.
    properties.SetString("plain", "value");
    if (kind == "time-datetime")
        properties.SetDateTime("$time", 1700000000, 5);
    else if (kind == "time-string")
        properties.SetString("$time", "2023-01-01");
    else if (kind == "time-int")
        properties.SetNumber("$time", 1700000000);
    else if (kind == "project-string")
        properties.SetString("$project", "p");
    else if (kind == "project-int")
        properties.SetNumber("$project", 3);
    else if (kind == "hyphen")
        properties.SetBool("a-b", true);
    else if (kind == "long-key")
        properties.SetBool(std::string(101, 'k'), true);
    StreamCapture capture;
    // Exactly one message is printed, and it names the offending entry.
    QCOMPARE(Validator::CheckProperties(properties), valid);
    QCOMPARE(QByteArray::fromStdString(capture.text()), message);
}

void TestValidator::utf8_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("valid");

    QTest::newRow("empty") << QByteArray() << true;
    // Tab, line feed and carriage return are the only control bytes allowed. Form feed, DEL and
    // NUL are refused even though JsonWriter can write them.
    QTest::newRow("tab lf cr") << QByteArray("\t\n\r") << true;
    QTest::newRow("printable ascii") << QByteArray(" ~azAZ09") << true;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << false;
    QTest::newRow("other control 0x01") << QByteArray("\x01") << false;
    QTest::newRow("form feed") << QByteArray("\x0c") << false;
    QTest::newRow("DEL 0x7F") << QByteArray("\x7f") << false;
    QTest::newRow("C2 80 (lowest two-byte)") << QByteArray("\xc2\x80") << true;
    QTest::newRow("DF BF") << QByteArray("\xdf\xbf") << true;
    // C0 and C1 can only start overlong two-byte forms, so they are never valid lead bytes.
    QTest::newRow("C0 overlong") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("C1 overlong") << QByteArray("\xc1\xbf") << false;
    QTest::newRow("two-byte missing continuation") << QByteArray("\xc3") << false;
    QTest::newRow("two-byte bad continuation") << QByteArray("\xc3\x41") << false;
    QTest::newRow("E0 A0 80") << QByteArray("\xe0\xa0\x80") << true;
    // After E0 the second byte must be at least A0, or the form is overlong.
    QTest::newRow("E0 9F 80 overlong") << QByteArray("\xe0\x9f\x80") << false;
    QTest::newRow("E1 80 80") << QByteArray("\xe1\x80\x80") << true;
    QTest::newRow("EC BF BF") << QByteArray("\xec\xbf\xbf") << true;
    QTest::newRow("ED 9F BF") << QByteArray("\xed\x9f\xbf") << true;
    // After ED the second byte must stay below A0, which keeps out the UTF-16 surrogate range.
    QTest::newRow("ED A0 80 surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("EE 80 80") << QByteArray("\xee\x80\x80") << true;
    QTest::newRow("EF BF BF") << QByteArray("\xef\xbf\xbf") << true;
    QTest::newRow("three-byte truncated") << QByteArray("\xe2\x82") << false;
    QTest::newRow("F0 90 80 80") << QByteArray("\xf0\x90\x80\x80") << true;
    // After F0 the second byte must be at least 90, after F4 it must stay below 90, and F5 and
    // above never start a sequence. Together these cap code points at U+10FFFF.
    QTest::newRow("F0 8F BF BF overlong") << QByteArray("\xf0\x8f\xbf\xbf") << false;
    QTest::newRow("F1 80 80 80") << QByteArray("\xf1\x80\x80\x80") << true;
    QTest::newRow("F3 BF BF BF") << QByteArray("\xf3\xbf\xbf\xbf") << true;
    QTest::newRow("F4 8F BF BF (U+10FFFF)") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("F4 90 80 80 beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("four-byte truncated") << QByteArray("\xf0\x9f\x98") << false;
    QTest::newRow("F5") << QByteArray("\xf5\x80\x80\x80") << false;
    QTest::newRow("FF") << QByteArray("\xff") << false;
    // A continuation byte with no lead byte before it is refused.
    QTest::newRow("stray continuation") << QByteArray("a\x80") << false;
    QTest::newRow("mixed text") << QByteArray("Gr\xc3\xbc\xc3\x9f\x65 \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80") << true;
}

void TestValidator::utf8()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, valid);
    QCOMPARE(Validator::IsValidUtf8(value.toStdString()), valid);

    // The checked setter stores exactly the valid strings.
    StreamCapture capture;
    PropertiesNode properties;
    // SetString runs the same UTF-8 check. A refused value is not stored, and the message quotes
    // its raw bytes.
    properties.SetString("k", value.toStdString());
    QCOMPARE(properties.Contains("k"), valid);
    const std::string expected = valid ? std::string()
                                       : "String property 'k' is not valid UTF-8 string, value: "
                                             + value.toStdString() + "\n";
    QCOMPARE(capture.text(), expected);
}

void TestValidator::stringLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("stored");
    // 8192 bytes is the inclusive maximum for a checked string value.
    QTest::newRow("8192 bytes") << 8192 << true;
    QTest::newRow("8193 bytes") << 8193 << false;
}

void TestValidator::stringLength()
{
    QFETCH(int, length);
    QFETCH(bool, stored);
    const std::string value(static_cast<size_t>(length), 'v');
    StreamCapture capture;
    PropertiesNode properties;
    properties.SetString("long", value);
    QCOMPARE(properties.Contains("long"), stored);
    QCOMPARE(capture.text(),
             stored ? std::string() : "String property 'long' is too long, value: " + value + "\n");
    // The unchecked setter takes it either way.
    properties.SetUncheckedString("unchecked", value + value);
    // Find returns a pointer to the stored entry, whose stringValue holds the full doubled string.
    QCOMPARE(properties.Find("unchecked")->stringValue.size(), value.size() * 2);
}

void TestValidator::rejectedStringIsAbsent()
{
    StreamCapture capture;
    PropertiesNode properties;
    properties.SetString("kept", "old");
    properties.SetString("kept", std::string("\xff"));   // rejected: the old value stays
    // Neither the UTF-8 failure nor the length failure adds a key, so only "kept" remains, with
    // its old value.
    properties.SetString("gone", std::string(8193, 'x'));
    QCOMPARE(properties.Size(), size_t(1));
    QCOMPARE(properties.Find("kept")->stringValue, std::string("old"));
}

QTEST_GUILESS_MAIN(TestValidator)
#include "tst_validator.moc"

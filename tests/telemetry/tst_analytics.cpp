/*
 * Checks the analytics SDK only through the JSON records it stages. init() starts it for "user-1"
 * with a closed upload port, and stagedRecords() shuts it down so the staging file gets written,
 * then reads one record per line. Expected texts depend on the exact layout: keys in byte order
 * and no blanks, with "_track_id" and "time" replaced by fixed words. Console messages are
 * captured with StreamCapture, and identity changes are watched through CountingObserver.
 */
#include "analytics.h"
#include "stderrcapture.h"

#include <QtTest>

#include <functional>

namespace ta = telemetry_analytics;

namespace {

// The "lib" object that track, profile and item records all carry.
const char kLib[] = "\"lib\":{\"$lib\":\"cpp\",\"$lib_method\":\"code\",\"$lib_version\":\"1.0.1\"}";
// The two preset properties that track records place first. Profile and item records don't have
// them.
const char kSuper[] = "\"$lib\":\"cpp\",\"$lib_version\":\"1.0.1\"";

// Update reads the identity at the moment of notification, so seenId shows whether the id had
// already switched by the time observers ran.
class CountingObserver : public ta::UserAlterationObserver {
public:
    void Update() override
    {
        ++calls;
        seenId = ta::DistinctID();
        seenLogin = ta::IsLoginId();
    }
    int calls = 0;
    std::string seenId;
    bool seenLogin = false;
};

} // namespace

// Needed so that std::function can serve as a QTest data column type.
Q_DECLARE_METATYPE(std::function<void()>)

// The SDK's operations seen through the records they produce. Records are
// read back from the staging file that Shutdown writes.
class TestAnalytics : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordLayout_data();
    void recordLayout();
    void trackIdShape();
    void timeFromDateTimeProperty();
    void projectProperty_data();
    void projectProperty();
    void callerPropertiesWinOverSuperProperties();
    void rejectedCallsRecordNothing_data();
    void rejectedCallsRecordNothing();
    void tooLongStringIsDroppedButEventSent();
    void loginRecordsSignUpOnce();
    void loginTooLong();
    void identifyNotifiesOnlyOnChange();
    void loginFlagMarksLaterEvents();
    void initRules();
    void noInstanceIsHarmless();
    void cookieEncoding();
    void clearSuperProperties();

private:
    QStringList stagedRecords();
    static QString normalised(const QString &record);

    QTemporaryDir m_dir;
    // The same file that Init is given, and that Shutdown writes the queued records to.
    std::string m_stagingPath;
};

void TestAnalytics::init()
{
    QVERIFY(m_dir.isValid());
    m_stagingPath = QString(m_dir.path() + "/telemetry_data").toStdString();
    QFile::remove(QString::fromStdString(m_stagingPath));
    // A closed port: nothing here uploads.
    QVERIFY(ta::Init(m_stagingPath, "http://127.0.0.1:9/sa", "user-1", false, 100));
}

// Harmless when stagedRecords has already shut the SDK down, as noInstanceIsHarmless shows.
void TestAnalytics::cleanup()
{
    ta::Shutdown();
}

QStringList TestAnalytics::stagedRecords()
{
    ta::Shutdown();
    QFile file(QString::fromStdString(m_stagingPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An empty file gives one empty string, which the next step removes, leaving zero records.
    // Only the one empty piece after the final newline is dropped.
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Replaces the two values that change with every run by fixed words.
QString TestAnalytics::normalised(const QString &record)
{
    QString text = record;
    // For example, "\"_track_id\":123456789," becomes "\"_track_id\":ID,". Item records have no
    // "_track_id", so only their time is replaced.
    text.replace(QRegularExpression("\"_track_id\":\\d{1,9},"), "\"_track_id\":ID,");
    text.replace(QRegularExpression("\"time\":\\d{13},"), "\"time\":TIME,");
    return text;
}

// Each row pairs one SDK call with the full text of the single record it must stage, after
// normalisation.
void TestAnalytics::recordLayout_data()
{
    QTest::addColumn<std::function<void()>>("call");
    QTest::addColumn<QString>("record");

    const QString lib = kLib;
    const QString super = kSuper;
    auto props = [] {
        ta::PropertiesNode p;
        p.SetNumber("count", 3);
        p.SetString("name", "x");
        return p;
    };

    QTest::newRow("track without properties")
        << std::function<void()>([] { ta::Track("app_start"); })
        << "{\"_track_id\":ID,\"distinct_id\":\"user-1\",\"event\":\"app_start\"," + lib
               + ",\"properties\":{" + super + "},\"time\":TIME,\"type\":\"track\"}";
    QTest::newRow("track with properties")
        << std::function<void()>([=] { ta::Track("kavro_desktop$click$download_installer", props()); })
        << "{\"_track_id\":ID,\"distinct_id\":\"user-1\",\"event\":\"kavro_desktop$click$download_installer\","
               + lib + ",\"properties\":{" + super
               + ",\"count\":3,\"name\":\"x\"},\"time\":TIME,\"type\":\"track\"}";
    // TrackInstallation adds "$ios_install_source" with an empty value. It sorts before "$lib"
    // because 'i' comes before 'l'.
    QTest::newRow("track installation")
        << std::function<void()>([=] { ta::TrackInstallation("installed", props()); })
        << "{\"_track_id\":ID,\"distinct_id\":\"user-1\",\"event\":\"installed\"," + lib
               + ",\"properties\":{\"$ios_install_source\":\"\"," + super
               + ",\"count\":3,\"name\":\"x\"},\"time\":TIME,\"type\":\"track\"}";
    // The sign-up record carries the new id as "distinct_id" and the previous one as
    // "original_id".
    QTest::newRow("sign-up")
        << std::function<void()>([] { ta::Login("member-7"); })
        << "{\"_track_id\":ID,\"distinct_id\":\"member-7\",\"event\":\"$SignUp\"," + lib
               + ",\"original_id\":\"user-1\",\"properties\":{" + super
               + "},\"time\":TIME,\"type\":\"track_signup\"}";

    auto profile = [&](const QString &type, const QString &properties) -> QString {
        return "{\"_track_id\":ID,\"distinct_id\":\"user-1\"," + lib + ",\"properties\":" + properties
               + ",\"time\":TIME,\"type\":\"" + type + "\"}";
    };
    // Profile records take the caller's properties only, with no preset properties.
    QTest::newRow("profile set map") << std::function<void()>([=] { ta::ProfileSet(props()); })
                                     << profile("profile_set", "{\"count\":3,\"name\":\"x\"}");
    QTest::newRow("profile set string") << std::function<void()>([] { ta::ProfileSetString("city", "Oslo"); })
                                        << profile("profile_set", "{\"city\":\"Oslo\"}");
    QTest::newRow("profile set int") << std::function<void()>([] { ta::ProfileSetNumber("age", 41); })
                                     << profile("profile_set", "{\"age\":41}");
    QTest::newRow("profile set double") << std::function<void()>([] { ta::ProfileSetNumber("score", 0.1); })
                                        << profile("profile_set", "{\"score\":0.1}");
    QTest::newRow("profile set bool") << std::function<void()>([] { ta::ProfileSetBool("vip", true); })
                                      << profile("profile_set", "{\"vip\":true}");
    QTest::newRow("profile set once map") << std::function<void()>([=] { ta::ProfileSetOnce(props()); })
                                          << profile("profile_set_once", "{\"count\":3,\"name\":\"x\"}");
    QTest::newRow("profile set once string")
        << std::function<void()>([] { ta::ProfileSetOnceString("first_seen", "today"); })
        << profile("profile_set_once", "{\"first_seen\":\"today\"}");
    QTest::newRow("profile set once int") << std::function<void()>([] { ta::ProfileSetOnceNumber("n", -5); })
                                          << profile("profile_set_once", "{\"n\":-5}");
    // Doubles are written with six significant digits, so 123456789.0 becomes 1.23457e+08.
    QTest::newRow("profile set once double")
        << std::function<void()>([] { ta::ProfileSetOnceNumber("d", 123456789.0); })
        << profile("profile_set_once", "{\"d\":1.23457e+08}");
    QTest::newRow("profile set once bool") << std::function<void()>([] { ta::ProfileSetOnceBool("b", false); })
                                           << profile("profile_set_once", "{\"b\":false}");
    QTest::newRow("profile increment map") << std::function<void()>([=] { ta::ProfileIncrement(props()); })
                                           << profile("profile_increment", "{\"count\":3,\"name\":\"x\"}");
    QTest::newRow("profile increment key") << std::function<void()>([] { ta::ProfileIncrement("visits", 2); })
                                           << profile("profile_increment", "{\"visits\":2}");
    QTest::newRow("profile append map") << std::function<void()>([] {
        ta::PropertiesNode p;
        p.SetList("tags", {"a", "b"});
        ta::ProfileAppend(p);
    }) << profile("profile_append", "{\"tags\":[\"a\",\"b\"]}");
    QTest::newRow("profile append key") << std::function<void()>([] { ta::ProfileAppend("tags", "c"); })
                                        << profile("profile_append", "{\"tags\":[\"c\"]}");
    // Unsetting writes the key with an empty string as its value.
    QTest::newRow("profile unset") << std::function<void()>([] { ta::ProfileUnset("city"); })
                                   << profile("profile_unset", "{\"city\":\"\"}");
    QTest::newRow("profile delete") << std::function<void()>([] { ta::ProfileDelete(); })
                                    << profile("profile_delete", "{}");
    // Item records carry neither "distinct_id" nor "_track_id".
    QTest::newRow("item set")
        << std::function<void()>([] {
               ta::PropertiesNode p;
               p.SetNumber("price", 9.5);
               ta::ItemSet("book", "isbn-1", p);
           })
        << "{\"item_id\":\"isbn-1\",\"item_type\":\"book\"," + lib
               + ",\"properties\":{\"price\":9.5},\"time\":TIME,\"type\":\"item_set\"}";
    // An empty property map leaves out the "properties" key entirely.
    QTest::newRow("item set without properties")
        << std::function<void()>([] { ta::ItemSet("book", "isbn-1", ta::PropertiesNode()); })
        << "{\"item_id\":\"isbn-1\",\"item_type\":\"book\"," + lib + ",\"time\":TIME,\"type\":\"item_set\"}";
    QTest::newRow("item delete ignores any map")
        << std::function<void()>([] { ta::ItemDelete("book", "isbn-1"); })
        << "{\"item_id\":\"isbn-1\",\"item_type\":\"book\"," + lib + ",\"time\":TIME,\"type\":\"item_delete\"}";
}

void TestAnalytics::recordLayout()
{
    QFETCH(std::function<void()>, call);
    QFETCH(QString, record);
    call();
    const QStringList records = stagedRecords();
    QCOMPARE(records.size(), 1);
    QCOMPARE(normalised(records.first()), record);
}

// For example, an id of 981234567 passes: 981234567 / 10000000 = 98 and 981234567 / 10000 % 1000 =
// 123. The time must also lie within 60 s of now.
void TestAnalytics::trackIdShape()
{
    for (int i = 0; i < 50; ++i)
        ta::Track("e");
    const QStringList records = stagedRecords();
    QCOMPARE(records.size(), 50);
    const QRegularExpression pattern("^\\{\"_track_id\":(\\d+),.*\"time\":(\\d+),");
    for (const QString &record : records) {
        const auto match = pattern.match(record);
        QVERIFY2(match.hasMatch(), qPrintable(record));
        const qlonglong id = match.captured(1).toLongLong();
        // Two digits of 100..198, three of 1000..1998, four of the clock.
        QVERIFY(id >= 0 && id < 1000000000LL);
        QVERIFY(id / 10000000 <= 98);
        QVERIFY(id / 10000 % 1000 <= 998);
        const qlonglong now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(qAbs(match.captured(2).toLongLong() - now) < 60000);
    }
}

// A DateTime "$time" of 1700000000 seconds and 250 ms becomes the record's time 1700000000250, and
// the property itself is removed.
void TestAnalytics::timeFromDateTimeProperty()
{
    ta::PropertiesNode p;
    p.SetDateTime("$time", 1700000000, 250);
    ta::Track("e", p);
    const QStringList records = stagedRecords();
    QCOMPARE(records.size(), 1);
    QVERIFY2(records[0].contains("\"time\":1700000000250,"), qPrintable(records[0]));
    QVERIFY(!records[0].contains("$time"));
}

void TestAnalytics::projectProperty_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("expected");
    QTest::newRow("named project") << "other" << "\"project\":\"other\",";
    QTest::newRow("empty project") << "" << "";
}

// A string "$project" leaves the properties and becomes the record's top-level "project", in event
// and item records alike. An empty string produces no "project" at all.
void TestAnalytics::projectProperty()
{
    QFETCH(QString, project);
    QFETCH(QString, expected);
    ta::PropertiesNode p;
    p.SetString("$project", project.toStdString());
    ta::Track("e", p);
    ta::ItemSet("t", "i", p);
    const QStringList records = stagedRecords();
    QCOMPARE(records.size(), 2);
    for (const QString &record : records) {
        QVERIFY(!record.contains("$project"));
        QCOMPARE(record.contains("\"project\""), !expected.isEmpty());
        if (!expected.isEmpty())
            QVERIFY(record.contains(expected));
    }
}

// The caller's "channel" overrides the super property's value, while "only_super" is kept. The
// profile record holds only the caller's property.
void TestAnalytics::callerPropertiesWinOverSuperProperties()
{
    ta::PropertiesNode super;
    super.SetString("channel", "super");
    super.SetNumber("only_super", 1);
    ta::RegisterSuperProperties(super);
    ta::PropertiesNode p;
    p.SetString("channel", "caller");
    ta::Track("e", p);
    ta::ProfileSet(p);   // profiles carry no super properties
    const QStringList records = stagedRecords();
    QCOMPARE(records.size(), 2);
    // The order shown is key byte order: the preset keys, then "channel", then "only_super".
    QVERIFY2(records[0].contains("\"properties\":{" + QString(kSuper)
                                 + ",\"channel\":\"caller\",\"only_super\":1}"),
             qPrintable(records[0]));
    QVERIFY2(records[1].contains("\"properties\":{\"channel\":\"caller\"}"), qPrintable(records[1]));
}

// Each row's call must return false, stage nothing and print exactly its message. Some messages
// end in a newline and some don't, and the comparison is exact.
void TestAnalytics::rejectedCallsRecordNothing_data()
{
    QTest::addColumn<std::function<bool()>>("call");
    QTest::addColumn<QString>("message");

    // The limit is 100 bytes, so 101 is the first length that is refused.
    QTest::newRow("101-byte event name")
        << std::function<bool()>([] { return ta::Track(std::string(101, 'e')); })
        << "The Event Name is empty or too long, max length is 100";
    QTest::newRow("empty event name") << std::function<bool()>([] { return ta::Track(""); })
                                      << "The Event Name is empty or too long, max length is 100";
    QTest::newRow("event name starting with a digit")
        << std::function<bool()>([] { return ta::Track("9lives"); })
        << "The Event Name need to be a valid variable name.";
    // One bad key rejects the whole event, even though "good" is valid.
    QTest::newRow("hyphenated property key") << std::function<bool()>([] {
        ta::PropertiesNode p;
        p.SetNumber("good", 1);
        p.SetNumber("bad-key", 2);
        return ta::Track("e", p);
    }) << "The Property Key need to be a valid variable name.";
    QTest::newRow("$time as string") << std::function<bool()>([] {
        ta::PropertiesNode p;
        p.SetString("$time", "2020-01-01");
        return ta::Track("e", p);
    }) << "The property '$time' should be DateTime type.\n";
    QTest::newRow("$project as number") << std::function<bool()>([] {
        ta::PropertiesNode p;
        p.SetNumber("$project", 1);
        return ta::ProfileSet(p);
    }) << "The property '$project' should be String type.\n";
    QTest::newRow("bad key in profile") << std::function<bool()>([] {
        return ta::ProfileSetNumber("1st", 1);
    }) << "The Property Key need to be a valid variable name.";
    QTest::newRow("bad item type") << std::function<bool()>([] { return ta::ItemDelete("a b", "id"); })
                                   << "The Item Type need to be a valid variable name.";
    QTest::newRow("empty item id") << std::function<bool()>([] { return ta::ItemDelete("book", ""); })
                                   << "The Item Id is empty.\n";
    // Item ids may be up to 255 bytes, so 256 is refused.
    QTest::newRow("256-byte item id")
        << std::function<bool()>([] { return ta::ItemSet("book", std::string(256, 'i'), ta::PropertiesNode()); })
        << "The Item Id is too long, max length is 255.\n";
}

void TestAnalytics::rejectedCallsRecordNothing()
{
    QFETCH(std::function<bool()>, call);
    QFETCH(QString, message);
    {
        // The capture lives in its own scope, so std::cerr is restored before stagedRecords runs.
        StreamCapture capture;
        QVERIFY(!call());
        QCOMPARE(QString::fromStdString(capture.text()), message);
    }
    QCOMPARE(stagedRecords().size(), 0);
}

void TestAnalytics::tooLongStringIsDroppedButEventSent()
{
    ta::PropertiesNode p;
    {
        StreamCapture capture;
        // An 8193-byte string is refused when it is set, with a message. 8192 bytes still fits,
        // and the event is still sent without "big".
        p.SetString("big", std::string(8193, 'b'));
        p.SetString("fits", std::string(8192, 'f'));
        QVERIFY(QString::fromStdString(capture.text())
                    .startsWith("String property 'big' is too long, value: bbbb"));
    }
    QVERIFY(ta::Track("e", p));
    const QStringList records = stagedRecords();
    QCOMPARE(records.size(), 1);
    QVERIFY(!records[0].contains("\"big\""));
    QVERIFY(records[0].contains("\"fits\":\"" + QString(8192, 'f') + "\""));
}

// Login with a new id notifies observers once and stages one sign-up record. Logging in again with
// the same id, or with the current distinct id, does neither.
void TestAnalytics::loginRecordsSignUpOnce()
{
    CountingObserver observer;
    ta::AddUserAlterationObserver(&observer);
    ta::Login("user-1");   // the current id: nothing happens
    QCOMPARE(observer.calls, 0);
    ta::Login("member-7");
    QCOMPARE(observer.calls, 1);
    QCOMPARE(observer.seenId, std::string("member-7"));
    QVERIFY(observer.seenLogin);
    ta::Login("member-7");
    QCOMPARE(observer.calls, 1);
    const QStringList records = stagedRecords();
    QCOMPARE(records.size(), 1);
    QVERIFY(records[0].contains("\"distinct_id\":\"member-7\""));
    QVERIFY(records[0].contains("\"original_id\":\"user-1\""));
    QVERIFY(records[0].contains("\"type\":\"track_signup\""));
}

void TestAnalytics::loginTooLong()
{
    CountingObserver observer;
    ta::AddUserAlterationObserver(&observer);
    const std::string id(256, 'L');
    {
        StreamCapture capture(std::cout);
        ta::Login(id);
        // The whole std::cout text is compared, so this message must be the only output and end
        // with one newline.
        QCOMPARE(capture.text(), "loginId:" + id + "is beyond the maximum length 255\n");
    }
    QCOMPARE(observer.calls, 0);
    QCOMPARE(ta::DistinctID(), std::string("user-1"));
    // 255 bytes is the longest id accepted, and it leads to a notification and a sign-up record.
    ta::Login(std::string(255, 'L'));
    QCOMPARE(observer.calls, 1);
    QCOMPARE(stagedRecords().size(), 1);
}

// Identify notifies when the id or the login flag changes. With both unchanged it doesn't. It
// never stages a record.
void TestAnalytics::identifyNotifiesOnlyOnChange()
{
    CountingObserver observer;
    ta::AddUserAlterationObserver(&observer);
    ta::Identify("user-1", false);
    QCOMPARE(observer.calls, 0);
    ta::Identify("user-1", true);
    QCOMPARE(observer.calls, 1);
    QVERIFY(ta::IsLoginId());
    ta::Identify("user-2", true);
    QCOMPARE(observer.calls, 2);
    QCOMPARE(ta::DistinctID(), std::string("user-2"));
    QCOMPARE(stagedRecords().size(), 0);
}

// Only the track event after the login carries "$is_login_id". The sign-up record, the earlier
// event and the item record don't.
void TestAnalytics::loginFlagMarksLaterEvents()
{
    ta::Track("before");
    ta::Login("member-7");
    ta::Track("after");
    ta::ItemDelete("book", "b1");
    const QStringList records = stagedRecords();
    QCOMPARE(records.size(), 4);
    QVERIFY(!records[0].contains("$is_login_id"));
    QVERIFY(!records[1].contains("$is_login_id"));   // the sign-up itself
    QVERIFY2(records[2].contains("\"$is_login_id\":true") && records[2].contains("\"distinct_id\":\"member-7\""),
             qPrintable(records[2]));
    QVERIFY(!records[3].contains("$is_login_id"));
}

void TestAnalytics::initRules()
{
    QCOMPARE(ta::StagingFilePath(), m_stagingPath);
    // A second Init changes nothing.
    QVERIFY(ta::Init("/elsewhere", "http://127.0.0.1:9/", "other", true, 5));
    // A second Init while the SDK runs still returns true, but it keeps the first id and staging
    // path.
    QCOMPARE(ta::DistinctID(), std::string("user-1"));
    QCOMPARE(ta::StagingFilePath(), m_stagingPath);
    ta::Shutdown();

    // From here on no instance exists, so each refused Init leaves nothing running.
    StreamCapture capture;
    QVERIFY(!ta::Init(m_stagingPath, "http://127.0.0.1:9/", "", false, 100));
    QCOMPARE(capture.text(), std::string("The Distinct ID is empty.\n"));
    QVERIFY(!ta::Init(m_stagingPath, "http://127.0.0.1:9/", std::string(256, 'x'), false, 100));
    // The 256-character id is refused as well, so there is still no instance and the id reads as
    // empty.
    QCOMPARE(ta::DistinctID(), std::string());
}

// Without an instance, every call does nothing and returns false or empty. Even an observer added
// now is never notified.
void TestAnalytics::noInstanceIsHarmless()
{
    ta::Shutdown();
    ta::Shutdown();
    CountingObserver observer;
    QVERIFY(!ta::Track("e"));
    QVERIFY(!ta::ProfileDelete());
    QVERIFY(!ta::ItemDelete("a", "b"));
    QVERIFY(!ta::Flush());
    ta::Login("x");
    ta::Identify("y", true);
    ta::AddUserAlterationObserver(&observer);
    ta::EnableLog(true);
    ta::SetCookie("c", false);
    ta::RegisterSuperProperties(ta::PropertiesNode());
    ta::ClearSuperProperties();
    QCOMPARE(ta::DistinctID(), std::string());
    QVERIFY(!ta::IsLoginId());
    QVERIFY(!ta::IsEnableLog());
    QCOMPARE(ta::StagingFilePath(), std::string());
    QCOMPARE(ta::GetCookie(false), std::string());
    QCOMPARE(observer.calls, 0);
    // Nothing was recorded after the first Shutdown staged the empty queue.
    QCOMPARE(QFileInfo(QString::fromStdString(m_stagingPath)).size(), 0);
}

// With true, the cookie is stored percent-encoded, and GetCookie(true) decodes it again. For
// example '=' becomes %3D, ' ' becomes %20, '/' becomes %2F and '+' becomes %2B.
void TestAnalytics::cookieEncoding()
{
    ta::SetCookie("sid=a b/c+d", true);
    QCOMPARE(ta::GetCookie(false), std::string("sid%3Da%20b%2Fc%2Bd"));
    QCOMPARE(ta::GetCookie(true), std::string("sid=a b/c+d"));
    // With false, the text is stored exactly as given.
    ta::SetCookie("x=1+2%41%zz", false);
    QCOMPARE(ta::GetCookie(false), std::string("x=1+2%41%zz"));
    // When decoding, '+' becomes a blank and %41 becomes 'A'. "%zz" is not a hex pair, so it stays
    // as it is.
    QCOMPARE(ta::GetCookie(true), std::string("x=1 2A%zz"));
}

void TestAnalytics::clearSuperProperties()
{
    ta::PropertiesNode super;
    super.SetString("os", "linux");
    ta::RegisterSuperProperties(super);
    ta::ClearSuperProperties();
    ta::Track("e");
    const QStringList records = stagedRecords();
    QCOMPARE(records.size(), 1);
    // After clearing, only the two preset properties remain.
    QVERIFY(records[0].contains("\"properties\":{" + QString(kSuper) + "}"));
}

QTEST_GUILESS_MAIN(TestAnalytics)
#include "tst_analytics.moc"

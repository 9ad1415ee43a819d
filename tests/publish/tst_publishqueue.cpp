// The on-disk queue against a plain in-memory model, the payloads, the publisher against a
// real Mosquitto broker (native, also when this test runs under Wine), and the headless
// recorder's options as a user would type them.
#include "humidity/units.h"
#include "instrument/poller.h"
#include "logger/loggeroptions.h"
#include "publish/diskqueue.h"
#include "publish/payloads.h"
#include "publish/publisher.h"

#include <mosquitto.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <ctime>
#include <deque>

using namespace hmx;

class TestPublishQueue : public QObject {
    Q_OBJECT
private slots:
    void queueMatchesModelThroughCrashes();
    void readingPayload_data();
    void readingPayload();
    void eventPayload();
    void readingsReachTheBrokerInOrder();
    void options_data();
    void options();
    void passwordFileOpenToOthersIsRefused();
};

// Random appends, deliveries, reopenings and torn writes: after each step the queue holds
// exactly what the model says, and the oldest go first when it is full.
void TestPublishQueue::queueMatchesModelThroughCrashes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("jrt1.queue"));
    constexpr std::size_t Limit = 300;
    auto queue = std::make_unique<DiskQueue>(path, Limit);
    QVERIFY2(queue->open(), qPrintable(queue->error()));
    std::deque<QByteArray> model;
    std::uint64_t dropped = 0;
    int next = 0;
    QRandomGenerator random(23);
    for (int step = 0; step < 400; ++step) {
        const int what = random.bounded(10);
        if (what < 5) {
            std::vector<QByteArray> batch;
            for (int i = random.bounded(1, 40); i > 0; --i)
                batch.push_back("t/reading {\"number\":" + QByteArray::number(++next) + "}");
            QVERIFY(queue->append(batch));
            for (const QByteArray& m : batch)
                model.push_back(m);
            while (model.size() > Limit) {
                model.pop_front();
                ++dropped;
            }
        } else if (what < 8) {
            const std::size_t count = random.bounded(int(model.size()) + 1);
            queue->removeFront(count);
            model.erase(model.begin(), model.begin() + qsizetype(count));
        } else {
            // A crash in the middle of an append leaves half a line; the rest must survive.
            queue.reset();
            if (what == 9) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::Append));
                file.write("t/reading {\"numb");
            }
            queue = std::make_unique<DiskQueue>(path, Limit);
            QVERIFY2(queue->open(), qPrintable(queue->error()));
            dropped = 0;
        }
        QCOMPARE(queue->size(), model.size());
        for (std::size_t i = 0; i < model.size(); ++i)
            QCOMPARE(queue->at(i), model[i]);
        QCOMPARE(queue->droppedCount(), dropped);
    }
    // Everything delivered: the files start afresh.
    queue->removeFront(queue->size());
    queue.reset();
    QCOMPARE(QFile(path).size(), 0);
}

void TestPublishQueue::readingPayload_data()
{
    QTest::addColumn<QString>("ini");           // the recorder's settings file
    QTest::addColumn<int>("dewPoint");          // tenths
    QTest::addColumn<int>("ambient");
    QTest::addColumn<QStringList>("derived");   // the members after the three readings
    QTest::addColumn<double>("pascals");        // the pressure they are computed at

    QTest::newRow("the three readings") << QString() << -105 << -3 << QStringList() << 0.0;
    QTest::newRow("frost point and ppmV at 7 barg, in a comma locale")
        << "[Derived]\nquantities=ppmv, frost-point, humidity\npressure=7\npressureUnit=bar\ngauge=true\n" << -105
        << -3 << QStringList{"frostPoint", "ppmv"} << 801325.0;
    QTest::newRow("wet bulb in °F at 14.5 psi")
        << "[Derived]\nquantities=wet-bulb-f\npressure=14.5\npressureUnit=psi\n" << 120 << 253
        << QStringList{"wetBulbF"} << 14.5 * 6894.757293168;
    QTest::newRow("dew point above the air: out of range")
        << "[Derived]\nquantities=absolute-humidity\n" << 100 << 50 << QStringList{"absoluteHumidity"} << 101325.0;
}

void TestPublishQueue::readingPayload()
{
    QFETCH(QString, ini);
    QFETCH(int, dewPoint);
    QFETCH(int, ambient);
    QFETCH(QStringList, derived);
    QFETCH(double, pascals);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("logger.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini.toUtf8());
    file.close();
    QSettings settings(file.fileName(), QSettings::IniFormat);
    const DerivedChoice choice = LoadDerivedChoice(settings);
    QLocale::setDefault(QLocale(QLocale::Polish));  // numbers keep '.' all the same
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });

    Reading reading;
    reading.number = 17;
    reading.time = QDateTime(QDate(2026, 12, 8), QTime(9, 15, 2, 250), QTimeZone(3600));
    reading.humidity = 456;
    reading.dewPoint = std::int16_t(dewPoint);
    reading.ambient = std::int16_t(ambient);
    const QByteArray payload = ReadingPayload(reading, choice);
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(payload, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, payload.constData());
    QCOMPARE(json.value(QStringLiteral("time")).toString(), QStringLiteral("2026-12-08T09:15:02.250+01:00"));
    QCOMPARE(json.value(QStringLiteral("number")).toInt(), 17);
    QCOMPARE(json.value(QStringLiteral("humidity")).toDouble(), 45.6);
    QCOMPARE(json.value(QStringLiteral("dewPoint")).toDouble(), dewPoint / 10.0);
    QCOMPARE(json.value(QStringLiteral("ambient")).toDouble(), ambient / 10.0);
    QCOMPARE(json.keys().size(), 5 + derived.size());

    // Each member as the table's quantity at the stated pressure, with its shown decimals.
    const humidity::State state = humidity::FromReading(ambient / 10.0, dewPoint / 10.0, pascals);
    for (const QString& name : derived) {
        const auto found = std::find_if(choice.shown.begin(), choice.shown.end(),
                                        [&](humidity::Quantity q) { return JsonName(q) == name; });
        QVERIFY2(found != choice.shown.end(), qPrintable(name));
        const std::optional<double> value = state[*found];
        const QByteArray text = value ? QByteArray::fromStdString(humidity::FormatNumber(*value, humidity::Info(*found).decimals))
                                      : QByteArrayLiteral("null");
        QVERIFY2(payload.contains('"' + name.toLatin1() + "\":" + text), payload.constData());
    }
}

void TestPublishQueue::eventPayload()
{
    // The journal's details become members; a value may hold '=' itself.
    const QDateTime time(QDate(2026, 7, 1), QTime(3, 12, 5, 7), QTimeZone(7200));
    const QJsonObject json = QJsonDocument::fromJson(EventPayload(time, QStringLiteral("chart-loaded"),
        {QStringLiteral("file=/data/a=b.txt"), QStringLiteral("points=120")})).object();
    QCOMPARE(json.value(QStringLiteral("time")).toString(), QStringLiteral("2026-07-01T03:12:05.007+02:00"));
    QCOMPARE(json.value(QStringLiteral("kind")).toString(), QStringLiteral("chart-loaded"));
    QCOMPARE(json.value(QStringLiteral("file")).toString(), QStringLiteral("/data/a=b.txt"));
    QCOMPARE(json.value(QStringLiteral("points")).toString(), QStringLiteral("120"));
    QCOMPARE(json.size(), 4);

#ifndef Q_OS_WIN
    // The Poller stamps readings in local time. Every published time, read back, is the
    // moment it was taken: also in the hour that autumn repeats, and at offset zero.
    const QByteArray oldZone = qgetenv("TZ");
    const auto restore = qScopeGuard([&] {
        oldZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", oldZone);
        tzset();
    });
    for (const char* zone : {"Europe/Warsaw", "UTC", "America/St_Johns"}) {
        qputenv("TZ", zone);
        tzset();
        const qint64 start = QDateTime(QDate(2026, 10, 24), QTime(23, 0), Qt::UTC).toMSecsSinceEpoch();
        for (qint64 ms = start; ms < start + 3 * 3600 * 1000; ms += 7 * 60 * 1000 + 3) {
            Reading reading;
            reading.time = QDateTime::fromMSecsSinceEpoch(ms);
            const QString fromReading =
                QJsonDocument::fromJson(ReadingPayload(reading)).object().value(QStringLiteral("time")).toString();
            const QString fromEvent = QJsonDocument::fromJson(EventPayload(reading.time, QStringLiteral("stop"), {}))
                                          .object().value(QStringLiteral("time")).toString();
            QCOMPARE(fromEvent, fromReading);
            // An offset of its own, "+00:00" too, so that Telegraf's "Z07:00" reads every one.
            QVERIFY2(QStringView(fromReading).right(6).startsWith(u'+') || QStringView(fromReading).right(6).startsWith(u'-'),
                     qPrintable(fromReading));
            QCOMPARE(QDateTime::fromString(fromReading, Qt::ISODateWithMs).toMSecsSinceEpoch(), ms);
        }
    }
#endif
}

// The broker of the test's fixture (tests/publish/test-broker.sh), a subscriber driven from
// this thread, and the publisher: every reading arrives once, in order, and "offline" last.
void TestPublishQueue::readingsReachTheBrokerInOrder()
{
    QFile portFile(QStringLiteral(HMX700_TEST_BROKER_DIR "/port"));
    QVERIFY2(portFile.open(QIODevice::ReadOnly), qPrintable(portFile.fileName()));
    const int port = portFile.readAll().trimmed().toInt();
    QVERIFY(port > 0);
    const QString base = QStringLiteral("test/%1").arg(QDateTime::currentMSecsSinceEpoch());

    mosquitto_lib_init();
    struct Received {
        QList<int> numbers;
        QList<QByteArray> statuses;
    } received;
    mosquitto* subscriber = mosquitto_new(nullptr, true, &received);
    QVERIFY(subscriber);
    mosquitto_message_callback_set(subscriber, [](mosquitto*, void* self, const mosquitto_message* m) {
        auto* r = static_cast<Received*>(self);
        const QByteArray payload(static_cast<const char*>(m->payload), m->payloadlen);
        if (QByteArray(m->topic).endsWith("/reading"))
            r->numbers.append(QJsonDocument::fromJson(payload).object().value(QStringLiteral("number")).toInt());
        else if (QByteArray(m->topic).endsWith("/status"))
            r->statuses.append(payload);
    });
    QCOMPARE(mosquitto_connect(subscriber, "127.0.0.1", port, 30), int(MOSQ_ERR_SUCCESS));
    QCOMPARE(mosquitto_subscribe(subscriber, nullptr, (base + QStringLiteral("/#")).toUtf8().constData(), 1),
             int(MOSQ_ERR_SUCCESS));
    // The network loop, from this thread: a call reads one packet at most, so it runs many.
    const auto pump = [subscriber] {
        for (int i = 0; i < 1000; ++i)
            if (mosquitto_loop(subscriber, i == 0 ? 10 : 0, 1) != MOSQ_ERR_SUCCESS)
                return false;
        return true;
    };
    for (int i = 0; i < 20; ++i)
        pump();  // the subscription is in place before the first reading

    QTemporaryDir dir;
    PublishSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.baseTopic = base;
    constexpr int Count = 500;
    {
        Publisher publisher(settings, VersionInfo{}, dir.filePath(QStringLiteral("jrt1.queue")));
        QVERIFY2(publisher.start(), qPrintable(publisher.queueError()));
        for (int n = 1; n <= Count; ++n) {
            Reading reading;
            reading.number = n;
            reading.time = QDateTime::currentDateTime();
            publisher.publishReading(reading);
        }
        QTRY_VERIFY_WITH_TIMEOUT(pump() && received.numbers.size() >= Count, 30000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(pump() && received.statuses.endsWith("offline"), 10000);
    mosquitto_destroy(subscriber);
    QList<int> expected;
    for (int n = 1; n <= Count; ++n)
        expected.append(n);
    QCOMPARE(received.numbers, expected);
    QCOMPARE(received.statuses.first(), QByteArray("measuring"));
}

void TestPublishQueue::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("ini");           // written to a file named by --config; "\\xFF" is that byte
    QTest::addColumn<QString>("problem");       // a word the refusal must contain; empty: accepted
    QTest::addColumn<QString>("broker");        // host:port tls user base [ha] [derived pressure], or off

    QTest::newRow("plain URL") << QStringList{"--mqtt", "mqtt://broker.local/site/dryer1"} << QString() << QString()
                               << "broker.local:1883 0  site/dryer1";
    QTest::newRow("TLS URL with user and port")
        << QStringList{"--mqtt", "mqtts://plant@10.0.0.5:9883"} << QString() << QString() << "10.0.0.5:9883 1 plant ";
    QTest::newRow("INI file") << QStringList{} << "[Publishing]\nenabled=true\nhost=b\nport=1884\nqos=2\nuser=u\n"
                              << QString() << "b:1884 0 u ";
    QTest::newRow("URL over the INI file") << QStringList{"--mqtt", "mqtt://c:1"}
                                           << "[Publishing]\nenabled=true\nhost=b\nuser=u\nbaseTopic=x/y\n" << QString()
                                           << "c:1 0 u x/y";
    QTest::newRow("password in the URL") << QStringList{"--mqtt", "mqtt://u:secret@h"} << QString() << "password"
                                         << QString();
    QTest::newRow("other scheme") << QStringList{"--mqtt", "http://h"} << QString() << "no broker URL" << QString();
    QTest::newRow("unknown option") << QStringList{"--colour"} << QString() << "colour" << QString();
    QTest::newRow("stray argument") << QStringList{"ttyUSB0"} << QString() << "unexpected" << QString();
    QTest::newRow("missing folder") << QStringList{"--dir", "/nonexistent/hmx"} << QString() << "no folder" << QString();
    QTest::newRow("QoS out of range") << QStringList{} << "[Publishing]\nenabled=true\nhost=b\nqos=3\n" << "QoS"
                                      << QString();
    QTest::newRow("wildcard in the topic") << QStringList{"--mqtt", "mqtt://h/site/+"} << QString() << "'+'" << QString();
    QTest::newRow("certificate without key") << QStringList{} << "[Publishing]\nenabled=true\nhost=b\ncertFile=c.pem\n"
                                             << "key" << QString();
    // Yes and no in the words people write; anything else is refused, never read as yes.
    QTest::newRow("yes and no in words") << QStringList{}
        << "[Publishing]\nenabled=Yes\nhost=b\ntls=no\nhomeAssistant=on\n[Derived]\nquantities=frost-point\n"
           "pressure=7\npressureUnit=bar\ngauge=off\n"
        << QString() << "b:1883 0   ha 700000 Pa";
    QTest::newRow("gauge pressure, TLS as 1") << QStringList{}
        << "[Publishing]\nenabled=TRUE\nhost=b\ntls=1\n[Derived]\nquantities=ppmv\npressure=1\npressureUnit=bar\ngauge=yes\n"
        << QString() << "b:1883 1   201325 Pa";
    QTest::newRow("publishing off in words") << QStringList{} << "[Publishing]\nenabled=no\nhost=b\n" << QString() << "off";
    QTest::newRow("neither yes nor no") << QStringList{} << "[Publishing]\nenabled=true\nhost=b\ntls=maybe\n"
                                        << "neither yes nor no" << QString();
    QTest::newRow("gauge neither yes nor no") << QStringList{"--mqtt", "mqtt://h"} << "[Derived]\ngauge=2\n"
                                              << "gauge" << QString();
    QTest::newRow("port in words") << QStringList{} << "[Publishing]\nenabled=true\nhost=b\nport=mqtt\n"
                                   << "whole number" << QString();
    QTest::newRow("misspelt key") << QStringList{} << "[Publishing]\nenabled=true\nhost=b\nbasetopic=x\n"
                                  << "basetopic" << QString();
    // Topics a broker would take apart, or that belong to it.
    QTest::newRow("line break in the URL's topic") << QStringList{"--mqtt", "mqtt://h/site%0Adryer"} << QString()
                                                   << "control characters" << QString();
    QTest::newRow("NUL in the URL's topic") << QStringList{"--mqtt", "mqtt://h/site%00"} << QString()
                                            << "control characters" << QString();
    QTest::newRow("line break in the file's topic") << QStringList{}
        << "[Publishing]\nenabled=true\nhost=b\nbaseTopic=\"site\\ndryer\"\n" << "control characters" << QString();
    QTest::newRow("the broker's own topics") << QStringList{"--mqtt", "mqtt://h/$SYS/broker"} << QString() << "'$'"
                                             << QString();
    QTest::newRow("no UTF-8 in the URL's topic") << QStringList{"--mqtt", "mqtt://h/site%FF"} << QString() << "UTF-8"
                                                 << QString();
    QTest::newRow("no UTF-8 in the file's topic") << QStringList{}
        << "[Publishing]\nenabled=true\nhost=b\nbaseTopic=site\\xFF\n" << "UTF-8" << QString();
    QTest::newRow("'#' in the file's topic") << QStringList{} << "[Publishing]\nenabled=true\nhost=b\nbaseTopic=site/#\n"
                                             << "'#'" << QString();
    QTest::newRow("'#' in the URL") << QStringList{"--mqtt", "mqtt://h/site/#"} << QString() << "'#'" << QString();
    QTest::newRow("query in the URL") << QStringList{"--mqtt", "mqtt://h/site?qos=2"} << QString() << "'?'" << QString();
    QTest::newRow("discovery prefix ending in '/'") << QStringList{"--mqtt", "mqtt://h"}
        << "[Publishing]\ndiscoveryPrefix=homeassistant/\n" << "discovery prefix" << QString();
    // The password (always hunter2 here) stays out of every refusal, whatever else is wrong.
    QTest::newRow("URL with a password and a bad port")
        << QStringList{"--mqtt", "mqtt://plant:hunter2@127.0.0.1:99999/x"} << QString()
        << "mqtt://plant@127.0.0.1:99999/x" << QString();
    // A [Derived] section that names what does not exist.
    QTest::newRow("unknown derived quantity") << QStringList{"--mqtt", "mqtt://h"}
        << "[Derived]\nquantities=frost-point, frost\n" << "\"frost\"" << QString();
    QTest::newRow("negative pressure") << QStringList{"--mqtt", "mqtt://h"} << "[Derived]\npressure=-2\n" << "negative"
                                       << QString();
    QTest::newRow("pressure in words") << QStringList{"--mqtt", "mqtt://h"} << "[Derived]\npressure=high\n"
                                       << "no number" << QString();
    QTest::newRow("unknown pressure unit") << QStringList{"--mqtt", "mqtt://h"} << "[Derived]\npressureUnit=mbar\n"
                                           << "mbar" << QString();
}

void TestPublishQueue::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, ini);
    QFETCH(QString, problem);
    QFETCH(QString, broker);
    QTemporaryDir dir;
    if (!ini.isEmpty()) {
        QFile file(dir.filePath(QStringLiteral("logger.conf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini.toUtf8().replace("\\xFF", "\xff"));
        arguments << QStringLiteral("--config") << file.fileName();
    }
    LoggerOptions options;
    const QString refusal = ReadLoggerOptions(arguments, QProcessEnvironment(), options);
    QVERIFY2(!refusal.contains(QStringLiteral("hunter2")), qPrintable(refusal));
    if (problem.isEmpty()) {
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        const PublishSettings& p = options.publish;
        QString read = QStringLiteral("%1:%2 %3 %4 %5").arg(p.host).arg(p.port).arg(int(p.tls)).arg(p.user, p.baseTopic);
        if (p.homeAssistant)
            read += QStringLiteral(" ha");
        if (!options.derived.empty())
            read += QStringLiteral(" %1 Pa").arg(options.derived.pascals());
        QCOMPARE(p.enabled ? read : QStringLiteral("off"), broker);
    } else {
        QVERIFY2(refusal.contains(problem), qPrintable(refusal));
    }
}

void TestPublishQueue::passwordFileOpenToOthersIsRefused()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("password")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("s3cret\n");
    file.close();
    const QStringList arguments{"--mqtt", "mqtt://u@h", "--password-file", file.fileName()};
    LoggerOptions options;
#ifndef Q_OS_WIN
    // Windows keeps a file's access in lists, which the recorder leaves to the user.
    using P = QFileDevice::Permission;
    const QFileDevice::Permissions owner = P::ReadOwner | P::WriteOwner;
    // Any right of the group or of others refuses the file.
    for (const P other : {P::ReadGroup, P::WriteGroup, P::ReadOther, P::WriteOther}) {
        QVERIFY(file.setPermissions(owner | other));
        const QString refusal = ReadLoggerOptions(arguments, QProcessEnvironment(), options);
        QVERIFY2(refusal.contains(QStringLiteral("other users")), qPrintable(refusal));
        QVERIFY(!refusal.contains(QStringLiteral("s3cret")));
    }
    QVERIFY(file.setPermissions(P::ReadOwner));
    QCOMPARE(ReadLoggerOptions(arguments, QProcessEnvironment(), options), QString());
    QVERIFY(file.setPermissions(owner));

    // systemd's copy of the credential reads 0440 (the group bits show its ACL entry for the
    // service's user) and is taken; one that others may read is not.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("credentials")));
    QFile credential(dir.filePath(QStringLiteral("credentials/mqtt-password")));
    QVERIFY(credential.open(QIODevice::WriteOnly));
    credential.write("from-systemd\n");
    credential.close();
    QProcessEnvironment systemd;
    systemd.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), dir.filePath(QStringLiteral("credentials")));
    systemd.insert(QLatin1String(PasswordVariable), QStringLiteral("from-environment"));
    LoggerOptions fromCredential;
    QVERIFY(credential.setPermissions(P::ReadOwner | P::ReadGroup));
    QCOMPARE(ReadLoggerOptions({"--mqtt", "mqtt://u@h"}, systemd, fromCredential), QString());
    QCOMPARE(fromCredential.publish.password, QStringLiteral("from-systemd"));
    QVERIFY(credential.setPermissions(P::ReadOwner | P::ReadGroup | P::ReadOther));
    QVERIFY(!ReadLoggerOptions({"--mqtt", "mqtt://u@h"}, systemd, fromCredential).isEmpty());
    // The unit's stand-in for a missing password file is an empty line.
    QVERIFY(credential.setPermissions(P::ReadOwner | P::WriteOwner));
    QVERIFY(credential.open(QIODevice::WriteOnly | QIODevice::Truncate));
    credential.write("\n");
    credential.close();
    QVERIFY(credential.setPermissions(P::ReadOwner));
    QCOMPARE(ReadLoggerOptions({"--mqtt", "mqtt://u@h"}, systemd, fromCredential), QString());
    QCOMPARE(fromCredential.publish.password, QStringLiteral("from-environment"));
#endif
    QProcessEnvironment environment;
    environment.insert(QLatin1String(PasswordVariable), QStringLiteral("from-environment"));
    QCOMPARE(ReadLoggerOptions(arguments, environment, options), QString());
    QCOMPARE(options.publish.password, QStringLiteral("s3cret"));  // the file wins over the environment

    LoggerOptions fromEnvironment;
    QCOMPARE(ReadLoggerOptions({"--mqtt", "mqtt://u@h"}, environment, fromEnvironment), QString());
    QCOMPARE(fromEnvironment.publish.password, QStringLiteral("from-environment"));
}

QTEST_GUILESS_MAIN(TestPublishQueue)
#include "tst_publishqueue.moc"

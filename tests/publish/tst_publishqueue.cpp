// The on-disk queue against a plain in-memory model, the payloads, the publisher against a
// real Mosquitto broker (native, also when this test runs under Wine), and the headless
// recorder's options as a user would type them.
#include "humidity/units.h"
#include "instrument/poller.h"
#include "logger/loggeroptions.h"
#include "publish/brokerconnection.h"
#include "publish/diskqueue.h"
#include "publish/payloads.h"
#include "publish/publisher.h"
#include "publish/sendwindow.h"
#include "session/instrumentset.h"

#include <mosquitto.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <set>

using namespace hmx;

class TestPublishQueue : public QObject {
    Q_OBJECT
private slots:
    void queueMatchesModelThroughCrashes();
    void sendWindowAgainstBrokerModel();
    void readingPayload_data();
    void readingPayload();
    void eventPayload();
    void publishing_data();
    void publishing();
    void fullQueueFromAnEarlierRunIsCut();
    void instrumentsShareOneConnection();
    void sharedConnectionServesItsBrokerOnly_data();
    void sharedConnectionServesItsBrokerOnly();
    void options_data();
    void options();
    void passwordFileOpenToOthersIsRefused();
};

namespace {

qsizetype LinesOnDisk(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : -1;
}

} // namespace

// Random appends, deliveries, reopenings, torn writes and rewrites (some with appends and
// deliveries while the new file is written): after each step the queue holds exactly what
// the model says, numbered from its front, the oldest go first when it is full, and the
// file on disk never holds more lines than its bound. It starts from a file an unbounded
// earlier run left three times too long.
void TestPublishQueue::queueMatchesModelThroughCrashes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("jrt1.queue"));
    constexpr std::size_t Limit = 300;
    std::deque<QByteArray> model;
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        for (std::size_t i = 1; i <= 3 * Limit; ++i) {
            model.push_back("t/reading {\"old\":" + QByteArray::number(qulonglong(i)) + "}");
            old.write(model.back() + '\n');
        }
    }
    std::uint64_t dropped = 2 * Limit;
    model.erase(model.begin(), model.begin() + qsizetype(dropped));
    auto queue = std::make_unique<DiskQueue>(path, Limit);
    QVERIFY2(queue->open(), qPrintable(queue->error()));
    std::uint64_t departed = 0;  // since the last open: delivered or dropped
    int next = 0;
    const auto batch = [&](int count) {
        std::vector<QByteArray> messages;
        for (int i = 0; i < count; ++i)
            messages.push_back("t/reading {\"number\":" + QByteArray::number(++next) + "}");
        for (const QByteArray& m : messages) {
            model.push_back(m);
            if (model.size() > Limit) {
                model.pop_front();
                ++dropped;
                ++departed;
            }
        }
        return messages;
    };
    const auto deliver = [&](std::size_t count) {
        queue->removeFront(count);
        model.erase(model.begin(), model.begin() + qsizetype(count));
        departed += count;
    };
    QRandomGenerator random(23);
    for (int step = 0; step < 600; ++step) {
        const int what = random.bounded(12);
        if (what < 5) {
            QVERIFY(queue->append(batch(random.bounded(1, 40)), random.bounded(2) == 0));
        } else if (what < 8) {
            deliver(random.bounded(int(model.size()) + 1));
        } else if (what < 10) {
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
            departed = 0;
        } else {
            DiskQueue::Rewrite rewrite = queue->beginRewrite();
            if (what == 11) {
                QVERIFY(queue->append(batch(random.bounded(1, 40))));
                deliver(random.bounded(int(model.size()) + 1));
            }
            queue->writeRewrite(rewrite);
            QVERIFY2(queue->finishRewrite(rewrite), qPrintable(queue->error()));
        }
        // As the publisher's thread does.
        if (queue->wantsRewrite())
            QVERIFY2(queue->rewrite(), qPrintable(queue->error()));
        QVERIFY(queue->sync());
        QCOMPARE(queue->size(), model.size());
        for (std::size_t i = 0; i < model.size(); ++i)
            QCOMPARE(queue->at(i), model[i]);
        QCOMPARE(queue->droppedCount(), dropped);
        QCOMPARE(queue->firstSeq(), departed);
        QCOMPARE(std::size_t(LinesOnDisk(path)), queue->fileLines());
        QVERIFY(queue->fileLines() <= queue->lineBound());
    }
    // Everything delivered: the files start afresh.
    queue->removeFront(queue->size());
    queue.reset();
    QCOMPARE(QFile(path).size(), 0);
}

// The send window against a broker that refuses some topics, now these, now those,
// answers in any order, while the queue grows, drops its oldest and the connection is
// made anew. Never more in flight than allowed; a message leaves the queue only once the
// broker took it; after a refusal of a topic none of its messages goes before a pause,
// then one alone; once the broker refuses nothing, everything is taken.
void TestPublishQueue::sendWindowAgainstBrokerModel()
{
    using Clock = SendWindow::Clock;
    std::vector<QByteArray> topics;  // by sequence number
    SendWindow window([&](std::uint64_t seq) { return topics[std::size_t(seq)]; });
    std::uint64_t front = 0;          // the queue's first message
    std::set<QByteArray> denied;
    struct Sent {
        std::uint64_t seq;
        bool whileRefused;  // sent after its topic was refused
    };
    std::map<int, Sent> inFlight;  // by message id
    std::set<std::uint64_t> taken;
    std::map<QByteArray, Clock::time_point> refusedSince;  // until one of the topic is taken
    Clock::time_point now{};
    std::size_t limit = 5;
    int mid = 0;
    QRandomGenerator random(7);
    const auto send = [&] {
        while (const auto seq = window.next(topics.size(), now)) {
            QVERIFY(*seq >= front && *seq < topics.size());
            QVERIFY(!taken.contains(*seq));
            const QByteArray& topic = topics[std::size_t(*seq)];
            const bool refused = refusedSince.contains(topic);
            if (refused) {
                QVERIFY(now >= refusedSince[topic] + SendWindow::FirstRetry);
                QVERIFY(std::none_of(inFlight.begin(), inFlight.end(), [&](const auto& m) {
                    return m.second.whileRefused && topics[std::size_t(m.second.seq)] == topic;
                }));
            }
            window.sent(*seq, ++mid);
            inFlight[mid] = {*seq, refused};
            QVERIFY(window.inFlight() <= limit);
        }
        QCOMPARE(window.inFlight(), inFlight.size());
    };
    const auto answer = [&](int id) {
        const std::uint64_t seq = inFlight[id].seq;
        inFlight.erase(id);
        const auto answered = window.answered(id);
        QCOMPARE(answered, std::optional<std::uint64_t>(seq));
        const QByteArray& topic = topics[std::size_t(seq)];
        if (denied.contains(topic)) {
            window.refused(seq, QStringLiteral("Not authorized"), now);
            refusedSince.try_emplace(topic, now);
        } else {
            window.taken(seq);
            taken.insert(seq);
            refusedSince.erase(topic);
        }
        const std::size_t delivered = window.takeDelivered();
        for (std::size_t i = 0; i < delivered; ++i)
            QVERIFY2(taken.contains(front + i), qPrintable(QString::number(front + i)));
        front += delivered;
    };
    window.restart(front, limit);
    for (int step = 0; step < 4000; ++step) {
        switch (random.bounded(10)) {
        case 0:
        case 1:
            for (int i = random.bounded(1, 8); i > 0; --i)
                topics.push_back(QByteArrayLiteral("t/") + char('a' + random.bounded(3)));
            break;
        case 2:
        case 3:
        case 4:
            if (!inFlight.empty())
                answer(std::next(inFlight.begin(), random.bounded(int(inFlight.size())))->first);
            break;
        case 5: {
            // The queue full: its oldest dropped, sent or not.
            const std::uint64_t to = std::min<std::uint64_t>(topics.size(), front + random.bounded(4));
            window.trim(to);
            std::erase_if(inFlight, [&](const auto& m) { return m.second.seq < to; });
            front = std::max(front, to);
            break;
        }
        case 6:
            now += std::chrono::milliseconds(random.bounded(3000));
            break;
        case 7: {
            const QByteArray topic = QByteArrayLiteral("t/") + char('a' + random.bounded(3));
            if (!denied.erase(topic))
                denied.insert(topic);
            break;
        }
        case 8:
            if (random.bounded(8) == 0) {  // a new connection
                limit = std::size_t(random.bounded(1, 8));
                window.restart(front, limit);
                inFlight.clear();
                refusedSince.clear();
            }
            break;
        default:
            break;
        }
        send();
        if (QTest::currentTestFailed())
            return;
    }
    denied.clear();
    for (std::size_t round = 0; round < 2 * topics.size() && front < topics.size(); ++round) {
        now += SendWindow::LongestRetry;
        send();
        while (!inFlight.empty())
            answer(inFlight.begin()->first);
    }
    QCOMPARE(front, std::uint64_t(topics.size()));
    QVERIFY(window.refusals().empty());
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
    reading.derived = DerivedOf(choice, reading);
    const QByteArray payload = ReadingPayload(reading);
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

namespace {

int FixturePort(const char* name)
{
    QFile file(QStringLiteral(HMX700_TEST_BROKER_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

QByteArray ReadingLine(const QString& base, int number)
{
    Reading reading;
    reading.number = number;
    reading.time = QDateTime::currentDateTime();
    return (base + QStringLiteral("/reading ")).toUtf8() + ReadingPayload(reading);
}

// What a subscriber to <base>/# receives, driven from the test's thread.
struct Subscriber {
    QList<int> numbers;
    QList<QByteArray> statuses;
    QList<QJsonObject> queueStates;
    QList<std::pair<QByteArray, QByteArray>> messages;  // topic, payload: all of them
    mosquitto* mosq = nullptr;

    bool connect(int port, const QString& base)
    {
        mosq = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* s = static_cast<Subscriber*>(self);
            const QByteArray payload(static_cast<const char*>(m->payload), m->payloadlen);
            const QByteArray topic(m->topic);
            s->messages.append({topic, payload});
            if (topic.endsWith("/reading"))
                s->numbers.append(QJsonDocument::fromJson(payload).object().value(QStringLiteral("number")).toInt());
            else if (topic.endsWith("/status"))
                s->statuses.append(payload);
            else if (topic.endsWith("/queue"))
                s->queueStates.append(QJsonDocument::fromJson(payload).object());
        });
        if (mosquitto_connect(mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS
            || mosquitto_subscribe(mosq, nullptr, (base + QStringLiteral("/#")).toUtf8().constData(), 1)
                != MOSQ_ERR_SUCCESS)
            return false;
        for (int i = 0; i < 20; ++i)
            pump();  // the subscription is in place before the first reading
        return true;
    }
    // The network loop: a call reads one packet at most, so it runs many.
    bool pump()
    {
        for (int i = 0; i < 1000; ++i)
            if (mosquitto_loop(mosq, i == 0 ? 10 : 0, 1) != MOSQ_ERR_SUCCESS)
                return false;
        return true;
    }
    ~Subscriber() { mosquitto_destroy(mosq); }
};

// The publisher's last state, as the test's thread receives it.
struct States {
    QObject receiver;
    PublishState last;
    void follow(Publisher& publisher)
    {
        QObject::connect(&publisher, &Publisher::stateChanged, &receiver, [this](const PublishState& s) { last = s; });
    }
    PublishState get() const { return last; }
};

} // namespace

// The publisher against the broker of the test's fixture (tests/publish/test-broker.sh,
// Mosquitto with its default limits), with a subscriber online: what an earlier run
// queued and what comes while running arrives once each, in order; a reading handed over
// just before an orderly stop still goes, then "offline". Damaged queued lines are set
// aside and the rest goes on; readings the broker's ACL refuses stay queued, the refusal
// is told, and they go once a broker takes them.
void TestPublishQueue::publishing_data()
{
    QTest::addColumn<int>("backlog");                  // readings an earlier run queued
    QTest::addColumn<QList<QByteArray>>("damaged");    // lines spread among them
    QTest::addColumn<int>("live");                     // readings handed over while running
    QTest::addColumn<bool>("refusedFirst");            // a first run where the ACL refuses the topic

    QTest::newRow("readings in order, offline last") << 0 << QList<QByteArray>() << 300 << false;
    QTest::newRow("a backlog drained to an online subscriber at the broker's defaults")
        << 3000 << QList<QByteArray>() << 20 << false;
    QTest::newRow("damaged lines set aside, the rest in order")
        << 40
        << QList<QByteArray>{"test/x/re#ding {\"number\":0}", "no-space-at-all", QByteArray("te\0st/reading {}", 16),
                             "\xff\xfe/reading {}", " {\"number\":0}", "+/reading {}"}
        << 10 << false;
    QTest::newRow("refused by the ACL: kept and told, then taken") << 30 << QList<QByteArray>() << 15 << true;
}

void TestPublishQueue::publishing()
{
    QFETCH(int, backlog);
    QFETCH(QList<QByteArray>, damaged);
    QFETCH(int, live);
    QFETCH(bool, refusedFirst);
    const int port = FixturePort("port");
    const int aclPort = FixturePort("acl-port");
    QVERIFY(port > 0 && aclPort > 0);
    const QString base = QStringLiteral("test/%1").arg(QDateTime::currentMSecsSinceEpoch());
    mosquitto_lib_init();
    Subscriber received;
    QVERIFY(received.connect(port, base));

    QTemporaryDir dir;
    const QString queuePath = dir.filePath(QStringLiteral("jrt1.queue"));
    {
        QFile queue(queuePath);
        QVERIFY(queue.open(QIODevice::WriteOnly));
        const int every = backlog / int(damaged.size() + 1);
        for (int n = 1; n <= backlog; ++n) {
            queue.write(ReadingLine(base, n) + '\n');
            if (every > 0 && n % every == 0 && n / every <= damaged.size())
                queue.write(damaged[n / every - 1] + '\n');
        }
    }
    PublishSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.baseTopic = base;
    const auto handOver = [&](Publisher& publisher, int from, int to) {
        for (int n = from; n <= to; ++n) {
            Reading reading;
            reading.number = n;
            reading.time = QDateTime::currentDateTime();
            publisher.publishReading(reading);
        }
    };
    int total = backlog;
    if (refusedFirst) {
        settings.port = aclPort;
        States states;
        Publisher publisher(settings, VersionInfo{}, queuePath);
        states.follow(publisher);
        QVERIFY2(publisher.start(), qPrintable(publisher.queueError()));
        handOver(publisher, total + 1, total + live);
        total += live;
        QTRY_VERIFY_WITH_TIMEOUT(states.get().refused.contains(base + QStringLiteral("/reading: Not authorized")), 20000);
        QCOMPARE(states.get().link, PublishState::Link::Connected);
        QTRY_COMPARE_WITH_TIMEOUT(states.get().queued, total, 5000);  // told twice a second at most
    }
    settings.port = port;
    {
        States states;
        Publisher publisher(settings, VersionInfo{}, queuePath);
        states.follow(publisher);
        QVERIFY2(publisher.start(), qPrintable(publisher.queueError()));
        if (!refusedFirst) {
            handOver(publisher, total + 1, total + live);
            total += live;
        }
        QTRY_VERIFY_WITH_TIMEOUT(received.pump() && received.numbers.size() >= total, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(states.get().setAside, quint64(damaged.size()), 5000);
        handOver(publisher, total + 1, total + 1);
        ++total;
    }
    QTRY_VERIFY_WITH_TIMEOUT(received.pump() && received.statuses.endsWith("offline"), 10000);
    QList<int> expected;
    for (int n = 1; n <= total; ++n)
        expected.append(n);
    QCOMPARE(received.numbers, expected);
    QCOMPARE(received.statuses.first(), QByteArray("measuring"));
    QCOMPARE(received.queueStates.last().value(QStringLiteral("setAside")).toInt(), damaged.size());
    QFile rejected(queuePath + QStringLiteral(".rejected"));
    QByteArray lines;
    for (const QByteArray& line : damaged)
        lines += line + '\n';
    QCOMPARE(rejected.open(QIODevice::ReadOnly) ? rejected.readAll() : QByteArray(), lines);
}

// A queue file an unbounded earlier run left beyond the bound is cut to the newest at
// the start, and the drop is told at once.
void TestPublishQueue::fullQueueFromAnEarlierRunIsCut()
{
    QTemporaryDir dir;
    const QString queuePath = dir.filePath(QStringLiteral("jrt1.queue"));
    const int over = int(DiskQueue::DefaultLimit / 16) + 100;
    {
        QFile queue(queuePath);
        QVERIFY(queue.open(QIODevice::WriteOnly));
        for (int n = 1; n <= int(DiskQueue::DefaultLimit) + over; ++n)
            queue.write(ReadingLine(QStringLiteral("hmx700/1"), n) + '\n');
    }
    PublishSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = 1;  // nobody there
    States states;
    Publisher publisher(settings, VersionInfo{}, queuePath);
    states.follow(publisher);
    QVERIFY2(publisher.start(), qPrintable(publisher.queueError()));
    QTRY_COMPARE_WITH_TIMEOUT(states.get().dropped, quint64(over), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(states.get().queued, qint64(DiskQueue::DefaultLimit), 5000);
    QCOMPARE(LinesOnDisk(queuePath), qsizetype(DiskQueue::DefaultLimit));
    publisher.stop();
    QFile queue(queuePath);
    QVERIFY(queue.open(QIODevice::ReadOnly));
    QVERIFY(queue.readLine().contains("\"number\":" + QByteArray::number(over + 1) + ','));
}

namespace {

// The numbers of the readings and events published under `base`, as they arrived.
QList<int> NumbersUnder(const Subscriber& subscriber, const QString& base)
{
    QList<int> numbers;
    for (const auto& [topic, payload] : subscriber.messages)
        if (topic == (base + QStringLiteral("/reading")).toUtf8() || topic == (base + QStringLiteral("/event")).toUtf8())
            numbers.append(QJsonDocument::fromJson(payload).object().value(QStringLiteral("number")).toInt());
    return numbers;
}

QByteArray LastStatus(const Subscriber& subscriber, const QString& base)
{
    QByteArray status;
    for (const auto& [topic, payload] : subscriber.messages)
        if (topic == (base + QStringLiteral("/status")).toUtf8())
            status = payload;
    return status;
}

QList<int> OneTo(int last)
{
    QList<int> numbers;
    for (int n = 1; n <= last; ++n)
        numbers.append(n);
    return numbers;
}

} // namespace

// Three instruments' publishers over one connection, on the listener whose ACL takes only
// topics under allowed/: one publishes under a topic the broker refuses (its serial number
// unknown), one has damaged lines in its queue, and each queue holds a backlog of random
// length. The broker sees one client, named by the first of them whose serial number is
// known. Each allowed instrument's readings and events arrive once each, in order, under
// its own base topic; the one that named the connection stops and says "offline" while
// another goes on over the same connection; what the broker refused stays in its own
// queue file, in order.
void TestPublishQueue::instrumentsShareOneConnection()
{
    const int aclPort = FixturePort("acl-port");
    QVERIFY(aclPort > 0);
    const QFileInfo brokerLog(QStringLiteral(HMX700_TEST_BROKER_DIR "/mosquitto.log"));
    const qint64 logFrom = brokerLog.size();
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("amounts from seed %u", seed);
    QRandomGenerator random(seed);
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    mosquitto_lib_init();
    Subscriber received;
    QVERIFY(received.connect(aclPort, QStringLiteral("allowed/%1").arg(stamp)));

    struct Instrument {
        QString base;
        std::optional<std::uint16_t> serial;  // none: neither known nor noted
        QList<QByteArray> damaged;
        int sent = 0;                         // readings and events, numbered from 1
        QString queuePath;
        std::unique_ptr<Publisher> publisher;
        States states;
    };
    const auto serial = std::uint16_t(1000 + stamp % 60000);
    std::array<Instrument, 3> instruments;
    Instrument& refused = instruments[0];
    Instrument& first = instruments[1];
    Instrument& second = instruments[2];
    refused.base = QStringLiteral("test/%1/refused").arg(stamp);
    first.base = QStringLiteral("allowed/%1/first").arg(stamp);
    first.serial = serial;
    second.base = QStringLiteral("allowed/%1/second").arg(stamp);
    second.serial = std::uint16_t(serial + 1);
    second.damaged = {"no-space-at-all", "+/reading {}", QByteArray("allowed/x\0/reading {}", 21)};

    PublishSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = aclPort;
    const auto connection = std::make_shared<BrokerConnection>(settings);
    const auto handOver = [&](Instrument& instrument, int count) {
        for (int i = 0; i < count; ++i) {
            const int n = ++instrument.sent;
            if (random.bounded(5) == 0) {
                const QJsonObject event{{QStringLiteral("kind"), QStringLiteral("test")}, {QStringLiteral("number"), n}};
                instrument.publisher->publishEvent(QJsonDocument(event).toJson(QJsonDocument::Compact));
            } else {
                Reading reading;
                reading.number = n;
                reading.time = QDateTime::currentDateTime();
                instrument.publisher->publishReading(reading);
            }
        }
    };
    QTemporaryDir dir;
    for (Instrument& instrument : instruments) {
        instrument.queuePath = dir.filePath(QStringLiteral("%1.queue").arg(&instrument - instruments.data()));
        QFile queue(instrument.queuePath);
        QVERIFY(queue.open(QIODevice::WriteOnly));
        instrument.sent = random.bounded(1, 200);
        std::multimap<int, QByteArray> damagedAfter;
        for (const QByteArray& line : instrument.damaged)
            damagedAfter.emplace(random.bounded(instrument.sent + 1), line);
        for (int n = 0; n <= instrument.sent; ++n) {
            if (n > 0)
                queue.write(ReadingLine(instrument.base, n) + '\n');
            for (auto [at, end] = damagedAfter.equal_range(n); at != end; ++at)
                queue.write(at->second + '\n');
        }
        queue.close();
        PublishSettings own = settings;
        own.baseTopic = instrument.base;
        VersionInfo version;
        version.serialNumber = instrument.serial.value_or(0);
        instrument.publisher = instrument.serial
                                   ? std::make_unique<Publisher>(own, version, instrument.queuePath, connection)
                                   : std::make_unique<Publisher>(own, instrument.queuePath, connection);
        instrument.states.follow(*instrument.publisher);
        QVERIFY2(instrument.publisher->start(), qPrintable(instrument.publisher->queueError()));
        handOver(instrument, random.bounded(1, 100));
    }
    const auto allArrived = [&](const Instrument& instrument) {
        return received.pump() && NumbersUnder(received, instrument.base).size() >= instrument.sent;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allArrived(first) && allArrived(second), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(refused.states.get().refused.contains(refused.base + QStringLiteral("/reading: Not authorized")),
                             20000);
    QCOMPARE(connection->clientId(), QStringLiteral("hmx700-%1").arg(serial));

    first.publisher->stop();
    QTRY_COMPARE_WITH_TIMEOUT((received.pump(), LastStatus(received, first.base)), QByteArray("offline"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(first.states.get().link, PublishState::Link::Off, 5000);  // told by a queued signal
    handOver(second, random.bounded(50, 150));
    QTRY_VERIFY_WITH_TIMEOUT(allArrived(second), 30000);
    QCOMPARE(second.states.get().link, PublishState::Link::Connected);
    QCOMPARE(LastStatus(received, second.base), QByteArray("measuring"));
    second.publisher->stop();
    refused.publisher->stop();
    QTRY_COMPARE_WITH_TIMEOUT((received.pump(), LastStatus(received, second.base)), QByteArray("offline"), 10000);

    for (const Instrument* instrument : {&first, &second})
        QCOMPARE(NumbersUnder(received, instrument->base), OneTo(instrument->sent));
    QCOMPARE(LinesOnDisk(second.queuePath + QStringLiteral(".rejected")), second.damaged.size());
    // Delivered: gone from the queues. Refused: all of it still queued, in order.
    for (const Instrument* instrument : {&first, &second}) {
        DiskQueue queue(instrument->queuePath);
        QVERIFY(queue.open());
        QCOMPARE(queue.size(), std::size_t(0));
    }
    DiskQueue kept(refused.queuePath);
    QVERIFY(kept.open());
    QList<int> keptNumbers;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const QByteArray& line = kept.at(i);
        keptNumbers.append(QJsonDocument::fromJson(line.mid(line.indexOf(' ') + 1)).object().value(QStringLiteral("number")).toInt());
    }
    QCOMPARE(keptNumbers, OneTo(refused.sent));

    // One client for the three: the broker's log names every client that connected.
    const auto clients = [&] {
        QFile log(brokerLog.filePath());
        QStringList named;
        if (!log.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !log.seek(logFrom))
            return named;
        for (const QByteArray& line : log.readAll().split('\n'))
            if (line.contains("New client connected") && !line.contains(" as auto-"))
                named << QString::fromUtf8(line.mid(line.indexOf(" as ") + 4).split(' ').value(0));
        return named;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!clients().isEmpty(), 10000);
    QCOMPARE(clients(), QStringList{QStringLiteral("hmx700-%1").arg(serial)});
}

// One connection per broker and account: a session with other settings must never send
// over another's connection (its messages would go to the wrong broker, or as another
// user), and one naming no client id takes the connection's. The set keeps the one it
// made while it serves, names it by the unit that made it, and publishes each unit's
// topics apart.
void TestPublishQueue::sharedConnectionServesItsBrokerOnly_data()
{
    QTest::addColumn<QString>("change");  // "key=value" changed in the second unit's settings
    QTest::addColumn<bool>("shared");
    QTest::newRow("the same") << QString() << true;
    QTest::newRow("another base topic") << "baseTopic=plant/b" << true;
    QTest::newRow("another QoS") << "qos=0" << true;
    QTest::newRow("the connection's client id") << "clientId=hmx700-301" << true;
    QTest::newRow("another client id") << "clientId=box-2" << false;
    QTest::newRow("another host") << "host=10.0.0.2" << false;
    QTest::newRow("another port") << "port=1884" << false;
    QTest::newRow("another user") << "user=office" << false;
    QTest::newRow("TLS") << "tls=true" << false;
    QTest::newRow("another CA") << "caFile=/etc/other-ca.pem" << false;
}

void TestPublishQueue::sharedConnectionServesItsBrokerOnly()
{
    QFETCH(QString, change);
    QFETCH(bool, shared);
    PublishSettings first;
    first.enabled = true;
    first.host = QStringLiteral("broker.local");
    first.user = QStringLiteral("plant");
    first.baseTopic = QStringLiteral("plant/a");
    PublishSettings second = first;
    const QString key = change.section('=', 0, 0), value = change.section('=', 1);
    if (key == "baseTopic") second.baseTopic = value;
    if (key == "qos") second.qos = value.toInt();
    if (key == "clientId") second.clientId = value;
    if (key == "host") second.host = value;
    if (key == "port") second.port = value.toInt();
    if (key == "user") second.user = value;
    if (key == "tls") second.tls = true;
    if (key == "caFile") second.caFile = value;

    InstrumentSet set;
    const std::shared_ptr<BrokerConnection> one = set.broker(first, 301);
    QVERIFY(one);
    QVERIFY(one->serves(InstrumentPublishing(first, 302, false)));
    QCOMPARE(one->serves(second), shared);
    const std::shared_ptr<BrokerConnection> two = set.broker(second, 302);
    QCOMPARE(two == one, shared);
    QCOMPARE(set.broker(second, 303), two);  // kept while it serves
    PublishSettings off = first;
    off.enabled = false;
    QVERIFY(!set.broker(off, 304));

    // The unit in the start folder keeps the base topic; every other adds its serial number.
    QCOMPARE(InstrumentPublishing(first, 302, true).baseTopic, QStringLiteral("plant/a"));
    QCOMPARE(InstrumentPublishing(first, 302, false).baseTopic, QStringLiteral("plant/a/302"));
    PublishSettings unnamed = first;
    unnamed.baseTopic.clear();
    QCOMPARE(InstrumentPublishing(unnamed, 302, false).topicFor(302), QStringLiteral("hmx700/302"));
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
    QTest::newRow("every instrument on one port") << QStringList{"--all", "--port", "/dev/ttyUSB0"} << QString()
                                                  << "HMX700_PORTS" << QString();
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

// SPDX-License-Identifier: MIT
#include "Proxies.h"

#include "CallbackTable.h"
#include "FileJob.h"
#include "ScriptedHttpServer.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace VantorEngine;

namespace {

constexpr int kLongMs = 60000;

QNetworkProxy proxyAt(const char* host, int port)
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromLatin1(host), static_cast<quint16>(port));
}

QUrl there(const char* text = "http://files.invalid/f")
{
    return QUrl(QString::fromLatin1(text));
}

/// The file of 100 bytes that is there().
FileSpec fileFor(const QTemporaryDir& folder)
{
    FileSpec wanted;
    wanted.url = there().toString();
    wanted.directory = folder.path() + QLatin1Char('/');
    wanted.name = QStringLiteral("f");
    wanted.size = 100;
    return wanted;
}

/// A system that answers when it is told to. Shared with the thread that asks, which may be the last to go.
struct SlowSystem
{
    QSemaphore asked;
    QSemaphore mayAnswer;
    std::atomic<int> calls{0};
};

struct Listener : FileJobListener
{
    void fileChanged(FileJob&) override {}
    void fileThrough(FileJob&) override {}
    void fileSlotFree(FileJob&) override {}
    void fileReady(FileJob&) override {}
    void fileEnded(FileJob& file) override { status = file.state().status; }
    ItemStatus status = ItemStatus::Pending;
};

Proxies::LookUp slowly(const std::shared_ptr<SlowSystem>& system, const QNetworkProxy& proxy)
{
    return [system, proxy](const QNetworkProxyQuery&) {
        ++system->calls;
        system->asked.release();
        system->mayAnswer.acquire();
        return QList<QNetworkProxy>{proxy};
    };
}

} // namespace

class tst_Proxies : public QObject
{
    Q_OBJECT
private slots:
    void asksTheSystemOnAnotherThread();
    void asksOncePerServer();
    void neverAsksAboutThisMachine_data();
    void neverAsksAboutThisMachine();
    void goesOnWithoutAnAnswer();
    void endsWhileTheSystemIsAsked();
    void takesTheConfiguredOne();
    void usesNoneIfToldSo();
    void givesUnknownServersTheLastAnswer();
    void downloadsThroughWhatTheSystemSays();
    void startsTheClockAfterTheAnswer();
};

void tst_Proxies::asksTheSystemOnAnotherThread()
{
    const Settings settings;
    Proxies proxies(settings);
    std::atomic<QThread*> askedOn{nullptr};
    proxies.setLookUp(
        [&askedOn](const QNetworkProxyQuery& query) {
            askedOn = QThread::currentThread();
            return QList<QNetworkProxy>{proxyAt(query.url() == there() ? "proxy.invalid" : "wrong", 3128)};
        },
        kLongMs);
    QSignalSpy answered(&proxies, &Proxies::answered);
    QVERIFY(!proxies.isReady(there()));
    QVERIFY(answered.wait());
    QVERIFY(proxies.isReady(there()));
    QVERIFY(askedOn != QThread::currentThread());
    QCOMPARE(proxies.proxiesFor(there()), QList<QNetworkProxy>{proxyAt("proxy.invalid", 3128)});
}

void tst_Proxies::asksOncePerServer()
{
    const Settings settings;
    Proxies proxies(settings);
    const auto calls = std::make_shared<std::atomic<int>>(0);
    proxies.setLookUp(
        [calls](const QNetworkProxyQuery&) {
            ++*calls;
            return QList<QNetworkProxy>();
        },
        kLongMs);
    QVERIFY(!proxies.isReady(there()));
    QVERIFY(!proxies.isReady(there("http://files.invalid/g")));
    QTRY_VERIFY(proxies.isReady(there()));
    QVERIFY(proxies.isReady(there("http://files.invalid/g?h")));
    QCOMPARE(proxies.proxiesFor(there()).value(0).type(), QNetworkProxy::NoProxy);
    QCOMPARE(calls->load(), 1);
    QVERIFY(!proxies.isReady(there("https://files.invalid/f")));
    QVERIFY(!proxies.isReady(there("http://others.invalid/f")));
    QTRY_COMPARE(calls->load(), 3);
}

void tst_Proxies::neverAsksAboutThisMachine_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("address") << QStringLiteral("http://127.0.0.1:80/f");
    QTest::newRow("another address") << QStringLiteral("http://127.1.2.3/f");
    QTest::newRow("name") << QStringLiteral("https://LocalHost/f");
    QTest::newRow("IPv6") << QStringLiteral("http://[::1]/f");
}

void tst_Proxies::neverAsksAboutThisMachine()
{
    QFETCH(QString, url);
    const Settings settings;
    Proxies proxies(settings);
    QVERIFY(proxies.isReady(QUrl(url)));
    QCOMPARE(proxies.proxiesFor(QUrl(url)), QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::NoProxy)});
}

void tst_Proxies::goesOnWithoutAnAnswer()
{
    const Settings settings;
    Proxies proxies(settings);
    const auto system = std::make_shared<SlowSystem>();
    proxies.setLookUp(slowly(system, proxyAt("proxy.invalid", 1)), 20);
    QSignalSpy answered(&proxies, &Proxies::answered);
    QVERIFY(!proxies.isReady(there()));
    QVERIFY(answered.wait());
    QVERIFY(proxies.isReady(there()));
    QCOMPARE(proxies.proxiesFor(there()).value(0).type(), QNetworkProxy::NoProxy);
    system->mayAnswer.release();
    QVERIFY(answered.wait());
    QCOMPARE(proxies.proxiesFor(there()).value(0), proxyAt("proxy.invalid", 1));
    QCOMPARE(system->calls.load(), 1);
}

void tst_Proxies::endsWhileTheSystemIsAsked()
{
    const Settings settings;
    const auto system = std::make_shared<SlowSystem>();
    {
        Proxies proxies(settings);
        proxies.setLookUp(slowly(system, proxyAt("proxy.invalid", 1)), kLongMs);
        QVERIFY(!proxies.isReady(there()));
        system->asked.acquire();
    }
    // Not before here: the destructor would have waited for ever otherwise.
    system->mayAnswer.release();
    QTRY_VERIFY(system.use_count() == 1); // the thread is done, and has called nobody
}

void tst_Proxies::takesTheConfiguredOne()
{
    Settings settings;
    settings.proxy = QStringLiteral("http://me:secret@proxy.invalid:3128");
    Proxies proxies(settings);
    for (const char* url : {"http://files.invalid/f", "https://files.invalid/f", "http://127.0.0.1/f"}) {
        QVERIFY(proxies.isReady(there(url)));
        const QNetworkProxy proxy = proxies.proxiesFor(there(url)).value(0);
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxy.hostName(), QStringLiteral("proxy.invalid"));
        QCOMPARE(proxy.port(), quint16(3128));
        QCOMPARE(proxy.user(), QStringLiteral("me"));
        QCOMPARE(proxy.password(), QStringLiteral("secret"));
    }
}

void tst_Proxies::usesNoneIfToldSo()
{
    Settings settings;
    settings.proxy = QStringLiteral("none");
    Proxies proxies(settings);
    QVERIFY(proxies.isReady(there()));
    QCOMPARE(proxies.proxiesFor(there()), QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::NoProxy)});
}

void tst_Proxies::givesUnknownServersTheLastAnswer()
{
    const Settings settings;
    Proxies proxies(settings);
    proxies.setLookUp([](const QNetworkProxyQuery&) { return QList<QNetworkProxy>{proxyAt("proxy.invalid", 1)}; },
                      kLongMs);
    QVERIFY(!proxies.isReady(there()));
    QTRY_VERIFY(proxies.isReady(there()));
    QCOMPARE(proxies.proxiesFor(there("http://redirected.invalid/f")).value(0), proxyAt("proxy.invalid", 1));
    QTRY_VERIFY(proxies.isReady(there("http://redirected.invalid/f"))); // asked for meanwhile
}

void tst_Proxies::downloadsThroughWhatTheSystemSays()
{
    const QTemporaryDir folder;
    ScriptedHttpServer server;
    server.serve("http://files.invalid/f", QByteArray(100, 'x'));
    CallbackTable callbacks;
    Log log(callbacks);
    Settings settings;
    EngineServices services(callbacks, log, settings);
    services.proxies.setLookUp(
        [port = server.port()](const QNetworkProxyQuery&) { return QList<QNetworkProxy>{proxyAt("127.0.0.1", port)}; },
        kLongMs);
    Listener listener;
    FileJob file(fileFor(folder), QStringLiteral("g"), services, listener);
    file.survey();
    file.start();
    QTRY_COMPARE(listener.status, ItemStatus::Success);
    QCOMPARE(server.requestCount("http://files.invalid/f"), 1);
}

void tst_Proxies::startsTheClockAfterTheAnswer()
{
    ScriptedHttpServer server;
    server.serve("http://files.invalid/f", QByteArray(100, 'x'));
    const QTemporaryDir folder;
    CallbackTable callbacks;
    Log log(callbacks);
    Settings settings;
    settings.responseTimeoutMs = 200;
    settings.retryLimit = 0;
    EngineServices services(callbacks, log, settings);
    const auto system = std::make_shared<SlowSystem>();
    services.proxies.setLookUp(slowly(system, proxyAt("127.0.0.1", server.port())), kLongMs);
    Listener listener;
    FileJob file(fileFor(folder), QStringLiteral("g"), services, listener);
    file.survey();
    file.start();
    // Longer than the server may take, and nobody was kept from working meanwhile.
    bool passed = false;
    QTimer::singleShot(400, this, [&passed] { passed = true; });
    QTRY_VERIFY(passed);
    QCOMPARE(listener.status, ItemStatus::Pending);
    system->mayAnswer.release();
    QTRY_COMPARE(listener.status, ItemStatus::Success);
}

QTEST_GUILESS_MAIN(tst_Proxies)
#include "tst_Proxies.moc"

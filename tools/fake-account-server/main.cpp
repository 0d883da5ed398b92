// Serves the fake account and MFA service on loopback so the account, pairing
// and approval flows can be walked by hand against a local build. Open the
// QR code's address in a browser to play the phone.

#include "FakeAccountServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// Reads ports, the accepted e-mail code and the starting phone count, starts the fake server,
// prints its bases and a matching build configuration, then runs the event loop and logs each
// recorded request.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fake-account-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake Kestrune account and MFA service on 127.0.0.1 / 127.0.0.2"));
    parser.addHelpOption();
    // Each port goes through toUInt and then a quint16 cast. Text that is not a number becomes 0,
    // and values above 65535 wrap; for example, 70000 becomes 4464.
    const QCommandLineOption mfaPort(QStringLiteral("mfa-port"), QStringLiteral("Port of the MFA service on 127.0.0.1."),
                                     QStringLiteral("port"), QStringLiteral("8480"));
    const QCommandLineOption accountPort(QStringLiteral("account-port"),
                                         QStringLiteral("Port of the account service on 127.0.0.2."),
                                         QStringLiteral("port"), QStringLiteral("8481"));
    const QCommandLineOption code(QStringLiteral("code"), QStringLiteral("The e-mail code that verifies."),
                                  QStringLiteral("code"), QStringLiteral("123456"));
    const QCommandLineOption phones(QStringLiteral("bound-phones"),
                                    QStringLiteral("How many phones are bound at the start."), QStringLiteral("count"),
                                    QStringLiteral("0"));
    parser.addOptions({mfaPort, accountPort, code, phones});
    parser.process(app);

    QTextStream out(stdout);
    holm::test::FakeAccountServer server;
    server.acceptedCode = parser.value(code);
    // toLongLong turns text that is not a number into 0 bound phones.
    server.boundDeviceCount = parser.value(phones).toLongLong();
    // Both listeners have to start; otherwise the program exits with status 1 before anything is
    // printed on stdout.
    if (!server.start(quint16(parser.value(mfaPort).toUInt()), quint16(parser.value(accountPort).toUInt()))) {
        QTextStream(stderr) << "could not listen on the given ports\n";
        return 1;
    }

    // The printed bases are the ones a local build needs, so they are shown only after start has
    // succeeded.
    out << "account base:  " << server.accountBase().toString() << '\n'
        << "MFA base:      " << server.mfaBase().toString() << '\n'
        << "web-site base: " << server.websiteBase().toString() << '\n'
        << "e-mail code:   " << server.acceptedCode << '\n'
        << "Configure a build with\n"
        << "  -DHOLM_ACCOUNT_BASE_URL=" << server.accountBase().toString()
        << " -DHOLM_MFA_BASE_URL=" << server.mfaBase().toString()
        << " -DHOLM_WEBSITE_BASE_URL=" << server.websiteBase().toString() << '\n'
        << "and open the QR code's address in a browser to answer as the phone.\n";
    out.flush();

    // One line per request; headers are left out so no session token lands on the terminal.
    QObject::connect(&server, &holm::test::FakeAccountServer::requestRecorded, &server, [&server, &out]() {
        const auto requests = server.requests();
        // With no recorded request there is nothing to print, and constLast would need at least
        // one entry.
        if (requests.isEmpty())
            return;
        const auto &r = requests.constLast();
        out << r.method << ' ' << r.host << ' ' << r.path << '\n';
        out.flush();
    });
    return app.exec();
}
